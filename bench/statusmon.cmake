v350_add_bench(statusmon_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/statusmon_bench.cpp
  LIBS statusmon_core)
