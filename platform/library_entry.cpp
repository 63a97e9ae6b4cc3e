// The library's entry routine: nothing to set up or tear down, so it reports
// success for process and thread attach and detach alike. A shared object on
// Linux needs no entry routine.
#if defined(_WIN32)
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
#endif
