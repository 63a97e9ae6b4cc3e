// The table of timeline verbs and their parsers.
#include "deckhost/drive/step_verbs.h"

#include <algorithm>
#include <vector>

#include "deckhost/drive/exchange_text.h"
#include "deckhost/script/gauge_script.h"
#include "deckhost/text/text.h"

namespace deckhost {

namespace {

// What a verb's parser is given: the step, its place, and the verb's key.
struct StepInput {
    // These refer to read_step's arguments and are not copies, so an input must not outlive the
    // call it is made for.
    const StepReader& reader;
    const Json& step;
    const std::string& where;
    const char* verb;

    // The verb has to be a key of the step; read_step makes sure of it by passing the key
    // step_verb found there.
    const Json& body() const { return step[verb]; }
    std::string body_place() const { return JsonReader::child(where, verb); }
    std::string place(const char* key) const { return JsonReader::child(where, key); }
    bool has(const char* key) const { return step.contains(key); }
    const Json& required(const char* key) const { return reader.required(step, where, key); }
};

// A missing value is reported before a bad reference, as it is fetched first. The reference is
// parsed before the number is read, since the number is checked against its type.
StepAction read_set(const StepInput& in) {
    const Json& value = in.required("value");
    return SetValues{{in.reader.assignment(in.reader.reference(in.body(), in.body_place()), value,
                                           in.place("value"))}};
}

StepAction read_tanks(const StepInput& in) {
    return SetValues{in.reader.tanks(in.body(), in.body_place()), true};
}

// Without a "value" the event carries 0, the default of SendEvent. A numeric id has no text of its
// own, so its label comes from event_label.
StepAction read_send_event(const StepInput& in) {
    SendEvent send;
    send.id = in.reader.event(in.body(), in.body_place());
    send.label = in.body().is_string() ? in.body().get<std::string>() : event_label(send.id);
    if (in.has("value")) {
        send.value = in.reader.event_value(in.step["value"], in.place("value"));
    }
    return send;
}

// The compiled script is thrown away: compiling just checks the text, so that a script error is
// reported at its place while the step is read. The step keeps the text.
StepAction read_script(const StepInput& in) {
    RunScript script{in.reader.string(in.body(), in.body_place())};
    try {
        GaugeScript::compile(script.text);
    } catch (const ScriptError& error) {
        in.reader.fail(in.body_place(), error.what());
    }
    return script;
}

StepAction read_place(const StepInput& in) {
    return PlaceGauge{in.reader.string(in.body(), in.body_place())};
}

StepAction read_remove(const StepInput& in) {
    return RemoveGauge{in.reader.string(in.body(), in.body_place())};
}

const Choices<FaultKind> kFaults{"fault",
                                 {{"window_gone", FaultKind::window_gone},
                                  {"window_back", FaultKind::window_back},
                                  {"failed_exchanges", FaultKind::failed_exchanges},
                                  {"damaged_record", FaultKind::damaged_record},
                                  {"foreign_window", FaultKind::foreign_window},
                                  {"failing_script", FaultKind::failing_script},
                                  {"none", FaultKind::none}}};

// The most exchanges or scripts a fault can count, and the highest
// exchange of a frame it can aim at.
constexpr uint64_t kFaultCountMax = 1'000'000;

// The kind is read first, because it decides which other keys may follow. Optional keys that are
// absent keep the defaults of InjectFault.
StepAction read_fault(const StepInput& in) {
    const StepReader& r = in.reader;
    InjectFault fault;
    const std::string name = r.string(in.body(), in.body_place());
    fault.kind = r.choice(in.body(), in.body_place(), kFaults);
    const std::vector<std::string> allowed = fault_keys(fault.kind);
    // read_step has let through the companions of all faults together, so this narrows them to
    // those of this kind: a "window_gone" step with a "count" passes there and is refused here.
    for (auto it = in.step.begin(); it != in.step.end(); ++it) {
        const std::string& key = it.key();
        const bool own = key == "frame" || key == "note" || key == in.verb;
        if (!own && std::find(allowed.begin(), allowed.end(), key) == allowed.end()) {
            r.fail(in.place(key.c_str()),
                   "\"" + key + "\" does not go with the fault " + quote(name));
        }
    }
    if (in.has("answer")) {
        fault.answer = static_cast<int32_t>(
            r.integer(in.step["answer"], in.place("answer"), INT32_MIN, INT32_MAX));
        if (fault.answer == OFFSET_EXCHANGE_DONE) {
            r.fail(in.place("answer"), "1 is the answer of a good exchange, not a fault");
        }
    }
    if (in.has("count")) {
        fault.count = r.whole(in.step["count"], in.place("count"), kFaultCountMax);
        // Leaving "count" out and giving 0 are different: an empty count has its own meaning in
        // InjectFault, so 0 cannot stand for it.
        if (*fault.count == 0) {
            r.fail(in.place("count"), "a count of 0 is no fault: leave the step out");
        }
    }
    if (in.has("exchange")) {
        fault.exchange = r.whole(in.step["exchange"], in.place("exchange"), kFaultCountMax);
        if (*fault.exchange == 0) {
            r.fail(in.place("exchange"), "a frame's exchanges are numbered from 1");
        }
    }
    if (in.has("carrying")) {
        fault.carrying = static_cast<uint32_t>(
            r.whole(in.step["carrying"], in.place("carrying"), OffsetSpace::kSize - 1));
    }
    if (fault.kind == FaultKind::damaged_record) {
        const Json& field = in.required("field");
        const Json& value = in.required("value");
        if (in.has("record")) {
            fault.record =
                static_cast<uint32_t>(r.whole(in.step["record"], in.place("record"), 10000));
        }
        fault.field = r.choice(field, in.place("field"), record_field_names());
        fault.field_value = static_cast<uint32_t>(r.whole(value, in.place("value"), 0xFFFFFFFF));
    }
    if (fault.kind == FaultKind::failing_script) {
        fault.containing = r.string(in.required("containing"), in.place("containing"));
        if (fault.containing.empty()) {
            r.fail(in.place("containing"), "an empty text would fail every script: name one");
        }
    }
    return fault;
}

StepAction read_offset_server(const StepInput& in) {
    return ConfigureServer{in.reader.server(in.body(), in.body_place())};
}

StepAction read_phase(const StepInput& in) {
    StartPhase phase{in.reader.string(in.body(), in.body_place())};
    if (is_blank(phase.name)) {
        in.reader.fail(in.body_place(), "a phase needs a name");
    }
    return phase;
}

StepAction read_expect(const StepInput& in) {
    const StepReader& r = in.reader;
    ExpectValue expect;
    expect.reference = r.reference(in.body(), in.body_place());
    expect.expected = r.number(in.required("equals"), in.place("equals"));
    // A level set in whole percent reads back a fraction off (80 % is
    // 6710886, 79.99999523 %): tanks compare at the level scale's resolution.
    if (expect.reference.kind == ReferenceKind::tank) {
        // Truncation loses less than one unit, about 0.0000119 %, so a level set in percent stays
        // within it: 80 % reads back about 0.0000048 off. Other kinds keep a tolerance of 0.
        expect.tolerance = tank_level_unit_percent();
    }
    // A given tolerance replaces the tank default as well, so 0 asks for an exact match.
    if (in.has("tolerance")) {
        expect.tolerance = r.number(in.step["tolerance"], in.place("tolerance"));
        // Written as a negation so that a NaN, which compares false, is refused too.
        if (!(expect.tolerance >= 0.0)) {
            r.fail(in.place("tolerance"), "a tolerance cannot be negative");
        }
    }
    return expect;
}

const Choices<std::optional<EventSender>> kSenders{
    "sender",
    {{"module", EventSender::module}, {"scenario", EventSender::scenario}, {"any", std::nullopt}}};

// Shared by "sent" and "sent_only". With no "from" the sender is the module, so events of others
// have to be asked for with "scenario" or "any"; "any" empties the optional.
ExpectEvents read_events(const StepInput& in) {
    ExpectEvents expect;
    expect.events = in.reader.patterns(in.body(), in.body_place());
    expect.from = EventSender::module;
    if (in.has("from")) {
        expect.from = in.reader.choice(in.step["from"], in.place("from"), kSenders);
    }
    return expect;
}

// An empty list is refused because a check that all of no events were sent could not fail.
StepAction read_sent(const StepInput& in) {
    ExpectEvents expect = read_events(in);
    if (expect.events.empty()) {
        in.reader.fail(in.body_place(),
                       "an empty list expects nothing: use \"sent_only\": [] for no event");
    }
    return expect;
}

// An empty list is kept here, unlike in read_sent: with `only` set it says that the chosen sender
// sent nothing.
StepAction read_sent_only(const StepInput& in) {
    ExpectEvents expect = read_events(in);
    expect.only = true;
    return expect;
}

// parse_exchange throws without a place, so each text is parsed under its own try and a bad one is
// reported at its element. The exchanges keep the order of the array, which is part of what is
// expected.
StepAction read_carried(const StepInput& in) {
    ExpectCarried expect;
    in.reader.each_element(in.body(), in.body_place(),
                           [&](const Json& item, const std::string& at) {
                               const std::string text = in.reader.string(item, at);
                               try {
                                   expect.exchanges.push_back(parse_exchange(text));
                               } catch (const std::invalid_argument& error) {
                                   in.reader.fail(at, error.what());
                               }
                           });
    return expect;
}

// Serves three verbs and looks at all three keys whichever of them is the verb: {"reads": 2,
// "writes": 0} is found as "reads" and gives reads 2 and writes 0. The absent "exchanges" stays
// empty, which is not the same as 0.
StepAction read_exchanges(const StepInput& in) {
    ExpectExchanges expect;
    auto count = [&](const char* key, std::optional<uint64_t>& out) {
        if (in.has(key)) {
            out = in.reader.whole(in.step[key], in.place(key), UINT32_MAX);
        }
    };
    count("exchanges", expect.exchanges);
    count("reads", expect.reads);
    count("writes", expect.writes);
    return expect;
}

enum class VerbKind { action, expectation };

// A new verb needs its companions listed in its row, since read_step refuses other keys before it
// calls `read`. The parser still has to check the values and ask for the keys it requires.
struct Verb {
    const char* key;
    VerbKind kind;  // an action is taken at the start of its frame, live too
    std::vector<const char*> companions;
    StepAction (*read)(const StepInput&);
};

constexpr VerbKind kAction = VerbKind::action;
constexpr VerbKind kExpectation = VerbKind::expectation;

// In this order a step's keys are searched for its verb.
const Verb kVerbs[] = {
    {"phase", kAction, {}, read_phase},
    {"set", kAction, {"value"}, read_set},
    {"tanks", kAction, {}, read_tanks},
    {"send_event", kAction, {"value"}, read_send_event},
    {"script", kAction, {}, read_script},
    {"place", kAction, {}, read_place},
    {"remove", kAction, {}, read_remove},
    {"fault",
     kAction,
     {"answer", "count", "record", "field", "value", "exchange", "carrying", "containing"},
     read_fault},
    {"offset_server", kAction, {}, read_offset_server},
    {"expect", kExpectation, {"equals", "tolerance"}, read_expect},
    {"sent", kExpectation, {"from"}, read_sent},
    {"sent_only", kExpectation, {"from"}, read_sent_only},
    {"carried", kExpectation, {}, read_carried},
    {"exchanges", kExpectation, {"reads", "writes"}, read_exchanges},
    {"reads", kExpectation, {"exchanges", "writes"}, read_exchanges},
    {"writes", kExpectation, {"exchanges", "reads"}, read_exchanges},
};

// The keys a step of `verb` may have.
std::vector<std::string> step_keys(const Verb& verb) {
    // Used for the suggestion in read_step's message, so it has to name the same keys as the check
    // there accepts.
    std::vector<std::string> keys = {"frame", "note", verb.key};
    keys.insert(keys.end(), verb.companions.begin(), verb.companions.end());
    return keys;
}

const Verb* find_verb(const std::string& key) {
    for (const Verb& verb : kVerbs) {
        if (key == verb.key) {
            return &verb;
        }
    }
    return nullptr;
}

}  // namespace

std::string known_verbs() {
    std::vector<std::string> keys;
    for (const Verb& verb : kVerbs) {
        keys.emplace_back(verb.key);
    }
    return or_list(keys);
}

// The order of the table decides, not the order in the step: with both "tanks" and "set" present
// the answer is "set", and read_step then refuses "tanks" as a second verb.
const char* step_verb(const Json& step) {
    for (const Verb& verb : kVerbs) {
        if (step.contains(verb.key)) {
            return verb.key;
        }
    }
    return nullptr;
}

bool is_action_verb(const std::string& key) {
    const Verb* verb = find_verb(key);
    return verb != nullptr && verb->kind == VerbKind::action;
}

std::vector<std::string> action_verbs() {
    std::vector<std::string> keys;
    for (const Verb& verb : kVerbs) {
        if (verb.kind == VerbKind::action) {
            keys.emplace_back(verb.key);
        }
    }
    return keys;
}

const Choices<FaultKind>& fault_kinds() {
    return kFaults;
}

// A key listed here must also be a companion in the "fault" row, or read_step refuses it before
// read_fault sees it. The kinds under default take no further keys.
std::vector<std::string> fault_keys(FaultKind kind) {
    switch (kind) {
        case FaultKind::failed_exchanges:
            return {"answer", "count", "exchange", "carrying"};
        case FaultKind::damaged_record:
            return {"record", "field", "value", "count", "exchange", "carrying"};
        case FaultKind::failing_script:
            return {"containing", "count"};
        default:
            return {};
    }
}

// Settles the frame and note, finds the verb, checks the other keys and lets the verb's parser
// read the rest. A fault ends the reading through reader.fail, so later stages can rely on earlier
// ones.
Step read_step(const StepReader& reader, const Json& value, const std::string& where) {
    reader.expect_object(value, where);
    Step step;
    step.where = where;
    step.frame = reader.whole(reader.required(value, where, "frame"),
                              JsonReader::child(where, "frame"), MAX_FRAMES);
    if (value.contains("note")) {
        step.note = reader.string(value["note"], JsonReader::child(where, "note"));
    }

    const char* const verb_key = step_verb(value);
    // step_verb gives null when no verb is present, and find_verb takes a std::string, which must
    // not be made from null.
    const Verb* verb = verb_key != nullptr ? find_verb(verb_key) : nullptr;
    if (verb == nullptr) {
        reader.fail(where, "no action or expectation (" + known_verbs() + ")");
    }
    for (auto it = value.begin(); it != value.end(); ++it) {
        const std::string& key = it.key();
        if (key == "frame" || key == "note" || key == verb->key) {
            continue;
        }
        // Companions are tested first, so "reads" beside "exchanges" passes although it is a verb
        // too. A key that is left is either a second verb or an unknown key, and each gets its own
        // message.
        const bool companion = std::any_of(verb->companions.begin(), verb->companions.end(),
                                           [&](const char* k) { return key == k; });
        if (!companion) {
            reader.fail(JsonReader::child(where, key),
                        find_verb(key) != nullptr
                            ? "\"" + key + "\" and \"" + verb->key +
                                  "\" in one step: give each its own step"
                            : "unknown key \"" + key + "\" in a \"" + verb->key + "\" step" +
                                  did_you_mean(key, step_keys(*verb)));
        }
    }
    // Comes after the key check, so a parser need not look for keys foreign to its verb. The input
    // lives until the call ends; the action keeps no reference to it.
    step.action = verb->read(StepInput{reader, value, where, verb->key});
    return step;
}

}  // namespace deckhost
