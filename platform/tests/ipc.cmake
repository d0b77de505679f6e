# Pipes, profile files, registry, events, threads, processes and window
# titles; helper programs play the other processes.
v350_add_test(platform_ipc_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/pipes_test.cpp ${CMAKE_CURRENT_LIST_DIR}/profile_test.cpp
  LIBS v350platform)

if(CMAKE_CXX_COMPILER_ID STREQUAL Clang)
  foreach(fuzz profile_fuzz)
    add_executable(${fuzz} ${CMAKE_CURRENT_LIST_DIR}/fuzz/${fuzz}.cpp)
    target_link_libraries(${fuzz} PRIVATE v350platform)
    target_compile_options(${fuzz} PRIVATE -fsanitize=fuzzer)
    target_link_options(${fuzz} PRIVATE -fsanitize=fuzzer)
  endforeach()
endif()
