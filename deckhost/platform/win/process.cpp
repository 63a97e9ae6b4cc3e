// Process helpers on Windows; see process.h.
#include <windows.h>

#include <atomic>
#include <stdexcept>

#include "deckhost/platform/process.h"
#include "deckhost/platform/win/command_line.h"
#include "deckhost/platform/win/system_message.h"

namespace deckhost {
namespace fs = std::filesystem;

namespace {

// One argument as the C runtime's command-line parser reads it back: in
// quotes, a quote escaped by a backslash, and backslashes doubled only where
// they come before a quote.
std::string quoted_argument(const std::string& argument) {
    // An empty argument fails the first test and so gets quotes: left bare it would vanish from
    // the line and shift the arguments after it.
    if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string::npos) {
        return argument;
    }
    std::string out = "\"";
    size_t backslashes = 0;
    for (const char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // The backslashes held back are written once it is known what follows them. Before a
        // quote, n of them become 2n+1, so one backslash and a quote come out as three and the
        // quote; before another character they stay as they were.
        out.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
        backslashes = 0;
        out += c;
    }
    out.append(2 * backslashes, '\\');
    return out + "\"";
}

// A name no other call in any process has used: the process id, the time
// and a counter.
fs::path unique_temporary(const std::string& prefix) {
    // Atomic and shared by all prefixes, so threads calling within the same tick still get
    // different numbers.
    static std::atomic<unsigned> counter{0};
    return fs::temp_directory_path() /
           (prefix + "-" + std::to_string(GetCurrentProcessId()) + "-" +
            std::to_string(GetTickCount()) + "-" + std::to_string(counter++));
}

}  // namespace

std::string command_line(const std::string& program, const std::vector<std::string>& arguments) {
    std::string line = quoted_argument(program);
    for (const std::string& argument : arguments) {
        line += " " + quoted_argument(argument);
    }
    return line;
}

// The string is built from the length the call returns, so a failed call, which returns 0, gives
// an empty path.
fs::path executable_path() {
    char path[MAX_PATH * 2] = {};
    const DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
    return fs::path(std::string(path, length));
}

// Creating the folder is also the test that its name is free, so no one can take the name in
// between. A name already taken is tried again, up to 100 times; another error ends the loop at
// once. The caller has to remove the folder.
fs::path make_private_directory(const std::string& prefix) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        const fs::path candidate = unique_temporary(prefix);
        if (CreateDirectoryA(candidate.string().c_str(), nullptr)) {
            return candidate;
        }
        if (GetLastError() != ERROR_ALREADY_EXISTS) {
            break;
        }
    }
    throw std::runtime_error("cannot create a temporary folder: " + system_message(GetLastError()));
}

fs::path make_private_file(const std::string& prefix) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        const fs::path candidate = unique_temporary(prefix);
        // CREATE_NEW fails when the file exists, which makes this the test for a free name as
        // well.
        HANDLE file = CreateFileA(candidate.string().c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            // The caller gets a name, not a handle: the empty file stays behind to hold the name.
            CloseHandle(file);
            return candidate;
        }
        if (GetLastError() != ERROR_FILE_EXISTS) {
            break;
        }
    }
    throw std::runtime_error("cannot create a temporary file: " + system_message(GetLastError()));
}

// Runs the program to its end and returns its exit code; throws only when the error file cannot be
// opened or the program cannot be started. What error_file held before is lost.
int run_program(const std::string& program, const std::vector<std::string>& arguments,
                const fs::path& error_file) {
    std::string line = command_line(program, arguments);
    // TRUE makes the handle inheritable; without it the child could not write to the error file.
    SECURITY_ATTRIBUTES inherited = {sizeof inherited, nullptr, TRUE};
    HANDLE errors = CreateFileA(error_file.string().c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                                &inherited, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (errors == INVALID_HANDLE_VALUE) {
        throw std::runtime_error("cannot run " + program + ": " + system_message(GetLastError()));
    }
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = errors;
    PROCESS_INFORMATION child = {};
    // The program is found on the PATH, .exe added, as a command would be.
    const BOOL started = CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                        nullptr, &startup, &child);
    // Read before CloseHandle, which may replace the last error. The child has its own copy of the
    // handle, so this one is closed whether or not the start succeeded.
    const DWORD start_error = GetLastError();
    CloseHandle(errors);
    if (!started) {
        throw std::runtime_error("cannot run " + program + ": " + system_message(start_error));
    }
    WaitForSingleObject(child.hProcess, INFINITE);
    DWORD status = 0;
    GetExitCodeProcess(child.hProcess, &status);
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
    // A crash status has its top bit set and comes out negative: 0xC0000005 is returned as
    // -1073741819.
    return static_cast<int>(status);
}

StartedProgram start_program(const fs::path& program, const std::vector<std::string>& arguments,
                             const fs::path& output_file) {
    std::string line = command_line(program.string(), arguments);
    SECURITY_ATTRIBUTES inherited = {sizeof inherited, nullptr, TRUE};
    HANDLE output = CreateFileA(output_file.string().c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                                &inherited, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (output == INVALID_HANDLE_VALUE) {
        throw std::runtime_error("cannot run " + program.string() + ": " +
                                 system_message(GetLastError()));
    }
    // Windows are found by class on a desktop: each program started here gets
    // a desktop of its own, so that programs run side by side never find
    // each other's offset server window.
    static std::atomic<unsigned> desktops{0};
    std::string desktop_name =
        "deckhost-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(desktops++);
    HDESK desktop = CreateDesktopA(desktop_name.c_str(), nullptr, nullptr, 0, GENERIC_ALL, nullptr);
    if (desktop == nullptr) {
        const DWORD error = GetLastError();
        CloseHandle(output);
        throw std::runtime_error("cannot run " + program.string() +
                                 ": no desktop of its own: " + system_message(error));
    }
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = output;
    startup.hStdError = output;
    startup.lpDesktop = desktop_name.data();
    PROCESS_INFORMATION child = {};
    const std::string path = program.string();
    const BOOL started = CreateProcessA(path.c_str(), line.data(), nullptr, nullptr, TRUE, 0,
                                        nullptr, nullptr, &startup, &child);
    const DWORD start_error = GetLastError();
    CloseHandle(output);
    if (!started) {
        CloseDesktop(desktop);
        throw std::runtime_error("cannot run " + path + ": " + system_message(start_error));
    }
    CloseHandle(child.hThread);
    return {reinterpret_cast<intptr_t>(child.hProcess), reinterpret_cast<intptr_t>(desktop)};
}

namespace {

std::atomic<bool> g_interrupted{false};
HANDLE g_interrupt_event = nullptr;

BOOL WINAPI note_interrupt(DWORD type) {
    if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT) {
        return FALSE;
    }
    g_interrupted = true;
    SetEvent(g_interrupt_event);
    return TRUE;
}

}  // namespace

ProgramEnd wait_for_any(const std::vector<StartedProgram>& programs) {
    std::vector<HANDLE> handles;
    for (const StartedProgram& program : programs) {
        handles.push_back(reinterpret_cast<HANDLE>(program.id));
    }
    if (g_interrupt_event != nullptr) {
        handles.push_back(g_interrupt_event);
    }
    const DWORD woken =
        WaitForMultipleObjects(static_cast<DWORD>(handles.size()), handles.data(), FALSE, INFINITE);
    if (woken == WAIT_FAILED || woken - WAIT_OBJECT_0 >= handles.size()) {
        throw std::runtime_error("cannot wait for a program: " + system_message(GetLastError()));
    }
    const size_t position = woken - WAIT_OBJECT_0;
    if (position >= programs.size()) {
        return {};
    }
    DWORD status = 0;
    GetExitCodeProcess(handles[position], &status);
    CloseHandle(handles[position]);
    CloseDesktop(reinterpret_cast<HDESK>(programs[position].desktop));
    return {position, static_cast<int>(status)};
}

void watch_interrupt() {
    g_interrupt_event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    SetConsoleCtrlHandler(note_interrupt, TRUE);
}

bool interrupted() {
    return g_interrupted;
}

}  // namespace deckhost
