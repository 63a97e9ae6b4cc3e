// Where a live session's HTTP threads and its frame thread meet, and the
// only place: the HTTP threads queue actions, controls and requests and read
// what the frame thread last published; the frame thread takes what is
// queued between frames and publishes each frame's state, the event log and
// the strip chart's rows. Nothing here calls the module.
#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "deckhost/drive/json_reader.h"
#include "deckhost/live/action_request.h"

namespace deckhost {

// One event of the session's log, as the page lists it.
struct LogEntry {
    uint64_t frame;
    uint32_t id;
    uint32_t value;
    bool by_module;
};

// One row of the strip chart: frame, time, the first tank of MAIN, CENTRE,
// AUX, TIP and EXT in percent, attitude, acceleration, speed.
using ChartRow = std::array<double, 10>;

// A frame's state as published: its serial number (one more at each
// publication) and its JSON text.
struct Publication {
    uint64_t serial = 0;
    std::shared_ptr<const std::string> state;
};

class LiveChannel {
  public:
    // Frames of the strip chart kept: its last 60 s at the session's rate.
    explicit LiveChannel(size_t chart_rows) : chart_rows_(chart_rows) {}

    // HTTP side. Each returns at once.

    // Queues an action for the next frame run; the number of actions taken
    // so far, this one included. Refused once the session has ended.
    std::optional<uint64_t> queue_action(ActionRequest action);
    bool queue_control(const Control& control);
    // Runs `request` on the frame thread between two frames and returns its
    // answer; empty if the session ends first or does not answer in time.
    std::optional<std::string> ask(std::function<std::string()> request,
                                   std::chrono::milliseconds patience);
    // The recording so far, made on the frame thread between two frames, or
    // as the session ended; empty if it cannot be had within `patience`.
    std::optional<std::string> recording(std::chrono::milliseconds patience);
    Publication latest() const;
    // Waits until a publication newer than `serial`, the end, or `timeout`.
    Publication wait_newer(uint64_t serial, std::chrono::milliseconds timeout) const;
    std::vector<LogEntry> log_since(uint64_t index, uint64_t* total) const;
    uint64_t log_size() const;
    std::vector<ChartRow> chart() const;
    bool ended() const;
    // The recording as the session ended, once it has.
    std::optional<std::string> final_recording() const;

    // Frame thread side.

    struct Queued {
        std::vector<ActionRequest> actions;
        std::vector<Control> controls;
        std::vector<std::function<void()>> requests;
    };
    // What has been queued since the last call, taken off the queue.
    Queued take();
    // Waits until something is queued or `deadline` passes.
    void wait_until(std::chrono::steady_clock::time_point deadline);
    // What recording() asks the frame thread for.
    void serve_recording(std::function<std::string()> source);
    void publish(std::string state);
    void add_log(const std::vector<LogEntry>& entries);
    void add_chart_row(const ChartRow& row);
    // Refuses everything queued from now on; wakes every waiter.
    void end(std::string recording);

  private:
    mutable std::mutex mutex_;
    mutable std::condition_variable queued_;     // the frame thread waits on it
    mutable std::condition_variable published_;  // the streams wait on it
    std::vector<ActionRequest> actions_;
    std::vector<Control> controls_;
    std::vector<std::function<void()>> requests_;
    uint64_t actions_taken_ = 0;
    Publication latest_;
    std::vector<LogEntry> log_;
    std::deque<ChartRow> chart_;
    size_t chart_rows_;
    std::function<std::string()> recording_source_;
    bool ended_ = false;
    std::optional<std::string> final_recording_;
};

}  // namespace deckhost
