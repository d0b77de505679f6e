# A scripted pipe transport for the status-pipe clients' tests.
add_library(scriptedpipe STATIC ${CMAKE_CURRENT_LIST_DIR}/scriptedpipe.cpp)
target_include_directories(scriptedpipe PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(scriptedpipe PUBLIC drivercommon)
