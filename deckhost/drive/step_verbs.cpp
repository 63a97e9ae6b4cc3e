// The table of step kinds and their readers.
#include "deckhost/drive/step_verbs.h"

#include <algorithm>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "deckhost/drive/exchange_text.h"
#include "deckhost/script/gauge_script.h"
#include "deckhost/text/text.h"

namespace deckhost {

// What a verb's parser is given: the step, its place, the verb's key and
// the step's frame, already read.
struct StepInput {
    // The three references point at read_step's own arguments and last only for the one kind->read
    // call it makes, so a reader must copy out whatever its result keeps.
    const StepReader& reader;
    const Json& step;
    const std::string& where;
    // Points at the table row's own text, not into the JSON.
    const char* verb;
    // Read before the verb's reader runs, so that read_span can refuse a "by" or "until" that
    // comes before it.
    uint64_t frame;

    // Indexes without checking. That holds because step_verb has found this very key in the step
    // before any reader is called.
    const Json& body() const { return step[verb]; }
    std::string body_place() const { return JsonReader::child(where, verb); }
    std::string place(const char* key) const { return JsonReader::child(where, key); }
    bool has(const char* key) const { return step.contains(key); }
    const Json& required(const char* key) const { return reader.required(step, where, key); }
};

namespace {

// The reference is read first because assignment() checks the number against what that reference
// can hold. The result is a list of one, so a "set" and a "tanks" step come out as the same type.
SetValues read_set(const StepInput& in) {
    const Json& value = in.required("value");
    return SetValues{{in.reader.assignment(in.reader.reference(in.body(), in.body_place()), value,
                                           in.place("value"))}};
}

// One step can give several assignments here, one per tank offset. The second member is set to
// true for this verb, while read_set leaves it out.
SetValues read_tanks(const StepInput& in) {
    return SetValues{in.reader.tanks(in.body(), in.body_place()), true};
}

// The label keeps the scenario's own spelling when the event is written as text: "0x11100" stays
// "0x11100", while the number 69888, the same id, takes whatever event_label makes of it.
SendEvent read_send_event(const StepInput& in) {
    SendEvent send;
    send.id = in.reader.event(in.body(), in.body_place());
    send.label = in.body().is_string() ? in.body().get<std::string>() : event_label(send.id);
    // Without the key, send.value keeps the default that SendEvent gives it.
    if (in.has("value")) {
        send.value = in.reader.event_value(in.step["value"], in.place("value"));
    }
    return send;
}

// The script is compiled here just to check it: the result is dropped and the step keeps the text.
// A script error is thus reported at the step's place while the scenario is read, not when the
// step's frame comes.
RunScript read_script(const StepInput& in) {
    RunScript script{in.reader.string(in.body(), in.body_place())};
    try {
        GaugeScript::compile(script.text);
    } catch (const ScriptError& error) {
        in.reader.fail(in.body_place(), error.what());
    }
    return script;
}

PlaceGauge read_place(const StepInput& in) {
    return PlaceGauge{in.reader.string(in.body(), in.body_place())};
}

RemoveGauge read_remove(const StepInput& in) {
    return RemoveGauge{in.reader.string(in.body(), in.body_place())};
}

// The kinds of fault, with the keys that go with each besides "fault".
const std::vector<FaultKindRow> kFaultKinds = {
    {"window_gone",
     FaultKind::window_gone,
     "the server's window disappears; a module that found it before keeps a dead handle, and "
     "every exchange fails",
     {},
     {}},
    {"window_back", FaultKind::window_back, "the window comes back (with a new handle)", {}, {}},
    {"failed_exchanges",
     FaultKind::failed_exchanges,
     "the exchanges aimed at are answered `answer` and not carried out; without `count`, every "
     "one from now on",
     {"answer", "count", "exchange", "carrying"},
     {}},
    {"damaged_record",
     FaultKind::damaged_record,
     "each exchange aimed at is carried out, then one header field of one of its records is "
     "overwritten with `value`",
     {"record", "field", "value", "count", "exchange", "carrying"},
     {"field", "value"}},
    {"foreign_window",
     FaultKind::foreign_window,
     "a window of the server's class that belongs to another program appears, after the windows "
     "already there",
     {},
     {}},
    {"failing_script",
     FaultKind::failing_script,
     "the module's scripts whose text contains `containing` are not run: the host answers "
     "failure; the next `count` of them, or every one from now on",
     {"containing", "count"},
     {"containing"}},
    {"none",
     FaultKind::none,
     "every fault but the window's is cleared: answers, damage, the foreign window and failing "
     "scripts",
     {},
     {}},
};

// Built from the rows of kFaultKinds, so a new row is also a new accepted name. It must stay below
// that table: objects of one source file are initialised in the order they are defined, and this
// one reads the rows while it is being made.
const Choices<FaultKind> kFaults = [] {
    std::vector<Choices<FaultKind>::Choice> names;
    for (const FaultKindRow& row : kFaultKinds) {
        names.push_back({row.name, row.kind});
    }
    return Choices<FaultKind>("fault", std::move(names));
}();

// A kind without a row gets the last one, "none", whose two key lists are empty, so no extra key
// is allowed or required for it. Keep "none" last, or that fallback changes. The reference points
// into the table and stays valid for the whole run.
const FaultKindRow& fault_row(FaultKind kind) {
    for (const FaultKindRow& row : kFaultKinds) {
        if (row.kind == kind) {
            return row;
        }
    }
    return kFaultKinds.back();
}

// The most exchanges or scripts a fault can count, and the highest
// exchange of a frame it can aim at.
constexpr uint64_t kFaultCountMax = 1'000'000;

// Works in three passes: refuse the keys that do not go with this kind, read the keys several
// kinds share, then demand and read those of a single kind. read_step has already checked the keys
// against the whole "fault" row, which holds the keys of all kinds together, so the narrower check
// by kind has to be made here.
InjectFault read_fault(const StepInput& in) {
    const StepReader& r = in.reader;
    InjectFault fault;
    // Kept for the message below. Reading the body as a string first also means that a body of
    // another type is refused as such before the name is looked up.
    const std::string name = r.string(in.body(), in.body_place());
    fault.kind = r.choice(in.body(), in.body_place(), kFaults);
    const std::vector<std::string> allowed = fault_keys(fault.kind);
    // For example, {"frame": 5, "fault": "window_gone", "count": 2} passes read_step, since
    // "count" belongs to the "fault" row, and is refused here, since window_gone takes no keys.
    for (auto it = in.step.begin(); it != in.step.end(); ++it) {
        const std::string& key = it.key();
        // "frame" and "note" repeat the names in kCommonKeys: a key added there must be added here
        // too, or fault steps will refuse it.
        const bool own = key == "frame" || key == "note" || key == in.verb;
        if (!own && std::find(allowed.begin(), allowed.end(), key) == allowed.end()) {
            r.fail(in.place(key.c_str()),
                   "\"" + key + "\" does not go with the fault " + quote(name));
        }
    }
    if (in.has("answer")) {
        // The range is checked on the wide integer before the cast, so the cast cannot change the
        // value.
        fault.answer = static_cast<int32_t>(
            r.integer(in.step["answer"], in.place("answer"), INT32_MIN, INT32_MAX));
        if (fault.answer == OFFSET_EXCHANGE_DONE) {
            r.fail(in.place("answer"), "1 is the answer of a good exchange, not a fault");
        }
    }
    // Left out, count stays empty, which is not the same as 0: by the table's text it means every
    // one from now on, or 1 for damaged_record.
    if (in.has("count")) {
        fault.count = r.whole(in.step["count"], in.place("count"), kFaultCountMax);
        // whole() takes a range that starts at 0, so zero needs its own refusal here; the table's
        // row for the key says the same with a low of 1.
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
        // The highest offset is one below the size of the space, and kOffsetMax gives the schema
        // the same bound.
        fault.carrying = static_cast<uint32_t>(
            r.whole(in.step["carrying"], in.place("carrying"), OffsetSpace::kSize - 1));
    }
    // The keys its kind requires, as its row says (the schema says the same).
    for (const char* key : fault_row(fault.kind).required) {
        // Called for its refusal alone; the value it returns is not used. The "fault" row marks
        // these keys optional because they depend on the kind, so read_step's own check of
        // required keys does not cover them.
        in.required(key);
    }
    if (fault.kind == FaultKind::damaged_record) {
        // "field" and "value" are indexed without a has() check, which relies on the loop above
        // having demanded them. If either leaves the row's required list, this needs a check of
        // its own.
        const Json& field = in.step["field"];
        const Json& value = in.step["value"];
        // Optional, unlike the two keys above: without it, fault.record keeps its default. The
        // bound of 10000 is written again in the table's row for "record", so change both
        // together.
        if (in.has("record")) {
            fault.record =
                static_cast<uint32_t>(r.whole(in.step["record"], in.place("record"), 10000));
        }
        fault.field = r.choice(field, in.place("field"), record_field_names());
        fault.field_value = static_cast<uint32_t>(r.whole(value, in.place("value"), 0xFFFFFFFF));
    }
    if (fault.kind == FaultKind::failing_script) {
        fault.containing = r.string(in.step["containing"], in.place("containing"));
        // An empty text is contained in any string, so the fault would lose its aim.
        if (fault.containing.empty()) {
            r.fail(in.place("containing"), "an empty text would fail every script: name one");
        }
    }
    return fault;
}

ConfigureServer read_offset_server(const StepInput& in) {
    return ConfigureServer{in.reader.server(in.body(), in.body_place())};
}

StartPhase read_phase(const StepInput& in) {
    StartPhase phase{in.reader.string(in.body(), in.body_place())};
    // Tests for blank, not just empty, so a name made of spaces is refused as well.
    if (is_blank(phase.name)) {
        in.reader.fail(in.body_place(), "a phase needs a name");
    }
    return phase;
}

// "by" or "until", a frame from the step's own to the last a step may name.
FrameSpan read_span(const StepInput& in) {
    // With neither key the span stays as it is made, and the expectation is about the step's own
    // frame alone.
    FrameSpan span;
    for (const char* key : {"by", "until"}) {
        if (!in.has(key)) {
            continue;
        }
        const uint64_t last = in.reader.whole(in.step[key], in.place(key), MAX_FRAMES);
        // The step's own frame is allowed as the end: in a step at frame 100, "until": 100 is
        // accepted and "until": 99 refused.
        if (last < in.frame) {
            in.reader.fail(in.place(key),
                           std::string("\"") + key + "\": frame " + std::to_string(last) +
                               " comes before the step's frame " + std::to_string(in.frame));
        }
        (std::string(key) == "by" ? span.by : span.until) = last;
    }
    // Tested after the loop, so when both keys are given and one of them is out of range, the
    // range is what gets reported.
    if (span.by && span.until) {
        in.reader.fail(in.place("until"), "give \"by\" or \"until\", not both");
    }
    return span;
}

ExpectValue read_expect(const StepInput& in) {
    const StepReader& r = in.reader;
    ExpectValue expect;
    expect.reference = r.reference(in.body(), in.body_place());
    expect.expected = r.number(in.required("equals"), in.place("equals"));
    // A level set in whole percent reads back a fraction off (80 % is
    // 6710886, 79.99999523 %): tanks compare at the level scale's resolution.
    if (expect.reference.kind == ReferenceKind::tank) {
        expect.tolerance = tank_level_unit_percent();
    }
    // Read after the tank default so that it replaces it: "tolerance": 0 on a tank asks for an
    // exact match.
    if (in.has("tolerance")) {
        expect.tolerance = r.number(in.step["tolerance"], in.place("tolerance"));
        // Written as a negated >= so that a NaN is refused too; a plain test for < 0 would let it
        // through, and no comparison with it would ever hold.
        if (!(expect.tolerance >= 0.0)) {
            r.fail(in.place("tolerance"), "a tolerance cannot be negative");
        }
    }
    expect.span = read_span(in);
    return expect;
}

// Takes its span from read_span like "expect", but the "unset" row lists only "until", so
// read_step refuses a "by" before it can get here.
ExpectUnset read_unset(const StepInput& in) {
    ExpectUnset expect;
    expect.reference = in.reader.reference(in.body(), in.body_place());
    if (expect.reference.kind != ReferenceKind::local) {
        in.reader.fail(in.body_place(), "only a cockpit variable (L:) can be unset");
    }
    expect.span = read_span(in);
    return expect;
}

// An empty optional is a proper choice here, meaning no filter on the sender; it does not stand
// for a name that was not found.
const Choices<std::optional<EventSender>> kSenders{
    "sender",
    {{"module", EventSender::module}, {"scenario", EventSender::scenario}, {"any", std::nullopt}}};

// Shared by "sent" and "sent_only". The sender starts as the module, so a step without "from" is
// about the module's events, and "from": "any" empties it again.
ExpectEvents read_events(const StepInput& in) {
    ExpectEvents expect;
    expect.events = in.reader.patterns(in.body(), in.body_place());
    expect.from = EventSender::module;
    if (in.has("from")) {
        expect.from = in.reader.choice(in.step["from"], in.place("from"), kSenders);
    }
    return expect;
}

// An empty list would be found in any frame's events, so the expectation could never fail. The
// table gives the schema the same rule, with a low of 1 on the "sent" key.
ExpectEvents read_sent(const StepInput& in) {
    ExpectEvents expect = read_events(in);
    if (expect.events.empty()) {
        in.reader.fail(in.body_place(),
                       "an empty list expects nothing: use \"sent_only\": [] for no event");
    }
    return expect;
}

// The flag is what sets this apart from "sent". An empty list is let through here because it has a
// meaning: no event at all in the frame.
ExpectEvents read_sent_only(const StepInput& in) {
    ExpectEvents expect = read_events(in);
    expect.only = true;
    return expect;
}

ExpectCarried read_carried(const StepInput& in) {
    ExpectCarried expect;
    in.reader.each_element(in.body(), in.body_place(),
                           [&](const Json& item, const std::string& at) {
                               const std::string text = in.reader.string(item, at);
                               try {
                                   // parse_exchange knows nothing of places in the file, so its
                                   // std::invalid_argument is turned into a failure at this
                                   // element's place. Other exceptions pass through unchanged.
                                   expect.exchanges.push_back(parse_exchange(text));
                               } catch (const std::invalid_argument& error) {
                                   in.reader.fail(at, error.what());
                               }
                           });
    return expect;
}

// Serves three verbs and so never uses body(): it looks for all three keys by name, whichever of
// them was taken as the verb. {"frame": 9, "writes": 1, "reads": 2} is a "reads" step, because
// that row comes first, and both counts are read.
ExpectExchanges read_exchanges(const StepInput& in) {
    ExpectExchanges expect;
    // A key that is not there leaves its optional empty, which keeps "not asked about" apart from
    // an expected count of 0.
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

template <typename A>
constexpr StepRole role_of() {
    static_assert(is_action_kind<A> || is_expectation_kind<A>, "a step kind is one or the other");
    // StartPhase has to be tested before the variants, or a phase would get the general role of
    // its variant and the table could not tell it apart.
    if constexpr (std::is_same_v<A, StartPhase>) {
        return StepRole::phase;
    } else if constexpr (is_action_kind<A>) {
        return StepRole::action;
    } else {
        return StepRole::expectation;
    }
}

// A row's reader, making the step's action or expectation from its kind.
template <typename A, A (*Read)(const StepInput&)>
StepAction read_as(const StepInput& in) {
    // The reader is a template argument, so each row gets a plain function of its own that fits
    // StepKind's read pointer, and the type it returns decides which variant it is wrapped in.
    if constexpr (is_action_kind<A>) {
        return Action{Read(in)};
    } else {
        return Expectation{Read(in)};
    }
}

// A row of the table: its role is the one of the type its reader makes.
template <typename A, A (*Read)(const StepInput&)>
StepKind kind(const char* verb, const char* description, std::vector<StepKey> keys) {
    return {verb, role_of<A>(), description, std::move(keys), read_as<A, Read>};
}

// The values of StepKey's required member. read_step demands a kRequired key in any step of that
// verb; a key needed only in some cases stays kOptional and is demanded by the verb's reader.
constexpr bool kRequired = true;
constexpr bool kOptional = false;
// StepKey holds its bounds as doubles. The whole numbers used as bounds in this table, up to
// UINT32_MAX, fit in a double exactly.
constexpr double kCountMax = static_cast<double>(kFaultCountMax);
constexpr double kOffsetMax = OffsetSpace::kSize - 1;

const StepKey kEventsFrom = {"from", ValueType::sender, kOptional,
                             "whose events: \"module\" (the default), \"scenario\" or \"any\""};
// The three traffic keys are marked optional even though each is also a verb. As the verb, the key
// is present by definition, since it is what selected the row; beside another verb it may be left
// out.
const StepKey kExchangesKey = {"exchanges",
                               ValueType::whole,
                               kOptional,
                               "the exchanges the offset server received in this frame, failed "
                               "ones included",
                               0,
                               UINT32_MAX};
const StepKey kReadsKey = {
    "reads",   ValueType::whole,
    kOptional, "the read records the offset server carried out in this frame",
    0,         UINT32_MAX};
const StepKey kWritesKey = {
    "writes",  ValueType::whole,
    kOptional, "the write records the offset server carried out in this frame",
    0,         UINT32_MAX};
const StepKey kBy = {"by", ValueType::frame, kOptional,
                     "holds at some frame from the step's frame up to this one, instead of at the "
                     "step's frame alone"};
const StepKey kUntil = {"until", ValueType::frame, kOptional,
                        "holds at every frame from the step's frame up to this one"};
constexpr const char* kTrafficDescription =
    "offset traffic: the offset server received that many exchanges in this frame and carried "
    "out that many read and write records";

// In this order a step's keys are searched for its verb.
const std::vector<StepKind> kKinds = {
    kind<StartPhase, read_phase>(
        "phase", "name a phase: the sortie's phase from this frame on, until the next",
        {{"phase", ValueType::name, kRequired, "the phase's name (not empty)"}}),
    kind<SetValues, read_set>("set", "set a value, as in \"initial\"",
                              {{"set", ValueType::reference, kRequired, "the reference to set"},
                               {"value", ValueType::number, kRequired, "the value to write"}}),
    kind<SetValues, read_tanks>(
        "tanks", "set tank levels by kind, as in \"initial\"",
        {{"tanks", ValueType::tanks, kRequired,
          "levels by tank kind: a percentage, {\"percent\": p} or {\"raw\": level}, or a list with "
          "one per tank"}}),
    kind<SendEvent, read_send_event>(
        "send_event", "send an event, from the scenario",
        {{"send_event", ValueType::event, kRequired,
          "the event: a number, \"0x...\", a cockpit event name or a host event name"},
         {"value", ValueType::event_value, kOptional, "the event's value (0 by default)"}}),
    kind<RunScript, read_script>(
        "script",
        "run a cockpit script, as the cockpit would; its K: events come from the scenario",
        {{"script", ValueType::script, kRequired,
          "a gauge script: \"1 (>L:Acceleration_Is_On,bool)\"; a numbered event is sent as "
          "\"0 (>K:#0x11100)\""}}),
    kind<PlaceGauge, read_place>("place", "place a gauge on the panel: it connects",
                                 {{"place", ValueType::gauge, kRequired, "the gauge's name"}}),
    kind<RemoveGauge, read_remove>("remove", "remove a gauge from the panel: it disconnects",
                                   {{"remove", ValueType::gauge, kRequired, "the gauge's name"}}),
    kind<InjectFault, read_fault>(
        "fault", "inject a fault of the offset server or of the host, from this step on",
        {{"fault", ValueType::fault_kind, kRequired, "the kind of fault"},
         {"answer", ValueType::integer, kOptional,
          "failed_exchanges: the server's answer to the exchanges aimed at (default 0; not 1)",
          INT32_MIN, INT32_MAX},
         {"count", ValueType::whole, kOptional,
          "how many exchanges or scripts the fault takes (not 0); without it, every one from now "
          "on (damaged_record: 1)",
          1, kCountMax},
         {"record", ValueType::whole, kOptional,
          "damaged_record: the record of the exchange to damage, from 0", 0, 10000},
         {"field", ValueType::record_field, kOptional,
          "damaged_record: the header field to overwrite"},
         {"value", ValueType::whole, kOptional, "damaged_record: the value written into the field",
          0, UINT32_MAX},
         {"exchange", ValueType::whole, kOptional,
          "aim: from the frame's Nth exchange on (from 1) instead of the next one", 1, kCountMax},
         {"carrying", ValueType::whole, kOptional,
          "aim: only the exchanges that carry a record of this offset", 0, kOffsetMax},
         {"containing", ValueType::text, kOptional,
          "failing_script: the scripts whose text contains it (not empty)"}}),
    kind<ConfigureServer, read_offset_server>(
        "offset_server", "reconfigure the offset server, as the top-level key",
        {{"offset_server", ValueType::server, kRequired,
          "the server's settings; \"present\": false closes its window"}}),
    kind<ExpectValue, read_expect>(
        "expect", "a value: holds when |actual - equals| <= tolerance",
        {{"expect", ValueType::reference, kRequired, "the reference to read"},
         {"equals", ValueType::number, kRequired, "the value expected"},
         {"tolerance", ValueType::number, kOptional,
          "how far the value may be from \"equals\" (0, exact, by default; tank: at the level "
          "scale's resolution)"},
         kBy,
         kUntil}),
    kind<ExpectUnset, read_unset>(
        "unset",
        "unset: nothing has set or registered this cockpit variable (yet), so it reads as nothing, "
        "not as 0",
        {{"unset", ValueType::reference, kRequired, "the cockpit variable (L:name)"}, kUntil}),
    kind<ExpectEvents, read_sent>(
        "sent",
        "events sent: these events were sent in this frame, in this order, others possibly "
        "between them",
        {{"sent", ValueType::events, kRequired,
          "an event or a list of them (not empty), each an event or {\"event\": EVENT, "
          "\"value\": N}",
          1},
         kEventsFrom}),
    kind<ExpectEvents, read_sent_only>(
        "sent_only",
        "only these events: exactly these events, in this order, were sent in this frame",
        {{"sent_only", ValueType::events, kRequired,
          "an event or a list of them ([] for none), each an event or {\"event\": EVENT, "
          "\"value\": N}"},
         kEventsFrom}),
    kind<ExpectCarried, read_carried>(
        "carried", "exchanges carried: the frame's exchanges were exactly these, in this order",
        {{"carried", ValueType::exchanges, kRequired,
          "the exchanges, each as the trace writes it: \"read 0x3304 + read 0x3308 + write "
          "0x330A\", then \"(answered N)\" when it was not 1"}}),
    kind<ExpectExchanges, read_exchanges>("exchanges", kTrafficDescription,
                                          {kExchangesKey, kReadsKey, kWritesKey}),
    kind<ExpectExchanges, read_exchanges>("reads", kTrafficDescription,
                                          {kReadsKey, kExchangesKey, kWritesKey}),
    kind<ExpectExchanges, read_exchanges>("writes", kTrafficDescription,
                                          {kWritesKey, kExchangesKey, kReadsKey}),
};

const std::vector<StepKey> kCommonKeys = {
    {"frame", ValueType::frame, kRequired,
     "the frame of the step: 0 or more, never going back; actions run at its start, "
     "expectations are checked at its end"},
    {"note", ValueType::text, kOptional, "free text, told by the report"},
};

// Returns a pointer into kKinds, valid for the whole run, or null for a key that is no verb, such
// as "value".
const StepKind* find_kind(const std::string& verb) {
    for (const StepKind& kind : kKinds) {
        if (verb == kind.verb) {
            return &kind;
        }
    }
    return nullptr;
}

// The verb itself passes this test because every row lists its own verb among its keys; a new row
// must do the same, or read_step would refuse the step's own verb. The common keys are not in the
// rows and are tested apart.
bool has_key(const StepKind& kind, const std::string& key) {
    return std::any_of(kind.keys.begin(), kind.keys.end(),
                       [&](const StepKey& k) { return key == k.name; });
}

bool is_common_key(const std::string& key) {
    return std::any_of(kCommonKeys.begin(), kCommonKeys.end(),
                       [&](const StepKey& k) { return key == k.name; });
}

// The keys a step of `kind` may have.
std::vector<std::string> step_keys(const StepKind& kind) {
    // Used for the suggestion in an unknown-key message, so that a misspelt key is compared with
    // keys this verb takes and not with those of other verbs.
    std::vector<std::string> keys;
    for (const StepKey& key : kCommonKeys) {
        keys.emplace_back(key.name);
    }
    for (const StepKey& key : kind.keys) {
        keys.emplace_back(key.name);
    }
    return keys;
}

}  // namespace

// The tables behind these accessors are set up during static initialisation, so call them once the
// program has started, not from another source file's static initialiser.
const std::vector<StepKind>& step_kinds() {
    return kKinds;
}

const std::vector<StepKey>& common_step_keys() {
    return kCommonKeys;
}

const std::vector<std::string>& all_step_keys() {
    // Built on the first call and kept, so the reference returned stays valid and the linear
    // search for duplicates is paid for once.
    static const std::vector<std::string> keys = [] {
        std::vector<std::string> made;
        auto add = [&](const char* key) {
            if (std::find(made.begin(), made.end(), key) == made.end()) {
                made.emplace_back(key);
            }
        };
        for (const StepKey& key : kCommonKeys) {
            add(key.name);
        }
        for (const StepKind& kind : kKinds) {
            add(kind.verb);
        }
        // This pass meets the verbs again, as the first key of their rows, and keys that several
        // rows share, such as "value" in "set", "send_event" and "fault"; add() drops the repeats,
        // so a key keeps its first position.
        for (const StepKind& kind : kKinds) {
            for (const StepKey& key : kind.keys) {
                add(key.name);
            }
        }
        return made;
    }();
    return keys;
}

const std::vector<FaultKindRow>& fault_kind_rows() {
    return kFaultKinds;
}

std::string known_verbs() {
    std::vector<std::string> verbs;
    for (const StepKind& kind : kKinds) {
        verbs.emplace_back(kind.verb);
    }
    return or_list(verbs);
}

// The table's order decides, not the order of the keys in the step. With both "expect" and "set"
// in a step the answer is "set", and read_step then refuses "expect" as a second verb.
const char* step_verb(const Json& step) {
    for (const StepKind& kind : kKinds) {
        if (step.contains(kind.verb)) {
            return kind.verb;
        }
    }
    return nullptr;
}

// A phase counts as an action here, and a key that is no verb gives false.
bool is_action_verb(const std::string& key) {
    const StepKind* kind = find_kind(key);
    return kind != nullptr && kind->role != StepRole::expectation;
}

std::vector<std::string> action_verbs() {
    std::vector<std::string> verbs;
    for (const StepKind& kind : kKinds) {
        if (kind.role != StepRole::expectation) {
            verbs.emplace_back(kind.verb);
        }
    }
    return verbs;
}

const Choices<FaultKind>& fault_kinds() {
    return kFaults;
}

const Choices<std::optional<EventSender>>& expected_senders() {
    return kSenders;
}

std::vector<std::string> fault_keys(FaultKind kind) {
    const FaultKindRow& row = fault_row(kind);
    // The braces call vector's range constructor, which makes a string of each name: an iterator
    // does not convert to a string, so the pair cannot be taken for two elements.
    return {row.keys.begin(), row.keys.end()};
}

// Checks the step from the outside in: object, common keys, verb, stray keys, required keys, and
// last the verb's own reader, which may therefore index its required keys directly. One step is
// read on its own here, so its frame is not compared with the steps before it.
Step read_step(const StepReader& reader, const Json& value, const std::string& where) {
    // Comes first because the lookups and the walk over the keys below need an object.
    reader.expect_object(value, where);
    Step step;
    step.where = where;
    step.frame = reader.whole(reader.required(value, where, "frame"),
                              JsonReader::child(where, "frame"), MAX_FRAMES);
    if (value.contains("note")) {
        step.note = reader.string(value["note"], JsonReader::child(where, "note"));
    }

    const char* const verb = step_verb(value);
    const StepKind* kind = verb != nullptr ? find_kind(verb) : nullptr;
    // Every key is known and goes with the step's verb; an unknown one is
    // named, with the closest known key.
    const std::vector<std::string>& everything = all_step_keys();
    const std::vector<std::string> known = kind != nullptr ? step_keys(*kind) : everything;
    for (auto it = value.begin(); it != value.end(); ++it) {
        const std::string& key = it.key();
        const std::string place = JsonReader::child(where, key);
        if (kind == nullptr) {
            // Without a verb, a misspelt key is the likelier cause, so it is reported first:
            // {"frame": 0, "sett": 1} fails on "sett", with a suggestion. {"frame": 0, "value": 1}
            // has only known keys and goes on to the message about the missing verb below.
            if (std::find(everything.begin(), everything.end(), key) == everything.end()) {
                reader.fail(place, "unknown key " + quote(key) + did_you_mean(key, everything));
            }
        } else if (!is_common_key(key) && !has_key(*kind, key)) {
            // A stray key that is itself a verb gets advice to split the step; anything else is
            // called unknown, even when it is a key of some other verb, like "count" in a "set"
            // step.
            reader.fail(place, find_kind(key) != nullptr
                                   ? quote(key) + " and " + quote(kind->verb) +
                                         " in one step: give each its own step"
                                   : "unknown key " + quote(key) + " in a " + quote(kind->verb) +
                                         " step" + did_you_mean(key, known));
        }
    }
    if (kind == nullptr) {
        // The code below dereferences kind, so it relies on fail() not returning.
        reader.fail(where, "no action or expectation (" + known_verbs() + ")");
    }
    for (const StepKey& key : kind->keys) {
        if (key.required) {
            reader.required(value, where, key.name);
        }
    }
    // The StepInput is a temporary that is gone once this statement ends, so the action must own
    // all it holds.
    step.action = kind->read(StepInput{reader, value, where, kind->verb, step.frame});
    return step;
}

}  // namespace deckhost
