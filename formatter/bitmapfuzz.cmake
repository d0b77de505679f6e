# Fuzz target of the bitmap reader (clang with libFuzzer only), and the
# program that writes its seed corpus:
#   bitmapreader_seeds DIR && bitmapreader_fuzz -max_total_time=30 DIR
if(CMAKE_CXX_COMPILER_ID STREQUAL Clang)
  add_executable(bitmapreader_fuzz ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/bitmapreader_fuzz.cpp
                                   ${CMAKE_CURRENT_SOURCE_DIR}/bitmapreader.cpp)
  target_include_directories(bitmapreader_fuzz PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(bitmapreader_fuzz PRIVATE v350platform)
  target_compile_options(bitmapreader_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_options(bitmapreader_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
  set_target_properties(bitmapreader_fuzz PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  add_executable(bitmapreader_seeds ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/bitmapreader_seeds.cpp)
  target_link_libraries(bitmapreader_seeds PRIVATE fmtesting)
  set_target_properties(bitmapreader_seeds PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
endif()
