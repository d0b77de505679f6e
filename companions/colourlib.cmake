# The colour library the format library binds: "hv470cl.dll".
add_library(hv470cl SHARED ${CMAKE_CURRENT_LIST_DIR}/hv470cl.cpp)
target_link_libraries(hv470cl PRIVATE v350platform)
