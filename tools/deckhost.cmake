# deckhost: the headless panel host that runs the module from scenario files.
# On Linux it loads the module, so it carries the window shim and exports it;
# on Windows the module finds the offset server's real window through USER32.
find_package(CLI11 REQUIRED)
add_executable(deckhost ${CMAKE_CURRENT_LIST_DIR}/deckhost.cpp ${CMAKE_CURRENT_LIST_DIR}/deckhost_live.cpp
               ${CMAKE_CURRENT_LIST_DIR}/deckhost_batch.cpp)
target_link_libraries(deckhost PRIVATE deckhost_scenario deckhost_soak deckhost_live_server CLI11::CLI11)
if(WIN32)
    target_sources(deckhost PRIVATE ${CMAKE_CURRENT_LIST_DIR}/deckhost_wildcards_win.cpp)
else()
    deckhost_use_window_shim(deckhost)
endif()
set_target_properties(deckhost PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
add_dependencies(deckhost deckgauge)
deck_program_version(deckhost "Headless host that runs the gauge module from scenarios")
