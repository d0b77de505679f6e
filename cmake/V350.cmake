# v350_add_test(<name> SOURCES <files...> LIBS <targets...>)
# A GoogleTest program registered with CTest. Tests find the deliverables
# through V350_TEST_BIN_DIR (the build's bin folder). Each test carries one
# label, the folder it is declared in below the source root without a last
# "tests" ("formatter", "platform/unidrv"): `ctest -L NAME` takes a regular
# expression, so "platform" also runs platform/ui and platform/unidrv.
function(v350_add_test name)
  if(NOT V350_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  file(RELATIVE_PATH label ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  string(REGEX REPLACE "/tests$" "" label "${label}")
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  target_compile_definitions(${name} PRIVATE V350_TEST_BIN_DIR="${V350_BIN_DIR}")
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300 LABELS "${label}")
endfunction()

# v350_add_bench(<name> SOURCES <files...> LIBS <targets...>)
function(v350_add_bench name)
  if(NOT V350_BENCH)
    return()
  endif()
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark Threads::Threads)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endfunction()
