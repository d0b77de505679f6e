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
