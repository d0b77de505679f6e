# Driving dialogs in tests: scripts, a driver for other threads, recorders.
if(V350_TESTS)
  add_library(uitestkit STATIC ${CMAKE_CURRENT_LIST_DIR}/uitestkit.cpp)
  target_include_directories(uitestkit PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(uitestkit PUBLIC v350platform GTest::gtest Threads::Threads)
endif()
v350_add_test(uitestkit_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/uitestkit_test.cpp LIBS uitestkit)
