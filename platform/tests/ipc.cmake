# Pipes, profile files, registry, events, threads, processes and window
# titles; v350_ipc_peer plays the other processes.
if(V350_TESTS)
  add_executable(v350_ipc_peer ${CMAKE_CURRENT_LIST_DIR}/ipc_peer.cpp)
  target_link_libraries(v350_ipc_peer PRIVATE v350platform)
  v350_add_test(platform_ipc_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/pipes_test.cpp ${CMAKE_CURRENT_LIST_DIR}/profile_test.cpp
            ${CMAKE_CURRENT_LIST_DIR}/sync_test.cpp ${CMAKE_CURRENT_LIST_DIR}/process_test.cpp
            ${CMAKE_CURRENT_LIST_DIR}/registry_test.cpp
    LIBS v350platform)
  add_dependencies(platform_ipc_tests v350_ipc_peer)
endif()

# Fuzz targets build the parsers' own sources, so they are instrumented.
if(CMAKE_CXX_COMPILER_ID STREQUAL Clang)
  set(_p ${CMAKE_SOURCE_DIR}/platform)
  set(profile_fuzz_SOURCES ${_p}/profile.cpp ${_p}/files.cpp ${_p}/pipes.cpp ${_p}/sync.cpp)
  set(registry_fuzz_SOURCES ${_p}/registry.cpp)
  foreach(fuzz profile_fuzz registry_fuzz)
    add_executable(${fuzz} ${CMAKE_CURRENT_LIST_DIR}/fuzz/${fuzz}.cpp ${${fuzz}_SOURCES}
                   ${_p}/text.cpp ${_p}/folders.cpp ${_p}/handles.cpp)
    target_include_directories(${fuzz} PRIVATE ${CMAKE_SOURCE_DIR})
    target_link_libraries(${fuzz} PRIVATE Threads::Threads)
    target_compile_options(${fuzz} PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_options(${fuzz} PRIVATE -fsanitize=fuzzer,address,undefined)
  endforeach()
endif()
