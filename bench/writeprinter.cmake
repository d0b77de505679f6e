# WritePrinter against a plain file write of the same bytes.
v350_add_bench(writeprinter_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/writeprinter_bench.cpp
  LIBS v350platform)
