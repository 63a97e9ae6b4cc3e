// The table of step kinds: one row per verb (the key that names a step's
// kind), saying whether it is an action, a phase or an expectation, which
// keys go with it, what each holds and means, which are required, and how
// it is read. A step is an object with a "frame", an optional "note" and
// exactly one verb. The reader below, the live page's list of actions, the
// JSON Schema of a scenario file (scenario/scenario_schema.h) and the fuzz
// dictionary's check all come from this table, and docs/scenarios.md's
// tables are held to it by a test.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "deckhost/drive/step.h"
#include "deckhost/drive/step_reader.h"

namespace deckhost {

// The frames a scenario may run, and so the last frame a step may name: at
// 18 frames a second, more than fifteen hours of flight. A run keeps no
// history frame by frame but its trace and frame record, which this bounds.
constexpr uint64_t MAX_FRAMES = 1'000'000;

// What a step is: taken at the start of its frame, the start of a phase
// (taken like an action, told by the report), or checked at its end. Said
// by the type the verb's reader makes (step.h's variants).
enum class StepRole { action, phase, expectation };

// What the value of a key holds, as the reader takes it and the schema
// describes it.
enum class ValueType {
    frame,           // a whole number from 0 to MAX_FRAMES
    whole,           // a whole number from 0 to `high`
    integer,         // a whole number from `low` to `high`
    number,          // a number (a JSON number, true or false, or "0x..." in hex)
    text,            // any string
    name,            // a string that is not blank
    reference,       // a reference: L:, A:, offset:, module_var:, aircraft:, tank:
    script,          // a gauge script
    gauge,           // a gauge's name
    event,           // an event: a number, "0x..." or a name
    event_value,     // an event's value: a signed or unsigned 32-bit number
    events,          // one event or a list, each an event or {"event", "value"}
    tanks,           // tank levels by kind
    server,          // the offset server's settings
    exchanges,       // a list of exchanges as text ("read 0x1254, write 0x125C")
    fault_kind,      // one of fault_kinds()
    record_field,    // one of the offset server's record fields
    sender,          // "module", "scenario" or "any"
    event_delivery,  // "immediate" or "deferred"
    gauges,          // a list of gauge names
    initial,         // references to values, and "tanks"
    timeline,        // a list of steps
    references,      // a list of references
};

struct StepKey {
    const char* name;
    ValueType type;
    bool required;
    const char* description;  // one line, in the docs' words
    double low = 0.0;         // whole and integer: the range; events: the fewest
    double high = 0.0;
};

struct StepInput;

struct StepKind {
    const char* verb;
    StepRole role;
    const char* description;    // one line, in the docs' words
    std::vector<StepKey> keys;  // the verb's own first, then those that go with it
    StepAction (*read)(const StepInput&);
};

// Every kind, in the order a step's keys are searched for its verb.
const std::vector<StepKind>& step_kinds();
// The keys every step has besides its verb's: "frame" and "note".
const std::vector<StepKey>& common_step_keys();
// Every key a step may have, each once: the common keys, then the verbs'
// and their keys' in the table's order.
const std::vector<std::string>& all_step_keys();

// A kind of fault, the keys that go with it besides "fault" (the fault
// row's keys hold them all) and those it requires.
struct FaultKindRow {
    const char* name;
    FaultKind kind;
    const char* description;
    std::vector<const char*> keys;
    std::vector<const char*> required;
};
const std::vector<FaultKindRow>& fault_kind_rows();

Step read_step(const StepReader& reader, const Json& value, const std::string& where);

// The fault kinds by the names a "fault" step gives them.
const Choices<FaultKind>& fault_kinds();

// The senders an expectation of events names in "from"; "any" is empty.
const Choices<std::optional<EventSender>>& expected_senders();

// The keys that go with a fault of that kind, besides "fault".
std::vector<std::string> fault_keys(FaultKind kind);

// The verb of a step (an object): the first of the table's verbs it holds,
// or null.
const char* step_verb(const Json& step);

// Whether `key` is the verb of an action or a phase (not of an expectation):
// what a live session takes.
bool is_action_verb(const std::string& key);

// The verbs of actions and phases, in the table's order: "phase", "set", ...
std::vector<std::string> action_verbs();

// Every verb, for messages: "phase, set, tanks, ... or writes".
std::string known_verbs();

}  // namespace deckhost
