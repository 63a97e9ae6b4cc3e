// A window of the offset server's class that belongs to another program:
// what a second simulator, or any program that happens to use the class,
// shows the module. The module must pass it over, since a block's address
// means nothing in another process. Like ServerWindow it has one
// implementation per platform.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace deckhost {

class ForeignWindow {
  public:
    // Called with every message the window receives; the window answers 0,
    // as a program answers a message it does not know.
    using MessageObserver = std::function<void(uint32_t message)>;

    // Throws std::runtime_error where the platform cannot show such a
    // window.
    ForeignWindow(const char* class_name, MessageObserver observer);
    ~ForeignWindow();
    ForeignWindow(const ForeignWindow&) = delete;
    ForeignWindow& operator=(const ForeignWindow&) = delete;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace deckhost
