// The foreign window on Linux: a window of the shim's registry whose owner
// is a process id other than this one.
#include "deckhost/platform/foreign_window.h"

#include <utility>

#include "deckhost/platform/posix/window_shim.h"

namespace deckhost {

struct ForeignWindow::Impl {
    HWND window = nullptr;
};

ForeignWindow::ForeignWindow(const char* class_name, MessageObserver observer)
    : impl_(std::make_unique<Impl>()) {
    impl_->window = window_shim::register_window(
        class_name, window_shim::other_process_id(),
        [observer = std::move(observer)](UINT message, WPARAM, LPARAM) -> LRESULT {
            observer(message);
            return 0;
        });
}

ForeignWindow::~ForeignWindow() {
    window_shim::unregister_window(impl_->window);
}

// The shim's window needs no other process.
std::optional<int> run_foreign_window_owner(int, char**) {
    return std::nullopt;
}

}  // namespace deckhost
