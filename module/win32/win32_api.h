// The Win32 calls the module makes to find the offset server's window and
// hand it a request block. On Windows they come from <windows.h> (USER32 and
// KERNEL32). On Linux these are our own declarations with the widths of
// 32-bit Windows; the module library leaves them undefined and the program
// that loads it (deckhost, the tests) defines and exports them.
#pragma once

#if defined(_WIN32)
#include <windows.h>
#else
#include <stdint.h>

#if defined(__i386__)
#define WINAPI __attribute__((stdcall))
#else
#define WINAPI
#endif

struct HWND__;
typedef HWND__* HWND;
typedef uint32_t UINT;
typedef uint32_t DWORD;
typedef DWORD* LPDWORD;
typedef uintptr_t WPARAM;
typedef intptr_t LPARAM;
typedef intptr_t LRESULT;
typedef const char* LPCSTR;

// Visible by default so that the module, built with hidden visibility, binds
// to the loading program's definitions.
#define DECK_WIN32_API extern "C" __attribute__((visibility("default")))

DECK_WIN32_API HWND WINAPI FindWindowExA(HWND parent, HWND child_after, LPCSTR class_name,
                                         LPCSTR window_name);
DECK_WIN32_API LRESULT WINAPI SendMessageA(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
DECK_WIN32_API DWORD WINAPI GetWindowThreadProcessId(HWND window, LPDWORD process_id);
DECK_WIN32_API DWORD WINAPI GetCurrentProcessId(void);

#undef DECK_WIN32_API
#endif
