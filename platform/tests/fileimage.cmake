# File handles, the thread id and picture loading.
v350_add_test(platform_file_image_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/filehandle_test.cpp ${CMAKE_CURRENT_LIST_DIR}/image_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/dib_test.cpp
  LIBS v350platform fmtesting)
if(TARGET platform_file_image_tests)
  target_compile_definitions(platform_file_image_tests PRIVATE V350_PICTURES_DIR="${CMAKE_CURRENT_LIST_DIR}/data")
endif()
