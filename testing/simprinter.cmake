# The simulated printer: a library for tests and a program that serves
# given ports until stopped.
add_library(simprinter STATIC ${CMAKE_CURRENT_LIST_DIR}/simprinter.cpp)
target_include_directories(simprinter PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(simprinter PUBLIC Threads::Threads)

add_executable(simprinter-serve ${CMAKE_CURRENT_LIST_DIR}/simprinter_main.cpp)
target_link_libraries(simprinter-serve PRIVATE simprinter)
