// Waiting for the live channel's next publication in a test, as the
// server's loop does: by asking for the latest each turn.
#pragma once

#include <chrono>
#include <cstdint>
#include <thread>

#include "deckhost/live/live_channel.h"

// The first publication newer than `serial`, or the latest once the channel
// has ended or `timeout` has passed.
inline deckhost::Publication newer_than(const deckhost::LiveChannel& channel, uint64_t serial,
                                        std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    deckhost::Publication got = channel.latest();
    while (got.serial <= serial && !channel.ended() &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        got = channel.latest();
    }
    return got;
}
