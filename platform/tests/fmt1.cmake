# File handles, the thread id and picture loading.
v350_add_test(platform_file_image_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/filehandle_test.cpp ${CMAKE_CURRENT_LIST_DIR}/image_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/dib_test.cpp
  LIBS v350platform fmtesting)
if(TARGET platform_file_image_tests)
  target_compile_definitions(platform_file_image_tests PRIVATE V350_PICTURES_DIR="${CMAKE_CURRENT_LIST_DIR}/data")
endif()

if(CMAKE_CXX_COMPILER_ID STREQUAL Clang)
  # The decoder is compiled in so the fuzzer sees its coverage.
  add_executable(bmp_fuzz ${CMAKE_CURRENT_LIST_DIR}/fuzz/bmp_fuzz.cpp ${CMAKE_SOURCE_DIR}/platform/image.cpp)
  target_link_libraries(bmp_fuzz PRIVATE v350platform)
  target_compile_options(bmp_fuzz PRIVATE -fsanitize=fuzzer)
  target_link_options(bmp_fuzz PRIVATE -fsanitize=fuzzer)
endif()
