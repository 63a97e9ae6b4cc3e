// Reading scenario files: every key, reference and value is checked before
// the scenario is handed to the runner.
#include "deckhost/scenario/scenario.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "deckhost/script/gauge_script.h"
#include "deckhost/script/key_event_names.h"
#include "deckhost/script/units.h"
#include "deckhost/world/aircraft.h"
#include "deckhost/world/cockpit.h"

namespace deckhost {

namespace {

using json = nlohmann::ordered_json;

constexpr uint64_t MAX_FRAMES = 10'000'000;

std::string hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(value));
    return text;
}

std::string escape_pointer_token(const std::string& token) {
    std::string out;
    for (char c : token) {
        if (c == '~') {
            out += "~0";
        } else if (c == '/') {
            out += "~1";
        } else {
            out += c;
        }
    }
    return out;
}

const char* type_name(const json& value) {
    switch (value.type()) {
        case json::value_t::null:
            return "null";
        case json::value_t::boolean:
            return "a boolean";
        case json::value_t::string:
            return "a string";
        case json::value_t::array:
            return "an array";
        case json::value_t::object:
            return "an object";
        default:
            return "a number";
    }
}

// Walks the document; every complaint carries the file and the place.
class Reader {
  public:
    explicit Reader(std::string file) : file_(std::move(file)) {}

    [[noreturn]] void fail(const std::string& where, const std::string& what) const {
        throw ScenarioError(file_ + ": " + (where.empty() ? "/" : where) + ": " + what);
    }

    static std::string child(const std::string& where, const std::string& key) {
        return where + "/" + escape_pointer_token(key);
    }
    static std::string child(const std::string& where, size_t index) {
        return where + "/" + std::to_string(index);
    }

    void expect_object(const json& value, const std::string& where) const {
        if (!value.is_object()) {
            fail(where, std::string("expected an object, found ") + type_name(value));
        }
    }
    void expect_array(const json& value, const std::string& where) const {
        if (!value.is_array()) {
            fail(where, std::string("expected an array, found ") + type_name(value));
        }
    }

    void allow_keys(const json& object, const std::string& where,
                    std::initializer_list<const char*> allowed) const {
        for (auto it = object.begin(); it != object.end(); ++it) {
            const bool known = std::any_of(allowed.begin(), allowed.end(),
                                           [&](const char* key) { return it.key() == key; });
            if (!known) {
                std::string list;
                for (const char* key : allowed) {
                    list += list.empty() ? "" : ", ";
                    list += key;
                }
                fail(child(where, it.key()),
                     "unknown key \"" + it.key() + "\" (known: " + list + ")");
            }
        }
    }

    std::string string(const json& value, const std::string& where) const {
        if (!value.is_string()) {
            fail(where, std::string("expected a string, found ") + type_name(value));
        }
        return value.get<std::string>();
    }

    // A number: a JSON number, a boolean (1 or 0) or a string "0x..." in hex.
    double number(const json& value, const std::string& where) const {
        if (value.is_number()) {
            return value.get<double>();
        }
        if (value.is_boolean()) {
            return value.get<bool>() ? 1.0 : 0.0;
        }
        if (value.is_string()) {
            const std::string text = value.get<std::string>();
            bool negative = false;
            std::string digits = text;
            if (!digits.empty() && digits[0] == '-') {
                negative = true;
                digits.erase(0, 1);
            }
            if (digits.size() > 2 && digits.size() <= 10 && digits[0] == '0' &&
                (digits[1] == 'x' || digits[1] == 'X') &&
                std::all_of(digits.begin() + 2, digits.end(),
                            [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); })) {
                const double magnitude =
                    static_cast<double>(std::strtoull(digits.c_str() + 2, nullptr, 16));
                return negative ? -magnitude : magnitude;
            }
            fail(where, "expected a number, found the string \"" + text + "\"");
        }
        fail(where, std::string("expected a number, found ") + type_name(value));
    }

    uint64_t whole(const json& value, const std::string& where, uint64_t high) const {
        const double n = number(value, where);
        if (!(std::trunc(n) == n && n >= 0.0 && n <= static_cast<double>(high))) {
            char text[96];
            std::snprintf(text, sizeof text, "expected a whole number from 0 to %llu, found %.17g",
                          static_cast<unsigned long long>(high), n);
            fail(where, text);
        }
        return static_cast<uint64_t>(n);
    }

    int64_t integer(const json& value, const std::string& where, int64_t low, int64_t high) const {
        const double n = number(value, where);
        if (!(std::trunc(n) == n && n >= static_cast<double>(low) &&
              n <= static_cast<double>(high))) {
            char text[112];
            std::snprintf(text, sizeof text,
                          "expected a whole number from %lld to %lld, found %.17g",
                          static_cast<long long>(low), static_cast<long long>(high), n);
            fail(where, text);
        }
        return static_cast<int64_t>(n);
    }

    bool boolean(const json& value, const std::string& where) const {
        if (!value.is_boolean()) {
            fail(where, std::string("expected true or false, found ") + type_name(value));
        }
        return value.get<bool>();
    }

    Reference reference(const json& value, const std::string& where) const {
        const std::string text = string(value, where);
        try {
            return parse_reference(text);
        } catch (const ReferenceError& error) {
            fail(where, error.what());
        }
    }

    Assignment assignment(const Reference& ref, const json& value, const std::string& where) const {
        const double number_value = number(value, where);
        try {
            check_writable(ref, number_value);
        } catch (const ReferenceError& error) {
            fail(where, std::string(error.what()) + " (for " + ref.text + ")");
        }
        return {ref, number_value};
    }

    uint32_t event(const json& value, const std::string& where) const {
        if (value.is_string()) {
            const std::string text = value.get<std::string>();
            if (auto id = resolve_event(text)) {
                return *id;
            }
            fail(where, "unknown event \"" + text +
                            "\" (a number, 0x..., a cockpit event name or a host event name)");
        }
        return static_cast<uint32_t>(whole(value, where, 0xFFFFFFFFull));
    }

    uint32_t event_value(const json& value, const std::string& where) const {
        return static_cast<uint32_t>(
            static_cast<int64_t>(integer(value, where, INT32_MIN, 0xFFFFFFFFll)) & 0xFFFFFFFF);
    }

    // Tank levels by kind: a number is a percentage for every tank of the
    // kind; {"percent": p} or {"raw": level} likewise, each also taking an
    // array with one value per tank.
    std::vector<Assignment> tanks(const json& value, const std::string& where) const {
        expect_object(value, where);
        std::vector<Assignment> out;
        for (auto it = value.begin(); it != value.end(); ++it) {
            const std::string place = child(where, it.key());
            const TankKind* kind = find_tank_kind(it.key());
            if (kind == nullptr) {
                fail(place,
                     "unknown tank kind \"" + it.key() + "\" (MAIN, CENTRE, AUX, TIP or EXT)");
            }
            bool raw = false;
            json levels = it.value();
            std::string levels_place = place;
            if (levels.is_object()) {
                allow_keys(levels, place, {"percent", "raw"});
                if (levels.size() != 1) {
                    fail(place, "give either \"percent\" or \"raw\"");
                }
                raw = levels.contains("raw");
                levels_place = child(place, raw ? "raw" : "percent");
                levels = levels.begin().value();
            }
            std::vector<double> values;
            if (levels.is_array()) {
                if (levels.size() != kind->offsets.size()) {
                    fail(levels_place, std::string(kind->name) + " has " +
                                           std::to_string(kind->offsets.size()) +
                                           " tank(s): give that many levels");
                }
                for (size_t i = 0; i < levels.size(); ++i) {
                    values.push_back(number(levels[i], child(levels_place, i)));
                }
            } else {
                values.assign(kind->offsets.size(), number(levels, levels_place));
            }
            for (size_t i = 0; i < values.size(); ++i) {
                char text[48];
                std::snprintf(text, sizeof text, "offset:0x%04X:s32",
                              static_cast<unsigned>(kind->offsets[i]));
                const Reference ref = parse_reference(text);
                double level = values[i];
                if (!raw) {
                    try {
                        level = tank_level_from_percent(values[i]);
                    } catch (const ReferenceError& error) {
                        fail(levels_place, error.what());
                    }
                }
                out.push_back(assignment(ref, level, levels_place));
            }
        }
        return out;
    }

    ServerSettings server(const json& value, const std::string& where) const {
        expect_object(value, where);
        allow_keys(value, where, {"present", "version", "mark", "sim_id"});
        ServerSettings settings;
        if (value.contains("present")) {
            settings.present = boolean(value["present"], child(where, "present"));
        }
        if (value.contains("version")) {
            settings.version =
                static_cast<uint32_t>(whole(value["version"], child(where, "version"), 0xFFFFFFFF));
        }
        if (value.contains("mark")) {
            settings.mark =
                static_cast<uint16_t>(whole(value["mark"], child(where, "mark"), 0xFFFF));
        }
        if (value.contains("sim_id")) {
            settings.sim_id =
                static_cast<uint16_t>(whole(value["sim_id"], child(where, "sim_id"), 0xFFFF));
        }
        return settings;
    }

    std::vector<EventPattern> patterns(const json& value, const std::string& where) const {
        std::vector<EventPattern> out;
        const bool list = value.is_array();
        const size_t size = list ? value.size() : 1;
        for (size_t i = 0; i < size; ++i) {
            const json& item = list ? value[i] : value;
            const std::string place = list ? child(where, i) : where;
            EventPattern pattern;
            if (item.is_object()) {
                allow_keys(item, place, {"event", "value"});
                if (!item.contains("event")) {
                    fail(place, "missing key \"event\"");
                }
                pattern.id = event(item["event"], child(place, "event"));
                pattern.label = item["event"].is_string() ? item["event"].get<std::string>()
                                                          : event_label(pattern.id);
                if (item.contains("value")) {
                    pattern.value = event_value(item["value"], child(place, "value"));
                }
            } else {
                pattern.id = event(item, place);
                pattern.label =
                    item.is_string() ? item.get<std::string>() : event_label(pattern.id);
            }
            out.push_back(pattern);
        }
        return out;
    }

    Step step(const json& value, const std::string& where) const;

  private:
    std::string file_;
};

struct Verb {
    const char* key;
    std::initializer_list<const char*> companions;
};

const Verb kVerbs[] = {
    {"set", {"value"}},
    {"tanks", {}},
    {"send_event", {"value"}},
    {"script", {}},
    {"place", {}},
    {"remove", {}},
    {"fault", {"answer", "count", "record", "field", "value"}},
    {"offset_server", {}},
    {"expect", {"equals", "tolerance"}},
    {"sent", {"from"}},
    {"sent_only", {"from"}},
    {"exchanges", {"reads", "writes"}},
    {"reads", {"exchanges", "writes"}},
    {"writes", {"exchanges", "reads"}},
};

Step Reader::step(const json& value, const std::string& where) const {
    expect_object(value, where);
    Step step;
    step.where = where;
    if (!value.contains("frame")) {
        fail(where, "missing key \"frame\"");
    }
    step.frame = whole(value["frame"], child(where, "frame"), MAX_FRAMES);
    if (value.contains("note")) {
        step.note = string(value["note"], child(where, "note"));
    }

    const Verb* verb = nullptr;
    for (const Verb& candidate : kVerbs) {
        if (value.contains(candidate.key)) {
            verb = &candidate;
            break;
        }
    }
    if (verb == nullptr) {
        fail(where,
             "no action or expectation (set, tanks, send_event, script, place, remove, fault, "
             "offset_server, expect, sent, sent_only, exchanges, reads or writes)");
    }
    for (auto it = value.begin(); it != value.end(); ++it) {
        const std::string& key = it.key();
        if (key == "frame" || key == "note" || key == verb->key) {
            continue;
        }
        const bool companion = std::any_of(verb->companions.begin(), verb->companions.end(),
                                           [&](const char* k) { return key == k; });
        if (!companion) {
            const bool other_verb = std::any_of(std::begin(kVerbs), std::end(kVerbs),
                                                [&](const Verb& v) { return key == v.key; });
            fail(child(where, key),
                 other_verb ? "\"" + key + "\" and \"" + verb->key +
                                  "\" in one step: give each its own step"
                            : "unknown key \"" + key + "\" in a \"" + verb->key + "\" step");
        }
    }

    const std::string verb_key = verb->key;
    const std::string verb_place = child(where, verb_key);
    const json& body = value[verb_key];
    if (verb_key == "set") {
        step.kind = StepKind::set;
        if (!value.contains("value")) {
            fail(where, "missing key \"value\"");
        }
        step.assignments.push_back(
            assignment(reference(body, verb_place), value["value"], child(where, "value")));
    } else if (verb_key == "tanks") {
        step.kind = StepKind::set;
        step.assignments = tanks(body, verb_place);
    } else if (verb_key == "send_event") {
        step.kind = StepKind::send_event;
        step.event_id = event(body, verb_place);
        step.event_label = body.is_string() ? body.get<std::string>() : event_label(step.event_id);
        if (value.contains("value")) {
            step.event_value = event_value(value["value"], child(where, "value"));
        }
    } else if (verb_key == "script") {
        step.kind = StepKind::script;
        step.text = string(body, verb_place);
        try {
            GaugeScript::compile(step.text);
        } catch (const ScriptError& error) {
            fail(verb_place, error.what());
        }
    } else if (verb_key == "place" || verb_key == "remove") {
        step.kind = verb_key == "place" ? StepKind::place : StepKind::remove;
        step.text = string(body, verb_place);
    } else if (verb_key == "fault") {
        step.kind = StepKind::fault;
        const std::string fault = string(body, verb_place);
        std::set<std::string> allowed;
        if (fault == "window_gone") {
            step.fault = FaultKind::window_gone;
        } else if (fault == "window_back") {
            step.fault = FaultKind::window_back;
        } else if (fault == "failed_exchanges") {
            step.fault = FaultKind::failed_exchanges;
            allowed = {"answer", "count"};
        } else if (fault == "damaged_record") {
            step.fault = FaultKind::damaged_record;
            allowed = {"record", "field", "value"};
        } else if (fault == "none") {
            step.fault = FaultKind::none;
        } else {
            fail(verb_place, "unknown fault \"" + fault +
                                 "\" (window_gone, window_back, failed_exchanges, "
                                 "damaged_record or none)");
        }
        for (const char* key : {"answer", "count", "record", "field", "value"}) {
            if (value.contains(key) && allowed.count(key) == 0) {
                fail(child(where, key),
                     std::string("\"") + key + "\" does not go with the fault \"" + fault + "\"");
            }
        }
        if (value.contains("answer")) {
            step.answer = static_cast<int32_t>(
                integer(value["answer"], child(where, "answer"), INT32_MIN, INT32_MAX));
            if (step.answer == OFFSET_EXCHANGE_DONE) {
                fail(child(where, "answer"), "1 is the answer of a good exchange, not a fault");
            }
        }
        if (value.contains("count")) {
            step.count = whole(value["count"], child(where, "count"), 1'000'000);
        }
        if (step.fault == FaultKind::damaged_record) {
            for (const char* key : {"field", "value"}) {
                if (!value.contains(key)) {
                    fail(where, std::string("missing key \"") + key + "\"");
                }
            }
            if (value.contains("record")) {
                step.record_index =
                    static_cast<uint32_t>(whole(value["record"], child(where, "record"), 10000));
            }
            const std::string field = string(value["field"], child(where, "field"));
            if (field == "kind") {
                step.field = OffsetServer::RecordField::Kind;
            } else if (field == "size") {
                step.field = OffsetServer::RecordField::Size;
            } else {
                fail(child(where, "field"),
                     "unknown record field \"" + field + "\" (kind or size)");
            }
            step.field_value =
                static_cast<uint32_t>(whole(value["value"], child(where, "value"), 0xFFFFFFFF));
        }
    } else if (verb_key == "offset_server") {
        step.kind = StepKind::offset_server;
        step.server = server(body, verb_place);
    } else if (verb_key == "expect") {
        step.kind = StepKind::expect_value;
        step.reference = reference(body, verb_place);
        if (!value.contains("equals")) {
            fail(where, "missing key \"equals\"");
        }
        step.expected = number(value["equals"], child(where, "equals"));
        if (value.contains("tolerance")) {
            step.tolerance = number(value["tolerance"], child(where, "tolerance"));
            if (!(step.tolerance >= 0.0)) {
                fail(child(where, "tolerance"), "a tolerance cannot be negative");
            }
        }
    } else if (verb_key == "sent" || verb_key == "sent_only") {
        step.kind = verb_key == "sent" ? StepKind::expect_sent : StepKind::expect_sent_only;
        step.events = patterns(body, verb_place);
        if (step.kind == StepKind::expect_sent && step.events.empty()) {
            fail(verb_place, "an empty list expects nothing: use \"sent_only\": [] for no event");
        }
        step.from = EventSender::module;
        if (value.contains("from")) {
            const std::string from = string(value["from"], child(where, "from"));
            if (from == "module") {
                step.from = EventSender::module;
            } else if (from == "scenario") {
                step.from = EventSender::scenario;
            } else if (from == "any") {
                step.from.reset();
            } else {
                fail(child(where, "from"),
                     "unknown sender \"" + from + "\" (module, scenario or any)");
            }
        }
    } else {
        step.kind = StepKind::expect_exchanges;
        if (value.contains("exchanges")) {
            step.exchanges = whole(value["exchanges"], child(where, "exchanges"), UINT32_MAX);
        }
        if (value.contains("reads")) {
            step.reads = whole(value["reads"], child(where, "reads"), UINT32_MAX);
        }
        if (value.contains("writes")) {
            step.writes = whole(value["writes"], child(where, "writes"), UINT32_MAX);
        }
    }
    return step;
}

// Replays the A: variables the scenario sets and reads on a model of the
// aircraft systems, so that a unit of the wrong family is refused now rather
// than in the middle of the run.
class SimvarCheck {
  public:
    explicit SimvarCheck(const Reader& reader) : reader_(reader) {}

    void set(const Reference& ref, double value, const std::string& where) {
        if (ref.kind != ReferenceKind::simvar) {
            return;
        }
        try {
            systems_.set(ref.name, ref.index, value, ref.unit);
        } catch (const UnitError& error) {
            reader_.fail(where, error.what());
        }
    }
    void read(const Reference& ref, const std::string& where) {
        if (ref.kind != ReferenceKind::simvar) {
            return;
        }
        try {
            systems_.get(ref.name, ref.index, ref.unit);
        } catch (const UnitError& error) {
            reader_.fail(where, error.what());
        }
    }

  private:
    const Reader& reader_;
    Aircraft systems_;
};

// JSON lets an object repeat a key and keeps one of the values; in a
// scenario that is always a slip (an initial value given twice, say), so it
// is refused, with the place of the second one.
class DuplicateKeys {
  public:
    explicit DuplicateKeys(const Reader& reader) : reader_(reader) {}

    bool on(json::parse_event_t event, const json& parsed) {
        switch (event) {
            case json::parse_event_t::object_start:
                stack_.push_back({true, {}, 0, {}});
                break;
            case json::parse_event_t::array_start:
                stack_.push_back({false, {}, 0, {}});
                break;
            case json::parse_event_t::key: {
                Level& top = stack_.back();
                top.key = parsed.get<std::string>();
                if (!top.keys.insert(top.key).second) {
                    reader_.fail(pointer(), "the key \"" + top.key + "\" is given twice");
                }
                break;
            }
            case json::parse_event_t::object_end:
            case json::parse_event_t::array_end:
                stack_.pop_back();
                next_element();
                break;
            case json::parse_event_t::value:
                next_element();
                break;
        }
        return true;
    }

  private:
    struct Level {
        bool object;
        std::string key;  // of the member being read
        size_t index;     // of the element being read
        std::set<std::string> keys;
    };

    void next_element() {
        if (!stack_.empty() && !stack_.back().object) {
            ++stack_.back().index;
        }
    }

    std::string pointer() const {
        std::string out;
        for (const Level& level : stack_) {
            out = level.object ? Reader::child(out, level.key) : Reader::child(out, level.index);
        }
        return out;
    }

    const Reader& reader_;
    std::vector<Level> stack_;
};

}  // namespace

std::optional<uint32_t> resolve_event(const std::string& text) {
    if (auto id = cockpit_event_id(text)) {
        return id;
    }
    if (auto id = key_event_id(text)) {
        return id;
    }
    if (text.size() > 2 && text.size() <= 10 && text[0] == '0' &&
        (text[1] == 'x' || text[1] == 'X') && std::all_of(text.begin() + 2, text.end(), [](char c) {
            return std::isxdigit(static_cast<unsigned char>(c));
        })) {
        return static_cast<uint32_t>(std::strtoull(text.c_str() + 2, nullptr, 16));
    }
    return std::nullopt;
}

std::string event_label(uint32_t id) {
    if (auto name = cockpit_event_name(id)) {
        return std::string(*name);
    }
    if (auto name = key_event_name(id)) {
        return std::string(*name);
    }
    return hex(id);
}

Scenario parse_scenario(const std::string& text, const std::string& file) {
    Reader reader(file);
    json document;
    try {
        DuplicateKeys duplicates(reader);
        document = json::parse(text, [&](int, json::parse_event_t event, json& parsed) {
            return duplicates.on(event, parsed);
        });
    } catch (const json::parse_error& error) {
        std::string what = error.what();
        const auto bracket = what.find("] ");
        if (bracket != std::string::npos) {
            what = what.substr(bracket + 2);
        }
        throw ScenarioError(file + ": not valid JSON: " + what);
    }
    reader.expect_object(document, "");
    reader.allow_keys(document, "",
                      {"name", "description", "event_delivery", "frame_rate", "frames",
                       "offset_server", "gauges", "initial", "timeline", "trace"});

    Scenario scenario;
    scenario.file = file;
    if (document.contains("name")) {
        scenario.name = reader.string(document["name"], "/name");
    }
    if (document.contains("description")) {
        scenario.description = reader.string(document["description"], "/description");
    }
    if (document.contains("event_delivery")) {
        const std::string mode = reader.string(document["event_delivery"], "/event_delivery");
        if (mode == "immediate") {
            scenario.delivery = EventDelivery::immediate;
        } else if (mode == "deferred") {
            scenario.delivery = EventDelivery::deferred;
        } else {
            reader.fail("/event_delivery",
                        "unknown event delivery \"" + mode + "\" (immediate or deferred)");
        }
    }
    if (document.contains("frame_rate")) {
        scenario.frame_rate = reader.number(document["frame_rate"], "/frame_rate");
        if (!(scenario.frame_rate >= 1.0 && scenario.frame_rate <= 1000.0)) {
            reader.fail("/frame_rate", "a frame rate runs from 1 to 1000 frames per second");
        }
    }
    if (document.contains("offset_server")) {
        scenario.server = reader.server(document["offset_server"], "/offset_server");
    }
    if (document.contains("gauges")) {
        const json& gauges = document["gauges"];
        reader.expect_array(gauges, "/gauges");
        for (size_t i = 0; i < gauges.size(); ++i) {
            const std::string where = Reader::child("/gauges", i);
            scenario.gauges.push_back(reader.string(gauges[i], where));
            scenario.gauge_uses.push_back({scenario.gauges.back(), where});
        }
    }

    SimvarCheck simvars(reader);
    if (document.contains("initial")) {
        const json& initial = document["initial"];
        reader.expect_object(initial, "/initial");
        for (auto it = initial.begin(); it != initial.end(); ++it) {
            const std::string where = Reader::child("/initial", it.key());
            if (it.key() == "tanks") {
                for (const Assignment& a : reader.tanks(it.value(), where)) {
                    scenario.initial.push_back(a);
                }
                continue;
            }
            Reference ref;
            try {
                ref = parse_reference(it.key());
            } catch (const ReferenceError& error) {
                reader.fail(where, error.what());
            }
            scenario.initial.push_back(reader.assignment(ref, it.value(), where));
            simvars.set(ref, scenario.initial.back().value, where);
        }
    }

    uint64_t last_frame = 0;
    if (document.contains("timeline")) {
        const json& timeline = document["timeline"];
        reader.expect_array(timeline, "/timeline");
        for (size_t i = 0; i < timeline.size(); ++i) {
            const std::string where = Reader::child("/timeline", i);
            Step step = reader.step(timeline[i], where);
            if (step.frame < last_frame) {
                reader.fail(Reader::child(where, "frame"),
                            "frame " + std::to_string(step.frame) + " comes after frame " +
                                std::to_string(last_frame) + ": the timeline runs forward");
            }
            last_frame = step.frame;
            for (const Assignment& a : step.assignments) {
                simvars.set(a.reference, a.value, where);
            }
            if (step.kind == StepKind::expect_value) {
                simvars.read(step.reference, Reader::child(where, "expect"));
            }
            if (step.kind == StepKind::place || step.kind == StepKind::remove) {
                scenario.gauge_uses.push_back(
                    {step.text,
                     Reader::child(where, step.kind == StepKind::place ? "place" : "remove")});
            }
            scenario.timeline.push_back(std::move(step));
        }
    }

    // The panel as the run will see it: frame-0 steps, then the gauges
    // placed at the start, then the later steps.
    std::map<std::string, int> on_panel;
    bool start_placed = false;
    for (const Step& step : scenario.timeline) {
        if (step.frame > 0 && !start_placed) {
            for (const std::string& gauge : scenario.gauges) {
                ++on_panel[gauge];
            }
            start_placed = true;
        }
        if (step.kind == StepKind::place) {
            ++on_panel[step.text];
        } else if (step.kind == StepKind::remove && on_panel[step.text]-- == 0) {
            reader.fail(
                Reader::child(step.where, "remove"),
                "\"" + step.text + "\" is not on the panel at frame " + std::to_string(step.frame));
        }
    }

    scenario.frames = last_frame;
    if (document.contains("frames")) {
        scenario.frames = reader.whole(document["frames"], "/frames", MAX_FRAMES);
        if (scenario.frames < last_frame) {
            reader.fail("/frames", "the timeline reaches frame " + std::to_string(last_frame) +
                                       ", beyond the " + std::to_string(scenario.frames) +
                                       " frames to run");
        }
    }

    if (document.contains("trace")) {
        const json& trace = document["trace"];
        reader.expect_array(trace, "/trace");
        for (size_t i = 0; i < trace.size(); ++i) {
            const std::string where = Reader::child("/trace", i);
            scenario.trace.push_back(reader.reference(trace[i], where));
            simvars.read(scenario.trace.back(), where);
        }
    }
    return scenario;
}

Scenario load_scenario(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        throw ScenarioError(file.string() + ": cannot be read");
    }
    std::ostringstream text;
    text << in.rdbuf();
    return parse_scenario(text.str(), file.string());
}

void check_gauge_names(const Scenario& scenario, const std::vector<std::string>& available) {
    for (const GaugeUse& use : scenario.gauge_uses) {
        if (std::find(available.begin(), available.end(), use.name) == available.end()) {
            std::string list;
            for (const std::string& name : available) {
                list += list.empty() ? "" : ", ";
                list += name;
            }
            throw ScenarioError(scenario.file + ": " + use.where + ": the module has no gauge \"" +
                                use.name + "\" (it has " + list + ")");
        }
    }
}

}  // namespace deckhost
