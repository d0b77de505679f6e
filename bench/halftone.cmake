v350_add_bench(halftone_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/halftone_bench.cpp
  LIBS halftone)
