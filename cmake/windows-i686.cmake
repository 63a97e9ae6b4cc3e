# 32-bit Windows with the MinGW-w64 cross compiler.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
# The compilers of the POSIX thread model: GoogleTest needs std::mutex, which
# the win32 model's C++ library lacks. Nothing the module links uses threads;
# the DLL checks would see a thread library among its imports.
set(CMAKE_C_COMPILER i686-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER i686-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER i686-w64-mingw32-windres)
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_FIND_ROOT_PATH /usr/i686-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# Programs carry their C and C++ runtimes: they run beside deckgauge.dll with
# no MinGW DLLs to copy.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
# Windows programs run under Wine: directly where the machine can, else in a
# small virtual machine (see tools/run-pe/run-pe).
get_filename_component(DECK_RUN_PE ${CMAKE_CURRENT_LIST_DIR}/../tools/run-pe/run-pe ABSOLUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR ${DECK_RUN_PE})
