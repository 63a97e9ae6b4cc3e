// The library's entry routine: nothing to set up or tear down, so it reports
// success for process and thread attach and detach alike. On Windows it is
// the DLL's entry point itself, with no C runtime start-up in front of it
// (see deck_dll_without_runtime_startup), so nothing in the module may need
// a static constructor. A shared object on Linux needs no entry routine.
#if defined(_WIN32)
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
#endif
