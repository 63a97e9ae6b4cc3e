# deckhost: the headless panel host that runs the module from scenario files.
# It loads the module, so it carries the window shim and exports it.
find_package(CLI11 REQUIRED)
add_executable(deckhost ${CMAKE_CURRENT_LIST_DIR}/deckhost.cpp)
target_link_libraries(deckhost PRIVATE deckhost_scenario deckhost_soak CLI11::CLI11)
deckhost_use_window_shim(deckhost)
set_target_properties(deckhost PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
add_dependencies(deckhost deckgauge)
