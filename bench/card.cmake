# One card side through the print host, the render plug-in and the format
# library, against lcms2 and lzo1x_1_compress alone on its pixels and planes.
if(V350_BENCH AND TARGET printhost AND TARGET TavrolinUNI)
  v350_add_bench(card_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/card_bench.cpp
    LIBS printhost fmtesting PkgConfig::LCMS2 lzo2)
  target_compile_definitions(card_bench PRIVATE V350_BIN_DIR="${V350_BIN_DIR}" V350_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  add_dependencies(card_bench TavrolinUNI TavrolinFM TavrolinCL renderprofiles)
endif()
