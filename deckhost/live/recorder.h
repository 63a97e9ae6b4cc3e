// The recording of a live session: every action taken, with the frame it was
// taken in, kept so that it can be saved as a scenario that replays the
// session exactly. An action's place in the saved timeline is fixed when it
// is taken (the expectations come after every action), so the faults it sets
// are labelled in the live frame record as the replay will label them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "deckhost/drive/json_reader.h"

namespace deckhost {

class Session;

class Recorder {
  public:
    // `setup`: the scenario's keys that set the session up, as written:
    // name, description, event_delivery, frame_rate, offset_server, gauges,
    // initial.
    explicit Recorder(Json setup) : setup_(std::move(setup)) {}

    // The label of the next action recorded: its place in the timeline.
    std::string next_label() const { return "/timeline/" + std::to_string(steps_.size()); }
    // Records an action taken in `frame`: the step as sent, without frame.
    // Returns the step as the timeline holds it.
    std::shared_ptr<const Json> record(uint64_t frame, const Json& action);
    size_t size() const { return steps_.size(); }

    // The scenario of the session up to `last_frame`, with `expectations`
    // (steps without frame) checked at that frame.
    Json scenario(uint64_t last_frame, const std::vector<Json>& expectations) const;

    const Json& setup() const { return setup_; }

  private:
    Json setup_;
    std::vector<std::shared_ptr<const Json>> steps_;
};

// The scenario of a session set up by `setup`, with its `steps` (timeline
// steps with their frames), up to `last_frame`, with `expectations` (steps
// without frame) checked at that frame.
Json recording_scenario(const Json& setup, const std::vector<std::shared_ptr<const Json>>& steps,
                        uint64_t last_frame, const std::vector<Json>& expectations);

// The text of recording_scenario(...).dump(2) plus a newline, made in
// pieces so that a long recording is never made whole: `head` (everything
// before the timeline's entries), each entry by timeline_entry_text() in
// order, then recording_tail().
std::string recording_head(const Json& setup, uint64_t last_frame);
std::string timeline_entry_text(const Json& step, bool first);
std::string recording_tail(bool empty_timeline);
// An entry's text without what comes before it, and what does: made apart,
// the entry's text can be kept and used again.
std::string indented_entry(const Json& step);
const char* entry_prefix(bool first);

// What holds at the end of the session's current frame, as expectations: the
// level of every tank, the attitude, speed and distance, every cockpit
// variable, and the events the module sent in the frame.
std::vector<Json> end_expectations(const Session& session);

}  // namespace deckhost
