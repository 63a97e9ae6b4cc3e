// The offset server's window on Linux: a window of the shim's registry,
// owned by this process.
#include "deckhost/platform/server_window.h"

#include "deckhost/platform/posix/window_shim.h"

namespace deckhost {

struct ServerWindow::Impl {
    HWND window = nullptr;
};

ServerWindow::ServerWindow(const char* class_name, uint32_t message, ExchangeHandler handler)
    : impl_(std::make_unique<Impl>()) {
    impl_->window = window_shim::register_window(
        class_name, window_shim::current_process_id(),
        [message, handler = std::move(handler)](UINT received, WPARAM wparam,
                                                LPARAM lparam) -> LRESULT {
            if (received != message || lparam == 0) {
                return 0;
            }
            return handler(reinterpret_cast<uint8_t*>(lparam), static_cast<uint32_t>(wparam));
        });
}

ServerWindow::~ServerWindow() {
    window_shim::unregister_window(impl_->window);
}

}  // namespace deckhost
