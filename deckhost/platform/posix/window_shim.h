// The window shim: on Linux, deckhost's own small stand-in for the part of
// the Win32 window manager the module uses. A registry of windows, each with
// a class name, an owning process and a message handler, behind the C
// functions FindWindowExA, SendMessageA, GetWindowThreadProcessId and
// GetCurrentProcessId. Every program that loads the module links the shim
// (the deckhost_window_shim object library) and exports those functions.
//
// Windows are listed in the order they were registered; handles are never
// reused, so a handle kept after its window has gone stays invalid.
#pragma once

#include <functional>
#include <string>
#include <utility>

#include "module/win32/win32_api.h"

namespace deckhost::window_shim {

using MessageHandler = std::function<LRESULT(UINT message, WPARAM wparam, LPARAM lparam)>;

// Registers a top-level window and returns its handle.
HWND register_window(const std::string& class_name, DWORD owner_process_id, MessageHandler handler,
                     const std::string& title = {});
// Removes a window; false if it was not registered.
bool unregister_window(HWND window);

DWORD current_process_id();
// A process id that is not this process's, for windows of "other programs".
DWORD other_process_id();

// A registered window for as long as the object lives.
class ScopedWindow {
  public:
    ScopedWindow(const std::string& class_name, DWORD owner_process_id, MessageHandler handler,
                 const std::string& title = {})
        : window_(register_window(class_name, owner_process_id, std::move(handler), title)) {}
    ~ScopedWindow() { unregister_window(window_); }
    ScopedWindow(const ScopedWindow&) = delete;
    ScopedWindow& operator=(const ScopedWindow&) = delete;

    HWND handle() const { return window_; }

  private:
    HWND window_;
};

}  // namespace deckhost::window_shim
