# Small bitmap fixtures.
add_library(fmtesting STATIC ${CMAKE_CURRENT_LIST_DIR}/bmpwriter.cpp)
target_include_directories(fmtesting PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(fmtesting PUBLIC v350platform)
