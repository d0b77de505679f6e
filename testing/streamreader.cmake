# Whole card data streams: decoded panels, cards and the stream summary.
target_sources(fmtesting PRIVATE ${CMAKE_CURRENT_LIST_DIR}/streamreader.cpp)
target_link_libraries(fmtesting PUBLIC lzo2)
