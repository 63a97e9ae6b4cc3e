// Where a live session's HTTP thread and its frame thread meet, and the only
// place: the HTTP thread queues actions and controls and reads what the frame
// thread last published; the frame thread takes what is queued between
// frames and publishes each frame's state, the event log, the strip chart's
// rows and the recording's steps. Nothing here calls the module.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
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

// One row of the strip chart, its columns as chart_columns() names them
// (page_state.h): frame, time, the first tank of each kind in percent,
// attitude, acceleration, speed.
using ChartRow = std::vector<double>;

// A frame's state as published: its serial number (one more at each
// publication) and its JSON text.
struct Publication {
    uint64_t serial = 0;
    std::shared_ptr<const std::string> state;
};

// The recording as the frame thread last left it: the frame it reaches, the
// steps recorded up to it, and the expectations that hold there.
struct RecordingEnd {
    uint64_t frame = 0;
    size_t steps = 0;
    std::shared_ptr<const std::vector<Json>> expectations;
};

class LiveChannel {
  public:
    // Frames of the strip chart kept: its last 60 s at the session's rate.
    explicit LiveChannel(size_t chart_rows) : chart_rows_(chart_rows) {}

    // HTTP side. Each returns at once.

    // Queues an action for the next frame run; the number of actions queued
    // so far, this one included. Refused once "end" has been queued.
    std::optional<uint64_t> queue_action(ActionRequest action);
    // Refused once "end" has been queued.
    bool queue_control(const Control& control);
    // The recording so far, as of the last publication, or as the session
    // ended. Made here, from what the frame thread has handed over, never by
    // the frame thread; the same text until something changes. Empty before
    // the session has opened its recording.
    std::shared_ptr<const std::string> recording();
    // What the recording is made of at this moment, for making its text in
    // pieces: the text itself once the session has ended, or its setup,
    // frame, expectations and the number of its steps; empty before the
    // session has opened its recording. Its steps are read with
    // recording_step_texts(), which never changes those already recorded.
    struct RecordingParts {
        std::shared_ptr<const std::string> final_text;
        Json setup;
        RecordingEnd end;
    };
    std::optional<RecordingParts> recording_parts() const;
    // The same steps' texts as the recording's timeline holds them
    // (indented_entry(), recorder.h), each made once, on the HTTP side, and
    // kept: a recording asked for again, or by many clients, is copied from
    // them instead of made again.
    std::vector<std::shared_ptr<const std::string>> recording_step_texts(size_t from,
                                                                         size_t most) const;
    // The latest publication. No stream waits for the next: the server's
    // loop asks for it each turn.
    Publication latest() const;
    // The event log's entries from `index` on, at most `most` of them; the
    // log's whole length to `*total`.
    std::vector<LogEntry> log_since(uint64_t index, uint64_t* total, size_t most = SIZE_MAX) const;
    uint64_t log_size() const;
    std::vector<ChartRow> chart() const;
    bool ended() const;

    // Frame thread side.

    struct Queued {
        std::vector<ActionRequest> actions;
        std::vector<Control> controls;
    };
    // What has been queued since the last call, taken off the queue.
    Queued take();
    // Refuses everything queued from now on, and hands over what was queued
    // before: the session's last take.
    Queued close();
    // Waits until something is queued or `deadline` passes.
    void wait_until(std::chrono::steady_clock::time_point deadline);
    // The recording's setup (the scenario's keys), then each step recorded.
    void open_recording(Json setup);
    void record(std::shared_ptr<const Json> step);
    void publish(std::string state, RecordingEnd end);
    void add_log(const std::vector<LogEntry>& entries);
    void add_chart_row(const ChartRow& row);
    // Refuses everything from now on; wakes the frame thread if it waits.
    void end(std::string recording);

  private:
    mutable std::mutex mutex_;
    mutable std::condition_variable queued_;  // the frame thread waits on it
    std::vector<ActionRequest> actions_;
    std::vector<Control> controls_;
    uint64_t actions_queued_ = 0;
    bool closed_ = false;  // "end" queued, or the session closed its queue
    Publication latest_;
    std::vector<LogEntry> log_;
    std::deque<ChartRow> chart_;
    size_t chart_rows_;
    bool ended_ = false;

    // The recording's parts, guarded apart so that making its text holds up
    // neither the frame thread nor the other requests.
    mutable std::mutex recording_mutex_;
    std::optional<Json> setup_;
    std::vector<std::shared_ptr<const Json>> steps_;
    mutable std::vector<std::shared_ptr<const std::string>> step_texts_;  // made as asked for
    RecordingEnd recording_end_;
    std::shared_ptr<const std::string> final_recording_;
    // The last text made, and what it was made from.
    std::shared_ptr<const std::string> made_;
    uint64_t made_frame_ = 0;
    size_t made_steps_ = 0;
    std::shared_ptr<const std::vector<Json>> made_expectations_;
};

// The recording's text as LiveChannel::RecordingParts say it stands, made a
// part at a time (its head, its steps a few at a time, the expectations,
// its end), so that it is never made whole where it is sent: GET
// /api/recording sends the parts as they are made, recording() puts them
// together. The same text as recording_scenario(...).dump(2) and a newline.
class RecordingWriter {
  public:
    RecordingWriter(const LiveChannel& channel, LiveChannel::RecordingParts parts)
        : channel_(channel), parts_(std::move(parts)) {}
    // Appends the next part, and goes on with the steps until `out` holds
    // `enough`; false once the text is whole.
    bool next(std::string& out, size_t enough);

  private:
    const LiveChannel& channel_;
    LiveChannel::RecordingParts parts_;
    bool started_ = false;
    size_t step_ = 0;
    size_t expectation_ = 0;
    size_t entries_ = 0;
};

}  // namespace deckhost
