# navcalc: the command-line front end of the navigation and conversion library.
# Its parsing and printing live in a library of their own, which the tests
# call in-process. The library routines are the module's own objects, built
# once; the front end itself is ordinary C++ with exceptions.
find_package(CLI11 REQUIRED)
find_package(nlohmann_json REQUIRED)

# deckhost's text helpers give the closest name to an unknown routine. Their
# source is compiled here rather than linked from deckhost_text, as navcalc
# is also built natively (the fuzz preset) where deckhost is i686 only.
add_library(navcalc_core STATIC
    ${CMAKE_CURRENT_LIST_DIR}/navcalc/routines.cpp
    ${CMAKE_CURRENT_LIST_DIR}/navcalc/echo_text.cpp
    ${CMAKE_CURRENT_LIST_DIR}/navcalc/navcalc_app.cpp
    ${PROJECT_SOURCE_DIR}/deckhost/text/text.cpp
    $<TARGET_OBJECTS:deck_navlib>
    $<TARGET_OBJECTS:deck_import_table>)
target_include_directories(navcalc_core PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(navcalc_core PUBLIC CLI11::CLI11 nlohmann_json::nlohmann_json m)

add_executable(navcalc ${CMAKE_CURRENT_LIST_DIR}/navcalc.cpp)
target_link_libraries(navcalc PRIVATE navcalc_core)
set_target_properties(navcalc PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
deck_program_version(navcalc "Navigation and conversion routines from the command line")
