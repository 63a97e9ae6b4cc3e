// The HTTP side of a live session: the page, the actions and controls, the
// state and its stream, on 127.0.0.1 only. Its threads touch nothing but the
// channel. docs/live.md describes what it answers.
#pragma once

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "deckhost/live/live_channel.h"

namespace deckhost {

class LiveServer {
  public:
    // `module_gauges`: what "place" and "remove" may name.
    LiveServer(LiveChannel& channel, std::vector<std::string> module_gauges);
    ~LiveServer();
    LiveServer(const LiveServer&) = delete;
    LiveServer& operator=(const LiveServer&) = delete;

    // Takes the port on 127.0.0.1 (0: a free one) and returns it. Throws
    // std::runtime_error when it cannot be had.
    int bind(int port);
    // Serves on a thread of its own until stop().
    void start();
    // Ends the streams and stops serving.
    void stop();

    std::string address() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace deckhost
