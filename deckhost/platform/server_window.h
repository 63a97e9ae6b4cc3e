// The offset server's window, the one place where deckhost's offset server
// meets the platform: a window of the shim's registry on Linux
// (posix/server_window.cpp), a real USER32 window on Windows
// (win/server_window.cpp). Either way it is a top-level window of the
// server's class, owned by this process, whose exchange messages go to the
// server.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace deckhost {

class ServerWindow {
  public:
    // Receives the exchange message's arguments: the block's address and the
    // length of its records; returns the answer.
    using ExchangeHandler = std::function<int32_t(uint8_t* block, uint32_t record_bytes)>;

    ServerWindow(const char* class_name, uint32_t message, ExchangeHandler handler);
    ~ServerWindow();
    ServerWindow(const ServerWindow&) = delete;
    ServerWindow& operator=(const ServerWindow&) = delete;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace deckhost
