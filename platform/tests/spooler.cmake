# The spooler stand-in, in one process and across processes; the helper
# program plays the other process.
add_executable(spooler_child ${CMAKE_CURRENT_LIST_DIR}/spooler_child.cpp)
target_link_libraries(spooler_child PRIVATE v350platform)
set_target_properties(spooler_child PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)

v350_add_test(platform_spooler_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/spooler_test.cpp ${CMAKE_CURRENT_LIST_DIR}/spooler_process_test.cpp
  LIBS v350platform)
target_compile_definitions(platform_spooler_tests PRIVATE SPOOLER_CHILD="$<TARGET_FILE:spooler_child>")
add_dependencies(platform_spooler_tests spooler_child)
