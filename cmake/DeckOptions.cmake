# Compile options shared by every target, and those of the module itself.

add_compile_options(-Wall -Wextra -Wshadow)
if(DECKGAUGE_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined
                        -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
endif()

# The module: plain procedural code that allocates nothing, throws nothing
# and shows only its two exported records.
add_library(deck_module_options INTERFACE)
target_include_directories(deck_module_options INTERFACE ${PROJECT_SOURCE_DIR})
target_compile_options(deck_module_options INTERFACE
    $<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions -fno-rtti> -fvisibility=hidden)

# Module sources are object libraries; the library target collects them.
function(deck_module_objects name)
    add_library(${name} OBJECT ${ARGN})
    target_link_libraries(${name} PUBLIC deck_module_options)
    set_property(GLOBAL APPEND PROPERTY DECK_MODULE_OBJECTS ${name})
endfunction()

# The module library itself, from every object library registered above:
# libdeckgauge.so on Linux, deckgauge.dll on Windows.
function(deck_add_module_library)
    get_property(objects GLOBAL PROPERTY DECK_MODULE_OBJECTS)
    set(sources)
    foreach(object ${objects})
        list(APPEND sources $<TARGET_OBJECTS:${object}>)
    endforeach()
    add_library(deckgauge SHARED ${sources} ${ARGN})
    target_link_libraries(deckgauge PRIVATE deck_module_options)
    set_target_properties(deckgauge PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}
                                               RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
    if(WIN32)
        # C and C++ runtimes linked in: the DLL imports system DLLs only.
        set_target_properties(deckgauge PROPERTIES PREFIX "")
        target_link_options(deckgauge PRIVATE -static -static-libgcc -static-libstdc++
                            -Wl,--enable-stdcall-fixup -s)
    else()
        # Win32 calls (window lookup, message sending) stay undefined: the
        # executable that loads the module provides them.
        target_link_libraries(deckgauge PRIVATE m)
    endif()
endfunction()
