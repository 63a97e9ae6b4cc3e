// The scenario file's JSON Schema, made from the tables deckhost reads by
// (see scenario_schema.h).
//
// How it says what the reader says:
//   - numbers: the reader takes a JSON number, true or false (1 or 0) or a
//     hexadecimal string ("0x1254", "-0x10") wherever it takes a number, so
//     each number is one of those three; ranges hold for the JSON numbers;
//   - unknown keys: "additionalProperties": false on every object the reader
//     checks key by key;
//   - a step: its verb's schema applies when it holds the verb ("if"/"then"),
//     and in it every key that does not go with the verb is false, so that a
//     stray key, or a second verb, is refused at its own place, as deckhost
//     refuses it; a step with no verb fails "anyOf" at the step;
//   - names: enums of the tables' names; host event names are matched without
//     regard to case, as the reader matches them.
#include "deckhost/scenario/scenario_schema.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <map>

#include "deckhost/drive/event_names.h"
#include "deckhost/drive/reference.h"
#include "deckhost/drive/step_verbs.h"
#include "deckhost/offset/offset_server.h"
#include "deckhost/scenario/scenario.h"
#include "deckhost/script/key_event_names.h"
#include "deckhost/script/units.h"
#include "deckhost/session/panel_services.h"
#include "deckhost/world/cockpit.h"

namespace deckhost {

namespace {

constexpr const char* kHexPattern = "^-?0[xX][0-9A-Fa-f]+$";
// The reader trims a reference and knows it by its prefix.
constexpr const char* kReferencePattern = "^\\s*(?:L:|A:|offset:|module_var:|aircraft:|tank:)";

Json ref(const char* def) {
    return {{"$ref", std::string("#/$defs/") + def}};
}

Json names_of(const std::vector<std::string>& names) {
    return {{"enum", names}};
}

// A number as the reader takes it, within [low, high] when a range is given.
Json number_schema(double low, double high, bool whole) {
    Json json_number = {{"type", whole ? "integer" : "number"}};
    if (low < high && whole) {
        json_number["minimum"] = static_cast<int64_t>(low);
        json_number["maximum"] = static_cast<int64_t>(high);
    } else if (low < high) {
        json_number["minimum"] = low;
        json_number["maximum"] = high;
    }
    Json choices = Json::array({json_number, {{"type", "boolean"}}});
    choices.push_back({{"type", "string"}, {"pattern", kHexPattern}});
    return {{"anyOf", choices}};
}

// A pattern matching `word` in any letter case, as the host matches names.
std::string any_case(const std::string& word) {
    std::string out;
    const std::string upper = ascii_upper(word);
    const std::string lower = ascii_lower(word);
    for (size_t i = 0; i < word.size(); ++i) {
        if (upper[i] != lower[i]) {
            out += std::string("[") + upper[i] + lower[i] + "]";
        } else {
            out += word[i];
        }
    }
    return out;
}

Json event_schema() {
    std::string host;
    for (const std::string& name : key_event_names().names()) {
        host += (host.empty() ? "" : "|") + any_case(name);
    }
    Json choices = Json::array();
    choices.push_back(number_schema(0, UINT32_MAX, true)["anyOf"][0]);
    choices.push_back({{"type", "boolean"}});
    choices.push_back({{"type", "string"}, {"pattern", "^0[xX][0-9A-Fa-f]+$"}});
    choices.push_back(names_of(event_names()));
    choices.push_back({{"type", "string"}, {"pattern", "^(?:" + host + ")$"}});
    return {{"anyOf", choices}};
}

Json reference_schema() {
    // Completion offers a reference of every kind, and every unit after the
    // comma of an L: reference.
    Json examples = Json::array({"aircraft:speed", "aircraft:speed_kt", "aircraft:distance",
                                 "aircraft:airborne", "aircraft:acceleration", "aircraft:attitude",
                                 "offset:0x0B7C:s32", "module_var:77"});
    for (const TankKind& kind : tank_kinds()) {
        examples.push_back("tank:" + std::string(kind.name));
    }
    std::vector<std::string> units;
    for (const UnitAlias& alias : all_unit_aliases()) {
        if (std::find(units.begin(), units.end(), alias.canonical) == units.end()) {
            units.emplace_back(alias.canonical);
        }
    }
    for (const std::string& unit : units) {
        examples.push_back("L:name," + unit);
    }
    return {{"type", "string"}, {"pattern", kReferencePattern}, {"examples", examples}};
}

// The levels of one tank kind: for every tank, or one per tank in a list.
Json tank_levels_schema(size_t tanks, double low, double high, bool whole, const char* what) {
    Json one = number_schema(low, high, whole);
    Json list = {{"type", "array"}, {"items", one}, {"minItems", tanks}, {"maxItems", tanks}};
    return {{"description", what}, {"anyOf", Json::array({one, list})}};
}

Json tanks_schema() {
    // A percentage fits a tank level while its level, truncated, fits 32 bits.
    const double high = 2147483648.0 * 100.0 / TANK_FULL_SCALE;
    const double low = -2147483649.0 * 100.0 / TANK_FULL_SCALE;
    Json properties = Json::object();
    for (const TankKind& kind : tank_kinds()) {
        const size_t tanks = kind.offsets.size();
        Json percent =
            tank_levels_schema(tanks, low, high, false, "percent of full, for each tank");
        // The range of the JSON numbers, exclusive at the top, as truncation has it.
        for (Json* number :
             {&percent["anyOf"][0]["anyOf"][0], &percent["anyOf"][1]["items"]["anyOf"][0]}) {
            number->erase("maximum");
            (*number)["exclusiveMaximum"] = high;
        }
        Json raw = tank_levels_schema(tanks, INT32_MIN, INT32_MAX, true,
                                      "the level on the scale 0x800000 = 100 %, for each tank");
        Json detailed = {{"type", "object"},
                         {"properties", {{"percent", percent}, {"raw", raw}}},
                         {"additionalProperties", false},
                         {"minProperties", 1},
                         {"maxProperties", 1}};
        Json levels = percent;
        levels["anyOf"].push_back(detailed);
        levels["description"] = std::string(kind.name) + ": " + std::to_string(tanks) +
                                " tank(s); a percentage for each, a list with one per tank, "
                                "{\"percent\": ...} or {\"raw\": ...}";
        properties[std::string(kind.name)] = levels;
    }
    return {{"type", "object"}, {"properties", properties}, {"additionalProperties", false}};
}

Json server_schema() {
    return {{"type", "object"},
            {"properties",
             {{"present", {{"type", "boolean"}, {"description", "false: no server window at all"}}},
              {"version", number_schema(0, UINT32_MAX, true)},
              {"mark", number_schema(0, 0xFFFF, true)},
              {"sim_id", number_schema(0, 0xFFFF, true)}}},
            {"additionalProperties", false}};
}

Json events_schema(size_t at_least) {
    Json detailed = {{"type", "object"},
                     {"properties", {{"event", ref("event")}, {"value", ref("event_value")}}},
                     {"required", {"event"}},
                     {"additionalProperties", false}};
    Json one = {{"anyOf", Json::array({ref("event"), detailed})}};
    Json list = {{"type", "array"}, {"items", one}};
    if (at_least > 0) {
        list["minItems"] = at_least;
    }
    return {{"anyOf", Json::array({one, list})}};
}

Json value_schema(const StepKey& key) {
    switch (key.type) {
        case ValueType::frame:
            return number_schema(0, MAX_FRAMES, true);
        case ValueType::whole:
        case ValueType::integer:
            return number_schema(key.low, key.high, true);
        case ValueType::number:
            return key.low < key.high ? number_schema(key.low, key.high, false) : ref("number");
        case ValueType::text:
        case ValueType::script:
        case ValueType::gauge:
            return {{"type", "string"}};
        case ValueType::name:
            return {{"type", "string"}, {"pattern", "\\S"}};
        case ValueType::reference:
            return ref("reference");
        case ValueType::event:
            return ref("event");
        case ValueType::event_value:
            return ref("event_value");
        case ValueType::events:
            return events_schema(static_cast<size_t>(key.low));
        case ValueType::tanks:
            return ref("tanks");
        case ValueType::server:
            return ref("offset_server");
        case ValueType::exchanges:
            return {{"type", "array"}, {"items", {{"type", "string"}}}};
        case ValueType::fault_kind:
            return names_of(fault_kinds().names());
        case ValueType::record_field:
            return names_of(record_field_names().names());
        case ValueType::sender:
            return names_of(expected_senders().names());
        case ValueType::event_delivery:
            return names_of(event_deliveries().names());
        case ValueType::gauges:
            return {{"type", "array"}, {"items", {{"type", "string"}}}};
        case ValueType::initial:
            return {{"type", "object"},
                    {"properties", {{"tanks", ref("tanks")}}},
                    {"propertyNames",
                     {{"anyOf",
                       Json::array({{{"const", "tanks"}}, {{"pattern", kReferencePattern}}})}}},
                    {"additionalProperties", ref("number")}};
        case ValueType::timeline:
            return {{"type", "array"}, {"items", ref("step")}};
        case ValueType::references:
            return {{"type", "array"}, {"items", ref("reference")}};
    }
    return Json::object();
}

// A key's schema with its description, for an editor's hover.
Json key_schema(const StepKey& key) {
    Json schema = value_schema(key);
    schema["description"] = key.description;
    return schema;
}

const char* role_name(StepRole role);

// A verb's schema, described by its kind and then its value, wherever it
// stands: an editor shows the description of the last schema it applies.
Json verb_schema(const StepKind& kind) {
    Json verb = value_schema(kind.keys.front());
    verb["description"] = std::string(role_name(kind.role)) + ": " + kind.description +
                          "; its value: " + kind.keys.front().description;
    return verb;
}

const char* role_name(StepRole role) {
    switch (role) {
        case StepRole::action:
            return "action";
        case StepRole::phase:
            return "phase";
        case StepRole::expectation:
            return "expectation";
    }
    return "";
}

// The keys of a fault step that go with its kind, and those it requires.
Json fault_conditions(const StepKind& fault) {
    Json conditions = Json::array();
    for (const FaultKindRow& row : fault_kind_rows()) {
        Json forbidden = Json::object();
        for (const StepKey& key : fault.keys) {
            const std::string name = key.name;
            const bool own = name == fault.verb ||
                             std::find(row.keys.begin(), row.keys.end(), name) != row.keys.end();
            if (!own) {
                forbidden[name] = false;
            }
        }
        Json then = {{"properties", forbidden}};
        if (!row.required.empty()) {
            then["required"] = std::vector<std::string>(row.required.begin(), row.required.end());
        }
        conditions.push_back(
            {{"if", {{"properties", {{fault.verb, {{"const", row.name}}}}}}}, {"then", then}});
    }
    return conditions;
}

// The schema of a step of `kind`: its keys, none of the others.
Json kind_schema(const StepKind& kind, const std::vector<std::string>& every_key) {
    Json properties = Json::object();
    Json required = Json::array();
    for (const StepKey& key : kind.keys) {
        properties[key.name] =
            key.name == kind.keys.front().name ? verb_schema(kind) : key_schema(key);
        if (key.required) {
            required.push_back(key.name);
        }
    }
    for (const StepKey& key : common_step_keys()) {
        properties[key.name] = true;
    }
    for (const std::string& key : every_key) {
        if (!properties.contains(key)) {
            properties[key] = false;
        }
    }
    Json schema = {{"title", std::string(role_name(kind.role)) + ": " + kind.description},
                   {"properties", properties},
                   {"required", required}};
    if (std::string(kind.verb) == "fault") {
        schema["allOf"] = fault_conditions(kind);
    }
    return schema;
}

// A step: a frame, an optional note and one verb, each key described; the
// verb's own schema applies as soon as it is there.
Json step_schema() {
    std::map<std::string, std::vector<std::string>> meanings;  // key -> "verb: what"
    Json properties = Json::object();
    for (const StepKey& key : common_step_keys()) {
        properties[key.name] = key_schema(key);
    }
    for (const StepKind& kind : step_kinds()) {
        properties[kind.verb] = verb_schema(kind);
    }
    for (const StepKind& kind : step_kinds()) {
        for (size_t i = 1; i < kind.keys.size(); ++i) {
            if (!properties.contains(kind.keys[i].name)) {
                meanings[kind.keys[i].name].push_back(std::string(kind.verb) + ": " +
                                                      kind.keys[i].description);
            }
        }
    }
    for (const auto& [key, said] : meanings) {
        std::string description;
        for (const std::string& meaning : said) {
            if (description.find(meaning) == std::string::npos) {
                description += (description.empty() ? "" : "; ") + meaning;
            }
        }
        properties[key] = {{"description", description}};
    }
    Json any_verb = Json::array();
    Json each_verb = Json::array();
    for (const StepKind& kind : step_kinds()) {
        any_verb.push_back({{"required", {kind.verb}}});
        each_verb.push_back({{"if", {{"required", {kind.verb}}}},
                             {"then", ref(("step_" + std::string(kind.verb)).c_str())}});
    }
    return {{"type", "object"},
            {"description",
             "a step: its frame, an optional note and exactly one action or expectation"},
            {"properties", properties},
            {"required", {"frame"}},
            {"additionalProperties", false},
            {"anyOf", any_verb},
            {"allOf", each_verb}};
}

}  // namespace

Json scenario_schema() {
    const std::vector<std::string> every_key = all_step_keys();
    // The definitions carry no description of their own: an editor shows the
    // one of the key that uses them.
    Json defs = {{"number", number_schema(0, 0, false)},
                 {"event_value", number_schema(INT32_MIN, UINT32_MAX, true)},
                 {"event", event_schema()},
                 {"reference", reference_schema()},
                 {"tanks", tanks_schema()},
                 {"offset_server", server_schema()},
                 {"step", step_schema()}};
    for (const StepKind& kind : step_kinds()) {
        defs["step_" + std::string(kind.verb)] = kind_schema(kind, every_key);
    }
    Json properties = Json::object();
    for (const StepKey& key : scenario_keys()) {
        properties[key.name] = key_schema(key);
    }
    return {{"$schema", "https://json-schema.org/draft/2020-12/schema"},
            {"title", "deckhost scenario"},
            {"description",
             "A scenario of the cockpit for deckhost: the gauges to place, the initial values, "
             "and a timeline of actions and expectations by frame."},
            {"type", "object"},
            {"properties", properties},
            {"additionalProperties", false},
            {"$defs", defs}};
}

std::string scenario_schema_text() {
    return scenario_schema().dump(2) + "\n";
}

}  // namespace deckhost
