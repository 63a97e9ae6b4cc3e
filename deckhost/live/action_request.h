// An action as a live session's page or a script sends it: a timeline step
// without its frame, in JSON. It is read by the scenario's own table of
// verbs, so that a step in a file and an action sent live are one thing.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "deckhost/drive/json_reader.h"
#include "deckhost/drive/step.h"

namespace deckhost {

// A request refused, with one line naming the field and what is wrong.
class ActionRefused : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

struct ActionRequest {
    Step step;
    Json json;  // the step as sent, to be written to the recording with its frame
};

// The timeline step of an action (or expectation) taken in `frame`: its
// "frame" first, then its keys as sent.
Json step_in_frame(uint64_t frame, const Json& action);

// Reads one action. `module_gauges`: the gauges the module has, which
// "place" and "remove" must name. Throws ActionRefused.
ActionRequest read_action(const std::string& body, const std::vector<std::string>& module_gauges);

// A time control: {"control": "pause" | "resume" | "step" | "end"} or
// {"control": "speed", "speed": "x1" | "x4" | "x16" | "max"}.
enum class ControlKind { pause, resume, step, speed, end };
struct Control {
    ControlKind kind = ControlKind::pause;
    unsigned speed = 1;  // frames run per frame time; 0: as fast as it goes
};
// Throws ActionRefused.
Control read_control(const std::string& body);

// "x1", "x4", "x16" or "max".
std::string speed_name(unsigned speed);

}  // namespace deckhost
