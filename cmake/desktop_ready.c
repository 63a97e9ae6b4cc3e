/* desktop_ready: run by cmake/run-pe under Wine before the program it runs.
 *
 * Wine's first window of a session needs the desktop, which the first USER32
 * call asks the explorer process to create; the caller waits for it 10 s at
 * most. On a slow machine (software emulation under load) explorer can take
 * longer, and the caller is then left without a usable desktop: every window
 * it tries to create fails. This program makes that first request and opens
 * one window; if it cannot, it exits 1 and run-pe starts it again. Once the
 * window is open it prints "ready" and, with --hold, keeps the window (and so
 * the desktop, which Wine closes soon after its last user leaves) until it is
 * ended, so that the program run-pe runs next finds the desktop up. */
#include <windows.h>
#include <stdio.h>
#include <string.h>

int main(int argc, char** argv) {
    HWND window;
    if (GetDesktopWindow() == NULL) {
        fprintf(stderr, "desktop_ready: no desktop window yet (error %lu)\n", GetLastError());
        return 1;
    }
    window = CreateWindowExA(0, "STATIC", "", WS_OVERLAPPED, 0, 0, 0, 0, NULL, NULL,
                             GetModuleHandleA(NULL), NULL);
    if (window == NULL) {
        fprintf(stderr, "desktop_ready: cannot create a window yet (error %lu)\n",
                GetLastError());
        return 1;
    }
    printf("ready\n");
    fflush(stdout);
    if (argc > 1 && strcmp(argv[1], "--hold") == 0) {
        for (;;) {
            Sleep(INFINITE);
        }
    }
    DestroyWindow(window);
    return 0;
}
