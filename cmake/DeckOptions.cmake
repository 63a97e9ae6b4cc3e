# Compile options shared by every target, and those of the module itself.

add_compile_options(-Wall -Wextra -Wshadow)
if(DECKGAUGE_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined
                        -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
endif()

# deckhost's JSON-heavy libraries and the larger test programs build in unity
# batches (eight files compiled as one): the files of a batch share one
# instantiation of the JSON library's and GoogleTest's templates, which
# otherwise makes most of each file's compile time. A build from nothing
# takes about a third less; a change to one file recompiles its batch. The
# module itself never builds this way: its files keep their own statics.
option(DECKGAUGE_UNITY "Build deckhost's libraries and the larger tests in unity batches" ON)
function(deck_unity_build)
    if(DECKGAUGE_UNITY)
        set_target_properties(${ARGN} PROPERTIES UNITY_BUILD ON)
    endif()
endfunction()

# The tests of a GoogleTest program: each case a test of its own, so that a
# failure names its case and each case starts in a fresh process. Under the
# sanitizers the program runs whole instead, every case in one process: a
# sanitized i686 process takes about half a second to start under qemu-user,
# which made most of that build's test time; the cases are the same, and a
# failure is named in the program's output.
function(deck_add_gtest_tests target)
    if(DECKGAUGE_SANITIZE)
        add_test(NAME ${target} COMMAND ${target} --gtest_brief=1)
    else()
        gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST)
    endif()
endfunction()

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
        set_target_properties(deckgauge PROPERTIES PREFIX "")
        deck_dll_without_runtime_startup(deckgauge)
    else()
        # Win32 calls (window lookup, message sending) stay undefined: the
        # executable that loads the module provides them.
        target_link_libraries(deckgauge PRIVATE m)
    endif()
endfunction()

# A Windows DLL whose entry point is its own DllMain, with no C runtime
# start-up: that code would run static constructors, register exit handlers
# on the heap and bring a thread-local-storage directory, where the host
# expects an entry routine that does nothing. Such a DLL must need no static
# constructors (nothing runs them). What the runtime libraries still give
# (maths, memory routines) is linked in statically, so the DLL imports system
# DLLs only. The link map beside the DLL lets its checks find the addresses
# that stripping removes.
function(deck_dll_without_runtime_startup target)
    target_link_options(${target} PRIVATE -nostartfiles -Wl,--entry=_DllMain@12
                        -static -static-libgcc -static-libstdc++ -Wl,--enable-stdcall-fixup
                        -Wl,-Map=$<TARGET_FILE:${target}>.map -s)
endfunction()

# A Windows program carries the release's version block, as the module does.
function(deck_program_version target description)
    if(NOT WIN32)
        return()
    endif()
    set(DECK_PROGRAM ${target})
    set(DECK_PROGRAM_DESCRIPTION "${description}")
    set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc)
    configure_file(${PROJECT_SOURCE_DIR}/resources/program.rc.in ${rc} @ONLY)
    set_source_files_properties(${rc} PROPERTIES
        OBJECT_DEPENDS ${PROJECT_SOURCE_DIR}/resources/version.h)
    target_sources(${target} PRIVATE ${rc})
    target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
endfunction()
