/* desktop_ready: how tools/run-pe/run-pe starts a program under Wine.
 *
 *   desktop_ready.exe PROGRAM [ARGS...]
 *
 * Wine's first window in a session needs the desktop, which the first USER32
 * call asks the explorer process to create; the caller waits for it 10 s at
 * most. On a slow machine (software emulation under load) explorer can take
 * longer, and the caller is then left without a display driver for the rest
 * of its life: every window it tries to create fails. So this program first
 * opens one window itself. If it cannot, it exits with DESKTOP_NOT_READY and
 * job.sh, which starts it, starts it again a moment later (the retry lives
 * there alone). Once it can, it keeps that window,
 * and with it the desktop, and runs PROGRAM with the rest of its own command
 * line, as its child on the same desktop, with the same standard handles; it
 * exits with PROGRAM's exit code.
 *
 *   desktop_ready.exe --hold
 *
 * opens its window the same way, says "desktop held" on its standard output
 * and keeps the window until the process is ended: the
 * virtual machine's saved state holds the desktop up with it, so that the
 * runs restored from that state find explorer and the desktop already there. */
#include <windows.h>
#include <stdio.h>
#include <string.h>

#define DESKTOP_NOT_READY 205

/* The command line after this program's own name, as Wine or the system
 * built it: the program's arguments keep their quoting exactly. */
static char* rest_of_command_line(void) {
    char* line = GetCommandLineA();
    int quoted = 0;
    while (*line != '\0' && (quoted || (*line != ' ' && *line != '\t'))) {
        if (*line == '"') {
            quoted = !quoted;
        }
        ++line;
    }
    while (*line == ' ' || *line == '\t') {
        ++line;
    }
    return line;
}

static HANDLE inheritable(DWORD which) {
    HANDLE handle = GetStdHandle(which);
    if (handle != NULL && handle != INVALID_HANDLE_VALUE) {
        SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    }
    return handle;
}

int main(void) {
    HWND window;
    STARTUPINFOA startup;
    PROCESS_INFORMATION process;
    DWORD code = 0;
    char* command = rest_of_command_line();

    int hold = strcmp(command, "--hold") == 0;

    if (*command == '\0') {
        fprintf(stderr, "usage: desktop_ready PROGRAM [ARGS...] | --hold\n");
        return 2;
    }
    if (GetDesktopWindow() == NULL) {
        fprintf(stderr, "desktop_ready: no desktop window yet (error %lu)\n", GetLastError());
        return DESKTOP_NOT_READY;
    }
    window = CreateWindowExA(0, "STATIC", "", WS_OVERLAPPED, 0, 0, 0, 0, NULL, NULL,
                             GetModuleHandleA(NULL), NULL);
    if (window == NULL) {
        fprintf(stderr, "desktop_ready: cannot create a window yet (error %lu)\n",
                GetLastError());
        return DESKTOP_NOT_READY;
    }
    if (hold) {
        printf("desktop held\n");
        fflush(stdout);
        for (;;) {
            Sleep(INFINITE);
        }
    }

    ZeroMemory(&startup, sizeof startup);
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = inheritable(STD_INPUT_HANDLE);
    startup.hStdOutput = inheritable(STD_OUTPUT_HANDLE);
    startup.hStdError = inheritable(STD_ERROR_HANDLE);
    if (!CreateProcessA(NULL, command, NULL, NULL, TRUE, 0, NULL, NULL, &startup, &process)) {
        fprintf(stderr, "desktop_ready: cannot start %s (error %lu)\n", command, GetLastError());
        DestroyWindow(window);
        return 2;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    DestroyWindow(window);
    return (int)code;
}
