// The HTTP side of a live session: the page, the actions and controls, the
// state and its stream, on 127.0.0.1 only. One thread serves every
// connection without ever waiting on one: requests are read whole, within
// limits of size and time, before they are answered, and answers and streams
// are written as fast as each client reads, a piece of at most 64 KiB per
// connection and turn of its loop. Its thread touches nothing but the
// channel. docs/live.md describes what it answers and its limits.
//
// Its parts: the sockets (platform/socket.h), the framing of requests and
// answers (http_framing.h), the routes and origin policy (live_routes.h),
// and here the loop that holds the connections.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "deckhost/live/http_framing.h"
#include "deckhost/live/live_channel.h"

namespace deckhost {

// What one client may cost the server.
struct ServerLimits {
    // The request line, the line and headers, and a body (whatever its
    // encoding).
    RequestLimits request;
    // From its first byte to its last, a request takes no longer than this.
    std::chrono::milliseconds request_time{2000};
    // An answer not taken by its client in this time is dropped with its
    // connection; a stream reader that takes nothing for this long is dropped.
    std::chrono::milliseconds answer_time{5000};
    std::chrono::milliseconds stream_stall{10000};
    // Connections open at once (the oldest unfinished request gives way to a
    // new connection), and streams among them.
    size_t max_connections = 256;
    size_t max_streams = 64;
};

class LiveServer {
  public:
    // `module_gauges`: what "place" and "remove" may name.
    LiveServer(LiveChannel& channel, std::vector<std::string> module_gauges,
               ServerLimits limits = {});
    ~LiveServer();
    LiveServer(const LiveServer&) = delete;
    LiveServer& operator=(const LiveServer&) = delete;

    // Takes the port on 127.0.0.1 (0: a free one) and returns it. Throws
    // std::runtime_error when it cannot be had.
    int bind(int port);
    // Serves on a thread of its own until stop().
    void start();
    // Stops serving at once: every connection is closed, streams included.
    void stop();

    std::string address() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace deckhost
