// A DLL linked like deckgauge.dll whose code calls the heap: the DLL checks
// must refuse it.
#include <windows.h>

#include <stdlib.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }

extern "C" __declspec(dllexport) void* allocating_copy(const char* text, size_t size) {
    char* copy = static_cast<char*>(malloc(size));
    if (copy != nullptr) {
        for (size_t i = 0; i < size; ++i) {
            copy[i] = text[i];
        }
    }
    return copy;
}
