# The recording format library (and variants that lack one entry), for the
# render plug-in's tests and benchmark.
add_library(RecordingFM MODULE ${CMAKE_CURRENT_LIST_DIR}/recordingfm.cpp)
target_include_directories(RecordingFM PRIVATE ${CMAKE_SOURCE_DIR})
foreach(entry ZStartJob ZStartDoc ZStartPage ZEndPage)
  add_library(RecordingFM_No${entry} MODULE ${CMAKE_CURRENT_LIST_DIR}/recordingfm.cpp)
  target_include_directories(RecordingFM_No${entry} PRIVATE ${CMAKE_SOURCE_DIR})
  target_compile_definitions(RecordingFM_No${entry} PRIVATE OMIT_${entry})
endforeach()
