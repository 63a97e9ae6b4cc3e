// The window shim's registry and the Win32 calls it stands in for on Linux.
// See window_shim.h.
#include "deckhost/platform/posix/window_shim.h"

#include "deckhost/platform/allocation_count.h"

#include <strings.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace deckhost::window_shim {
namespace {

struct Window {
    uintptr_t id;
    std::string class_name;
    std::string title;
    DWORD owner_process_id;
    // Shared, so that a message in flight keeps its handler alive while the
    // handler unregisters its own window, without copying it on every send.
    std::shared_ptr<const MessageHandler> handler;
};

// Handles are small numbers that never come back after a window has gone;
// they are spaced out so that none looks like a null or a small integer.
constexpr uintptr_t kFirstHandle = 0x10010;
constexpr uintptr_t kHandleStep = 0x10;

// The thread id reported for every window: the shim has one message thread.
constexpr DWORD kWindowThreadId = 1;

struct Registry {
    std::mutex mutex;
    std::vector<Window> windows;  // in registration order
    uintptr_t next_handle = kFirstHandle;
};

Registry& registry() {
    static Registry instance;
    return instance;
}

uintptr_t id_of(HWND window) {
    return reinterpret_cast<uintptr_t>(window);
}
HWND handle_of(uintptr_t id) {
    return reinterpret_cast<HWND>(id);
}

// Win32 class names compare without regard to case. A class given as an
// atom (a value below 0x10000) names no class the shim knows.
bool class_matches(const Window& window, LPCSTR class_name) {
    if (class_name == nullptr) {
        return true;
    }
    if (reinterpret_cast<uintptr_t>(class_name) < 0x10000) {
        return false;
    }
    return strcasecmp(window.class_name.c_str(), class_name) == 0;
}

bool title_matches(const Window& window, LPCSTR title) {
    return title == nullptr || window.title == title;
}

}  // namespace

HWND register_window(const std::string& class_name, DWORD owner_process_id, MessageHandler handler,
                     const std::string& title) {
    Registry& shim = registry();
    std::lock_guard<std::mutex> lock(shim.mutex);
    const uintptr_t id = shim.next_handle;
    shim.next_handle += kHandleStep;
    shim.windows.push_back({id, class_name, title, owner_process_id,
                            std::make_shared<const MessageHandler>(std::move(handler))});
    return handle_of(id);
}

bool unregister_window(HWND window) {
    Registry& shim = registry();
    std::lock_guard<std::mutex> lock(shim.mutex);
    for (auto it = shim.windows.begin(); it != shim.windows.end(); ++it) {
        if (it->id == id_of(window)) {
            shim.windows.erase(it);
            return true;
        }
    }
    return false;
}

DWORD current_process_id() {
    return static_cast<DWORD>(getpid());
}

DWORD other_process_id() {
    return current_process_id() ^ 0x40000000u;
}

}  // namespace deckhost::window_shim

using deckhost::window_shim::registry;
using deckhost::window_shim::Window;

// Top-level windows only: a parent other than none finds nothing. The search
// starts after `child_after`; a child_after that is no window finds nothing,
// as on Windows.
extern "C" HWND WINAPI FindWindowExA(HWND parent, HWND child_after, LPCSTR class_name,
                                     LPCSTR window_name) {
    // The Win32 calls are the host's code, whatever they do for the module.
    deckhost::HostServiceScope host_code;
    if (parent != nullptr) {
        return nullptr;
    }
    auto& shim = registry();
    std::lock_guard<std::mutex> lock(shim.mutex);
    auto it = shim.windows.begin();
    if (child_after != nullptr) {
        while (it != shim.windows.end() && it->id != reinterpret_cast<uintptr_t>(child_after)) {
            ++it;
        }
        if (it == shim.windows.end()) {
            return nullptr;
        }
        ++it;
    }
    for (; it != shim.windows.end(); ++it) {
        if (deckhost::window_shim::class_matches(*it, class_name) &&
            deckhost::window_shim::title_matches(*it, window_name)) {
            return reinterpret_cast<HWND>(it->id);
        }
    }
    return nullptr;
}

// The handler runs without the registry locked, so that it may itself open
// or close windows. A window that does not exist answers 0.
extern "C" LRESULT WINAPI SendMessageA(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    // The Win32 calls are the host's code, whatever they do for the module.
    deckhost::HostServiceScope host_code;
    std::shared_ptr<const deckhost::window_shim::MessageHandler> handler;
    {
        auto& shim = registry();
        std::lock_guard<std::mutex> lock(shim.mutex);
        for (const Window& entry : shim.windows) {
            if (entry.id == reinterpret_cast<uintptr_t>(window)) {
                handler = entry.handler;
                break;
            }
        }
    }
    return handler && *handler ? (*handler)(message, wparam, lparam) : 0;
}

// Returns the window's thread id, 0 for no window, and stores the owning
// process id when asked.
extern "C" DWORD WINAPI GetWindowThreadProcessId(HWND window, LPDWORD process_id) {
    // The Win32 calls are the host's code, whatever they do for the module.
    deckhost::HostServiceScope host_code;
    auto& shim = registry();
    std::lock_guard<std::mutex> lock(shim.mutex);
    for (const Window& entry : shim.windows) {
        if (entry.id == reinterpret_cast<uintptr_t>(window)) {
            if (process_id != nullptr) {
                *process_id = entry.owner_process_id;
            }
            return deckhost::window_shim::kWindowThreadId;
        }
    }
    return 0;
}

extern "C" DWORD WINAPI GetCurrentProcessId(void) {
    // The Win32 calls are the host's code, whatever they do for the module.
    deckhost::HostServiceScope host_code;
    return deckhost::window_shim::current_process_id();
}
