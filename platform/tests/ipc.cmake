# Pipes, profile files, registry, events, threads, processes and window
# titles; helper programs play the other processes.
v350_add_test(platform_ipc_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/pipes_test.cpp
  LIBS v350platform)
