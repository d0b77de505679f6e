v350_add_test(platform_resources_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/resources_test.cpp
  LIBS v350platform)
