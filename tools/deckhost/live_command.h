// deckhost live: the module run in real time, its cockpit served as a page.
#pragma once

#include <cstdint>
#include <string>

namespace deckhost_tool {

struct LiveArguments {
    std::string scenario;  // optional: its gauges and initial state
    int port = 8018;
    std::string module;
    std::string events;
    bool paused = false;
    std::string record;
    std::string trace_dir;
    // End the session by itself after this many frames (0: never), as
    // "end" does: the recording written, the summary printed.
    uint64_t frames = 0;
};

// Runs the session until it ends; the exit status (see docs/live.md).
int run_live(const LiveArguments& args);

}  // namespace deckhost_tool
