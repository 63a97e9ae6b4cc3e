// The foreign window on Windows: a window of another process needs a
// second program to own it, which deckhost does not start yet.
#include <stdexcept>

#include "deckhost/platform/foreign_window.h"

namespace deckhost {

struct ForeignWindow::Impl {};

ForeignWindow::ForeignWindow(const char*, MessageObserver) {
    throw std::runtime_error(
        "a server window of another program is not available in the Windows build");
}

ForeignWindow::~ForeignWindow() = default;

}  // namespace deckhost
