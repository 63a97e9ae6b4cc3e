// The foreign window on Windows: a real top-level window of a second process,
// which is deckhost.exe again, started in its hidden owner mode. The owner
// tells this process about every message it is sent by sending the message's
// number on to a message-only window here; since the sender is waiting in
// SendMessageA, that note arrives, and the observer runs, before the module's
// call returns, as on Linux. When the window is closed the owner exits with
// the count of the messages it was sent.
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>

#include "deckhost/platform/foreign_window.h"
#include "deckhost/platform/process.h"
#include "deckhost/platform/win/command_line.h"
#include "deckhost/platform/win/system_message.h"

namespace deckhost {

namespace {

constexpr const char OWNER_MODE[] = "--own-foreign-window";
constexpr const char NOTES_WINDOW_CLASS[] = "deckhost foreign window notes";
// The note the owner sends for each message: wParam is the message's number.
constexpr UINT NOTE_MESSAGE = WM_USER + 1;
// Starting a process under Wine on a busy machine may take a while.
constexpr DWORD STARTUP_TIMEOUT_MS = 60000;
constexpr DWORD EXIT_TIMEOUT_MS = 10000;
constexpr DWORD NOTE_TIMEOUT_MS = 10000;

// The messages another program may send a window: the private ranges, which
// no system broadcast uses.
bool sent_by_a_program(UINT message) {
    return message >= WM_USER && message < 0xC000;
}

// The owner process's state.
HWND owner_notes_window = nullptr;
int owner_messages = 0;

LRESULT CALLBACK owner_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (sent_by_a_program(message) && InSendMessage()) {
        ++owner_messages;
        DWORD_PTR ignored = 0;
        SendMessageTimeoutA(owner_notes_window, NOTE_MESSAGE, message, 0, SMTO_NORMAL,
                            NOTE_TIMEOUT_MS, &ignored);
        return 0;
    }
    if (message == WM_DESTROY) {
        PostQuitMessage(owner_messages);
        return 0;
    }
    return DefWindowProcA(window, message, wparam, lparam);
}

int own_window(const char* class_name, HWND notes_window) {
    owner_notes_window = notes_window;
    WNDCLASSA window_class = {};
    window_class.lpfnWndProc = owner_procedure;
    window_class.hInstance = GetModuleHandleA(nullptr);
    window_class.lpszClassName = class_name;
    if (RegisterClassA(&window_class) == 0) {
        return -1;
    }
    HWND window = CreateWindowExA(0, class_name, "another program", WS_OVERLAPPED, 0, 0, 0, 0,
                                  nullptr, nullptr, window_class.hInstance, nullptr);
    if (window == nullptr) {
        return -1;
    }
    MSG message;
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
        DispatchMessageA(&message);
    }
    return owner_messages;
}

// The window of `class_name` that process `owner` owns, or null.
HWND window_of(const std::string& class_name, DWORD owner) {
    for (HWND window = FindWindowExA(nullptr, nullptr, class_name.c_str(), nullptr);
         window != nullptr; window = FindWindowExA(nullptr, window, class_name.c_str(), nullptr)) {
        DWORD process = 0;
        GetWindowThreadProcessId(window, &process);
        if (process == owner) {
            return window;
        }
    }
    return nullptr;
}

}  // namespace

struct ForeignWindow::Impl {
    MessageObserver observer;
    HWND notes_window = nullptr;
    PROCESS_INFORMATION owner = {};
    HWND window = nullptr;

    static LRESULT CALLBACK notes_procedure(HWND window, UINT message, WPARAM wparam,
                                            LPARAM lparam) {
        auto* self = reinterpret_cast<Impl*>(GetWindowLongPtrA(window, GWLP_USERDATA));
        if (self != nullptr && message == NOTE_MESSAGE) {
            self->observer(static_cast<uint32_t>(wparam));
            return 0;
        }
        return DefWindowProcA(window, message, wparam, lparam);
    }

    void open_notes_window() {
        HINSTANCE instance = GetModuleHandleA(nullptr);
        WNDCLASSA window_class = {};
        window_class.lpfnWndProc = &notes_procedure;
        window_class.hInstance = instance;
        window_class.lpszClassName = NOTES_WINDOW_CLASS;
        if (RegisterClassA(&window_class) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
            throw std::runtime_error("cannot register the foreign window's notes class: " +
                                     system_message(GetLastError()));
        }
        // Message-only: no search of top-level windows ever finds it.
        notes_window = CreateWindowExA(0, NOTES_WINDOW_CLASS, "", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                       nullptr, instance, nullptr);
        if (notes_window == nullptr) {
            throw std::runtime_error("cannot create the foreign window's notes window: " +
                                     system_message(GetLastError()));
        }
        SetWindowLongPtrA(notes_window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    }

    void start_owner(const char* class_name) {
        std::string line = command_line(
            executable_path().string(),
            {OWNER_MODE, class_name, std::to_string(reinterpret_cast<uintptr_t>(notes_window))});
        STARTUPINFOA startup = {};
        startup.cb = sizeof startup;
        if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                            &startup, &owner)) {
            owner = {};
            throw std::runtime_error("cannot start the foreign window's program: " +
                                     system_message(GetLastError()));
        }
        const DWORD started = GetTickCount();
        while ((window = window_of(class_name, owner.dwProcessId)) == nullptr) {
            if (WaitForSingleObject(owner.hProcess, 20) == WAIT_OBJECT_0) {
                throw std::runtime_error(
                    "the foreign window's program ended before it opened its window");
            }
            if (GetTickCount() - started > STARTUP_TIMEOUT_MS) {
                throw std::runtime_error("the foreign window's program opened no window");
            }
        }
        // Last in the search, after the windows already there, as the
        // server's; moved from this process, so that it is in place before
        // the step goes on.
        if (!SetWindowPos(window, HWND_BOTTOM, 0, 0, 0, 0,
                          SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE)) {
            throw std::runtime_error("cannot put the foreign window last: " +
                                     system_message(GetLastError()));
        }
    }

    // Closes the window and lets its program end; one that does not is
    // ended.
    void close() {
        if (owner.hProcess != nullptr) {
            if (window != nullptr) {
                PostMessageA(window, WM_CLOSE, 0, 0);
            }
            if (WaitForSingleObject(owner.hProcess, EXIT_TIMEOUT_MS) != WAIT_OBJECT_0) {
                TerminateProcess(owner.hProcess, 1);
                WaitForSingleObject(owner.hProcess, EXIT_TIMEOUT_MS);
            }
            CloseHandle(owner.hThread);
            CloseHandle(owner.hProcess);
            owner = {};
        }
        if (notes_window != nullptr) {
            DestroyWindow(notes_window);
            notes_window = nullptr;
        }
    }
};

ForeignWindow::ForeignWindow(const char* class_name, MessageObserver observer)
    : impl_(std::make_unique<Impl>()) {
    impl_->observer = std::move(observer);
    try {
        impl_->open_notes_window();
        impl_->start_owner(class_name);
    } catch (...) {
        impl_->close();
        throw;
    }
}

ForeignWindow::~ForeignWindow() {
    impl_->close();
}

std::optional<int> run_foreign_window_owner(int argc, char** argv) {
    if (argc < 2 || std::strcmp(argv[1], OWNER_MODE) != 0) {
        return std::nullopt;
    }
    if (argc != 4) {
        return -1;
    }
    return own_window(argv[2], reinterpret_cast<HWND>(std::strtoul(argv[3], nullptr, 10)));
}

}  // namespace deckhost
