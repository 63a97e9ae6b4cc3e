// The offset server's window on Windows: a real, hidden top-level window of
// the server's class, so that the module finds it with USER32 exactly as it
// finds the simulator's server. SendMessageA from the same thread calls the
// window procedure directly. Like every window deckhost opens, it goes last in
// the search.
#include <windows.h>

#include <stdexcept>
#include <string>

#include "deckhost/platform/server_window.h"
#include "deckhost/platform/win/system_message.h"

namespace deckhost {

struct ServerWindow::Impl {
    std::string class_name;
    uint32_t message = 0;
    ExchangeHandler handler;
    ATOM atom = 0;
    HWND window = nullptr;

    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
        auto* self = reinterpret_cast<Impl*>(GetWindowLongPtrA(window, GWLP_USERDATA));
        if (self != nullptr && message == self->message) {
            if (lparam == 0) {
                return 0;
            }
            return self->handler(reinterpret_cast<uint8_t*>(lparam), static_cast<uint32_t>(wparam));
        }
        return DefWindowProcA(window, message, wparam, lparam);
    }
};

ServerWindow::ServerWindow(const char* class_name, uint32_t message, ExchangeHandler handler)
    : impl_(std::make_unique<Impl>()) {
    impl_->class_name = class_name;
    impl_->message = message;
    impl_->handler = std::move(handler);
    HINSTANCE instance = GetModuleHandleA(nullptr);
    WNDCLASSEXA window_class = {};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = &Impl::procedure;
    window_class.hInstance = instance;
    window_class.lpszClassName = impl_->class_name.c_str();
    impl_->atom = RegisterClassExA(&window_class);
    if (impl_->atom == 0) {
        throw std::runtime_error("cannot register the offset server's window class: " +
                                 system_message(GetLastError()));
    }
    impl_->window = CreateWindowExA(0, impl_->class_name.c_str(), "", WS_OVERLAPPED, 0, 0, 0, 0,
                                    nullptr, nullptr, instance, nullptr);
    if (impl_->window == nullptr) {
        const DWORD error = GetLastError();
        UnregisterClassA(impl_->class_name.c_str(), instance);
        throw std::runtime_error("cannot create the offset server's window: " +
                                 system_message(error));
    }
    SetWindowLongPtrA(impl_->window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(impl_.get()));
    // USER32 puts a new window first in the search; last, as with the window
    // shim, windows are found in the order they appeared.
    SetWindowPos(impl_->window, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

ServerWindow::~ServerWindow() {
    DestroyWindow(impl_->window);
    UnregisterClassA(impl_->class_name.c_str(), GetModuleHandleA(nullptr));
}

}  // namespace deckhost
