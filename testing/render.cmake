# The recording format library (and variants that lack one entry), for the
# render plug-in's tests and benchmark.
add_library(RecordingFM MODULE ${CMAKE_CURRENT_LIST_DIR}/recordingfm.cpp)
target_include_directories(RecordingFM PRIVATE ${CMAKE_SOURCE_DIR})
foreach(entry ZStartJob ZStartDoc ZStartPage ZEndPage)
  add_library(RecordingFM_No${entry} MODULE ${CMAKE_CURRENT_LIST_DIR}/recordingfm.cpp)
  target_include_directories(RecordingFM_No${entry} PRIVATE ${CMAKE_SOURCE_DIR})
  target_compile_definitions(RecordingFM_No${entry} PRIVATE OMIT_${entry})
endforeach()

# The render fixture: a machine with the plug-in beside its libraries.
if(V350_TESTS)
  add_library(rendertesting STATIC ${CMAKE_CURRENT_LIST_DIR}/renderfixture.cpp)
  target_include_directories(rendertesting PUBLIC ${CMAKE_SOURCE_DIR})
  target_compile_definitions(rendertesting PUBLIC V350_TEST_BIN_DIR="${V350_BIN_DIR}")
  target_link_libraries(rendertesting PUBLIC printhost v350platform)
  add_dependencies(rendertesting TavrolinUNI RecordingFM TavrolinCL TavrolinCLRecorder renderprofiles)
  foreach(entry ZStartJob ZStartDoc ZStartPage ZEndPage)
    add_dependencies(rendertesting RecordingFM_No${entry})
  endforeach()
endif()
