# Fuzz targets of the platform's parsers of outside bytes (harnesses in
# tests/fuzz): pictures, spooler state files, profile files, the registry
# file and window-title entries.
set(_fuzz ${CMAKE_CURRENT_SOURCE_DIR}/tests/fuzz)
foreach(fuzz bmp_fuzz spool_state_fuzz profile_fuzz registry_fuzz windowtitles_fuzz)
  v350_add_fuzzer(${fuzz} SOURCES ${_fuzz}/${fuzz}.cpp LIBS v350platform
    SEEDS ${_fuzz}/seeds/${fuzz} DICT ${_fuzz}/${fuzz}.dict)
endforeach()
