// The timeline's verbs: one table row per verb, holding its key, whether it
// is an action or an expectation, the keys that may go with it and its
// parser. A step is an object with a "frame", an
// optional "note" and exactly one verb.
#pragma once

#include <string>
#include <vector>

#include "deckhost/drive/step.h"
#include "deckhost/drive/step_reader.h"

namespace deckhost {

// The frames a scenario may run, and so the last frame a step may name: at
// 18 frames a second, more than fifteen hours of flight. A run keeps no
// history frame by frame but its trace and frame record, which this bounds.
constexpr uint64_t MAX_FRAMES = 1'000'000;

Step read_step(const StepReader& reader, const Json& value, const std::string& where);

// The fault kinds by the names a "fault" step gives them.
const Choices<FaultKind>& fault_kinds();

// The keys that go with a fault of that kind, besides "fault" (the verb's
// row lists them all).
std::vector<std::string> fault_keys(FaultKind kind);

// The verb of a step (an object): the first of the table's keys it holds,
// or null.
const char* step_verb(const Json& step);

// Whether `key` is the verb of an action (not of an expectation): what a
// live session takes.
bool is_action_verb(const std::string& key);

// The verbs of actions, in the table's order: "phase", "set", ...
std::vector<std::string> action_verbs();

// Every verb, for messages: "phase, set, tanks, ... or writes".
std::string known_verbs();

}  // namespace deckhost
