# Sanitizers: one set, for -DV350_SANITIZE=ON and for the fuzz build.
option(V350_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
set(V350_SANITIZERS address,undefined)
set(V350_SANITIZER_OPTIONS -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
if(V350_SANITIZE)
  add_compile_options(-fsanitize=${V350_SANITIZERS} ${V350_SANITIZER_OPTIONS})
  if(CMAKE_CXX_COMPILER_ID STREQUAL Clang)
    # clang links its runtime statically into programs only; the shared
    # libraries (plug-ins loaded by path among them) need the shared one.
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libclang_rt.asan-x86_64.so
                    OUTPUT_VARIABLE _asan_rt OUTPUT_STRIP_TRAILING_WHITESPACE)
    get_filename_component(_asan_rt_dir ${_asan_rt} DIRECTORY)
    add_link_options(-fsanitize=${V350_SANITIZERS} -shared-libsan -Wl,-rpath,${_asan_rt_dir})
  else()
    add_link_options(-fsanitize=${V350_SANITIZERS})
  endif()
endif()

# v350_test_outputs(<targets...>)
# Modules and programs that only tests load or start go beside the tests.
function(v350_test_outputs)
  set_target_properties(${ARGN} PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${V350_TEST_DIR} LIBRARY_OUTPUT_DIRECTORY ${V350_TEST_DIR})
endfunction()

# v350_buildtool(<name> SOURCES <files...> [LIBS <targets...>])
# A generator run during the build, in the build tools' folder.
function(v350_buildtool name)
  cmake_parse_arguments(G "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${G_SOURCES})
  target_link_libraries(${name} PRIVATE ${G_LIBS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${V350_BUILDTOOLS_DIR})
endfunction()

# v350_add_test(<name> SOURCES <files...> LIBS <targets...>)
# A GoogleTest program registered with CTest. Tests find the deliverables
# through V350_TEST_BIN_DIR (the build's bin folder) and the modules and
# programs only tests use through V350_TEST_DIR. Each test carries one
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
  target_link_libraries(${name} PRIVATE ${T_LIBS} v350testmain GTest::gtest GTest::gmock Threads::Threads)
  target_compile_definitions(${name} PRIVATE V350_TEST_BIN_DIR="${V350_BIN_DIR}" V350_TEST_DIR="${V350_TEST_DIR}")
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${V350_TEST_DIR})
  if(TARGET v350_test_pch)
    target_precompile_headers(${name} REUSE_FROM v350_test_pch)
  endif()
  # No test opens a window unless it asks for one itself (the test main,
  # testing/testmain.cpp, makes every test program so, also when run directly).
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300 LABELS "${label}" ENVIRONMENT "V350_UI=headless")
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

# Fuzzing (clang): -DV350_FUZZ=ON compiles the whole build with coverage
# feedback and the sanitizer set above, so a parser in any library a harness reaches is
# instrumented. -DV350_FUZZ_COVERAGE=ON instead compiles it for llvm-cov
# (source coverage of a replayed corpus). Harnesses land in build/fuzz with
# fuzz/targets.txt listing "name seeds-dir dict" for each.
option(V350_FUZZ "Build the fuzz targets, the whole build instrumented (clang)" OFF)
option(V350_FUZZ_COVERAGE "Build the fuzz targets for source coverage (clang)" OFF)
if(V350_FUZZ OR V350_FUZZ_COVERAGE)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL Clang)
    message(FATAL_ERROR "fuzz builds need clang: CC=clang CXX=clang++")
  endif()
  if(V350_FUZZ)
    add_compile_options(-fsanitize=fuzzer-no-link,${V350_SANITIZERS} ${V350_SANITIZER_OPTIONS})
    # One shared sanitizer runtime for the programs and the shared libraries,
    # found through the run path (build tools run during the build).
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libclang_rt.asan-x86_64.so
                    OUTPUT_VARIABLE _asan_rt OUTPUT_STRIP_TRAILING_WHITESPACE)
    get_filename_component(_asan_rt_dir ${_asan_rt} DIRECTORY)
    add_link_options(-fsanitize=${V350_SANITIZERS} -shared-libsan -Wl,-rpath,${_asan_rt_dir})
  else()
    # No fuzzer instrumentation: build tools link without libFuzzer, and a
    # harness only replays a corpus.
    add_compile_options(-fprofile-instr-generate -fcoverage-mapping)
    add_link_options(-fprofile-instr-generate)
  endif()
  set(V350_FUZZ_DIR ${CMAKE_BINARY_DIR}/fuzz)
  file(WRITE ${V350_FUZZ_DIR}/targets.txt "")
  add_custom_target(fuzzers)
endif()

# After every compile option above: the header is compiled with them.
# clang's test programs share one precompiled GoogleTest and GoogleMock
# header (some 1.5 s of CPU a test file). Not with gcc 12:
# through a precompiled header the standard headers lose their system-header
# mark, and their known false bounds and overflow warnings reach the tests.
option(V350_TEST_PCH "Precompile the test framework's headers once for every test (clang)" ON)
if(V350_TESTS AND V350_TEST_PCH AND CMAKE_CXX_COMPILER_ID STREQUAL Clang)
  # A program, so the header is compiled with the test programs' options.
  file(WRITE ${CMAKE_BINARY_DIR}/test_pch.cpp "int main() { return 0; }\n")
  add_executable(v350_test_pch ${CMAKE_BINARY_DIR}/test_pch.cpp)
  set_target_properties(v350_test_pch PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${V350_BUILDTOOLS_DIR})
  target_link_libraries(v350_test_pch PRIVATE GTest::gtest GTest::gmock Threads::Threads)
  target_compile_definitions(v350_test_pch PRIVATE V350_TEST_BIN_DIR="${V350_BIN_DIR}" V350_TEST_DIR="${V350_TEST_DIR}")
  target_precompile_headers(v350_test_pch PRIVATE <gtest/gtest.h> <gmock/gmock.h>)
endif()

# v350_add_fuzzer(<name> SOURCES <files...> [LIBS <targets...>] [SEEDS <dir>] [DICT <file>])
# A libFuzzer harness, built only in a fuzz build. SEEDS and DICT are paths
# in the source tree, or in the build tree when a generator target writes them
# (SEEDGEN <target>: run before the harness is fuzzed).
function(v350_add_fuzzer name)
  if(NOT (V350_FUZZ OR V350_FUZZ_COVERAGE))
    return()
  endif()
  cmake_parse_arguments(F "" "SEEDS;DICT;SEEDGEN" "SOURCES;LIBS" ${ARGN})
  if(NOT F_SEEDS OR NOT F_DICT)
    message(FATAL_ERROR "fuzz target ${name} needs SEEDS and DICT")
  endif()
  add_executable(${name} ${F_SOURCES})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${F_LIBS} Threads::Threads)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${V350_FUZZ_DIR})
  add_dependencies(fuzzers ${name})
  if(F_SEEDGEN)
    # Built with the target, also when it is built alone (.ci/fuzz).
    add_dependencies(${name} ${F_SEEDGEN})
  endif()
  file(APPEND ${V350_FUZZ_DIR}/targets.txt "${name} ${F_SEEDS} ${F_DICT}\n")
endfunction()
