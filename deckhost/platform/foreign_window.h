// A window of the offset server's class that belongs to another program:
// what a second simulator, or any program that happens to use the class,
// shows the module. The module must pass it over, since a block's address
// means nothing in another process. Like ServerWindow it has one
// implementation per platform: on Linux a window of the window shim with
// another owner, on Windows a real window of a second deckhost process.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace deckhost {

class ForeignWindow {
  public:
    // Called with every message sent to the window by this program (on
    // Windows, every one of the window-private ranges, from WM_USER on); the
    // window answers 0, as a program answers a message it does not know.
    using MessageObserver = std::function<void(uint32_t message)>;

    // Throws std::runtime_error, saying why, when the window cannot be
    // shown.
    ForeignWindow(const char* class_name, MessageObserver observer);
    ~ForeignWindow();
    ForeignWindow(const ForeignWindow&) = delete;
    ForeignWindow& operator=(const ForeignWindow&) = delete;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Where the window must belong to another process, that process is this
// program again, started in a hidden mode in which it only owns the window.
// main() calls this first: it returns the exit status when `argv` asks for
// that mode, and nothing otherwise.
std::optional<int> run_foreign_window_owner(int argc, char** argv);

}  // namespace deckhost
