# Fuzz target of the bitmap reader; bitmapreader_seeds writes real pictures
# of every kind into the build's seed folder next to the kept seeds.
v350_add_fuzzer(bitmapreader_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/bitmapreader_fuzz.cpp LIBS formatter_core
  SEEDS ${CMAKE_BINARY_DIR}/fuzz/seeds/bitmapreader_fuzz DICT ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/bitmapreader_fuzz.dict
  SEEDGEN bitmapreader_seedfiles)
if(V350_FUZZ OR V350_FUZZ_COVERAGE)
  add_executable(bitmapreader_seeds ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/bitmapreader_seeds.cpp)
  target_link_libraries(bitmapreader_seeds PRIVATE fmtesting)
  set_target_properties(bitmapreader_seeds PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  set(_seeds ${CMAKE_BINARY_DIR}/fuzz/seeds/bitmapreader_fuzz)
  add_custom_target(bitmapreader_seedfiles
    COMMAND ${CMAKE_COMMAND} -E make_directory ${_seeds}
    COMMAND ${CMAKE_COMMAND} -E copy_directory ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/seeds/bitmapreader_fuzz ${_seeds}
    COMMAND bitmapreader_seeds ${_seeds}
    DEPENDS bitmapreader_seeds)
endif()
# Path settings from the registry and the printer's data.
v350_add_fuzzer(pathsettings_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/pathsettings_fuzz.cpp LIBS formatter_core
  SEEDS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/seeds/pathsettings_fuzz DICT ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/pathsettings_fuzz.dict)
