// The timeline's verbs: one table row per verb, holding its key, the keys
// that may go with it and its parser. A step is an object with a "frame", an
// optional "note" and exactly one verb.
#pragma once

#include <string>

#include "deckhost/drive/scenario_reader.h"
#include "deckhost/drive/step.h"

namespace deckhost {

// The frames a scenario may run, and so the last frame a step may name: at
// 18 frames a second, more than fifteen hours of flight. A run keeps no
// history frame by frame but its trace and frame record, which this bounds.
constexpr uint64_t MAX_FRAMES = 1'000'000;

Step read_step(const ScenarioReader& reader, const Json& value, const std::string& where);

// The fault kinds by the names a "fault" step gives them.
const Choices<FaultKind>& fault_kinds();

// Whether `key` is a verb of the timeline, action or expectation.
bool is_step_verb(const std::string& key);

// Every verb, for messages: "phase, set, tanks, ... or writes".
std::string known_verbs();

}  // namespace deckhost
