# Sharpening a card page with the tone and sharpen filter.
v350_add_bench(sharpen_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/sharpen_bench.cpp LIBS drivercommon)
