# How this machine runs the i686 Linux build's programs: natively where the
# kernel executes 32-bit binaries, through qemu-i386 where it cannot. A tiny
# probe is compiled and run once at configure time to decide.
if(NOT DEFINED CACHE{DECK_I686_EMULATOR})
set(_probe_dir ${CMAKE_BINARY_DIR}/i686-probe)
file(WRITE ${_probe_dir}/probe.c "int main(void) { return 0; }\n")
try_compile(_probe_built ${_probe_dir}/build SOURCES ${_probe_dir}/probe.c
            COPY_FILE ${_probe_dir}/probe)
set(DECK_I686_EMULATOR "")
if(_probe_built)
    execute_process(COMMAND ${_probe_dir}/probe RESULT_VARIABLE _probe_result
                    OUTPUT_QUIET ERROR_QUIET)
    if(NOT _probe_result EQUAL 0)
        find_program(DECK_QEMU_I386 qemu-i386 REQUIRED)
        set(DECK_I686_EMULATOR ${DECK_QEMU_I386})
    endif()
    # Decided once per build tree.
    set(DECK_I686_EMULATOR "${DECK_I686_EMULATOR}" CACHE STRING
        "How i686 programs run here: empty for natively, else the emulator")
endif()
endif()
set(CMAKE_CROSSCOMPILING_EMULATOR ${DECK_I686_EMULATOR})
if(DECK_I686_EMULATOR)
    message(STATUS "i686 programs run through ${DECK_I686_EMULATOR}")
else()
    message(STATUS "i686 programs run natively")
endif()
# A launcher for ./dev run: the same decision, for programs started by hand.
# In the sanitizer build it also turns the leak checker off, as the test
# presets do: it cannot work under qemu-user, where a program would print
# its output and then never exit. An ASAN_OPTIONS of the caller's own comes
# after, so it can still turn it on.
set(_deck_run_setup "")
if(DECKGAUGE_SANITIZE)
    set(_deck_run_setup
        "ASAN_OPTIONS=\"detect_leaks=0\${ASAN_OPTIONS:+:\$ASAN_OPTIONS}\"\nexport ASAN_OPTIONS\n")
endif()
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/deck-run CONTENT
     "#!/bin/sh\n${_deck_run_setup}exec ${DECK_I686_EMULATOR} \"$@\"\n" @ONLY)
file(CHMOD ${CMAKE_BINARY_DIR}/deck-run PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
     GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
