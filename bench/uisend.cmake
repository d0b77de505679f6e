# A cross-thread SendMessage round trip against a mutex and condition
# variable ping-pong between the same two threads.
v350_add_bench(uisend_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/uisend_bench.cpp
  LIBS v350platform)
