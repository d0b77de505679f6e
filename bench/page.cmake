v350_add_bench(page_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/page_bench.cpp
  LIBS formatter_core fmtesting)
