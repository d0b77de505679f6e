# The render plug-in's page road: ImageProcessing bands to ZEndPage of the
# recording format library, against lcms2 alone on the same pixels.
if(V350_BENCH AND TARGET render_core AND TARGET scriptedpipe)
  v350_add_bench(render_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/render_bench.cpp
    LIBS render_core unidrvhost scriptedpipe PkgConfig::LCMS2)
  target_compile_definitions(render_bench PRIVATE V350_BIN_DIR="${V350_BIN_DIR}")
  add_dependencies(render_bench RecordingFM renderprofiles)
  # The plug-in code finds its profiles beside the module it runs in.
  add_custom_command(TARGET render_bench POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${V350_BIN_DIR}/TavrolinCMS.dat ${V350_BIN_DIR}/TavrolinCMS1.dat
            $<TARGET_FILE_DIR:render_bench>)
endif()
