// Reading the values steps are made of; every fault names its place.
#include "deckhost/drive/step_reader.h"

#include <cstdio>

#include "deckhost/drive/event_names.h"

namespace deckhost {

Reference StepReader::reference(const Json& value, const std::string& where) const {
    return reference_key(string(value, where), where);
}

// parse_reference knows nothing of places, so its error is caught here and reported again at
// `where`. fail must not return, as there is no reference to give back after it.
Reference StepReader::reference_key(const std::string& text, const std::string& where) const {
    try {
        return parse_reference(text);
    } catch (const ReferenceError& error) {
        fail(where, error.what());
    }
}

// The number is checked against the reference's type before the pair is made, so a fraction for an
// s32 offset is refused while reading, not when it is written. The message names the reference,
// because the place is that of the value.
Assignment StepReader::assignment(const Reference& ref, const Json& value,
                                  const std::string& where) const {
    const double number_value = number(value, where);
    try {
        check_writable(ref, number_value);
    } catch (const ReferenceError& error) {
        fail(where, std::string(error.what()) + " (for " + ref.text + ")");
    }
    return {ref, number_value};
}

// A string goes through resolve_event, whether it holds a name or "0x..."; a JSON number is the id
// itself, limited to 0xFFFFFFFF so that the cast loses nothing.
uint32_t StepReader::event(const Json& value, const std::string& where) const {
    if (value.is_string()) {
        const std::string text = value.get<std::string>();
        if (auto id = resolve_event(text)) {
            return *id;
        }
        fail(where, unknown_event(text));
    }
    return static_cast<uint32_t>(whole(value, where, 0xFFFFFFFFull));
}

uint32_t StepReader::event_value(const Json& value, const std::string& where) const {
    // The range spans signed and unsigned 32-bit numbers, and the mask keeps the low 32 bits: -1
    // and 4294967295 both give 0xFFFFFFFF.
    return static_cast<uint32_t>(integer(value, where, INT32_MIN, 0xFFFFFFFFll) & 0xFFFFFFFF);
}

// Treats a lone item as a list of one, so both forms share the loop. An empty array gives an empty
// result, which the caller must judge: read_sent refuses it, read_sent_only takes it.
std::vector<EventPattern> StepReader::patterns(const Json& value, const std::string& where) const {
    std::vector<EventPattern> out;
    const bool list = value.is_array();
    const size_t size = list ? value.size() : 1;
    for (size_t i = 0; i < size; ++i) {
        const Json& item = list ? value[i] : value;
        const std::string place = list ? child(where, i) : where;
        const bool detailed = item.is_object();
        if (detailed) {
            allow_keys(item, place, {"event", "value"});
        }
        const Json& name = detailed ? required(item, place, "event") : item;
        EventPattern pattern;
        pattern.id = event(name, detailed ? child(place, "event") : place);
        pattern.label = name.is_string() ? name.get<std::string>() : event_label(pattern.id);
        if (detailed && item.contains("value")) {
            pattern.value = event_value(item["value"], child(place, "value"));
        }
        out.push_back(pattern);
    }
    return out;
}

std::vector<Assignment> StepReader::tanks(const Json& value, const std::string& where) const {
    expect_object(value, where);
    std::vector<Assignment> out;
    for (auto it = value.begin(); it != value.end(); ++it) {
        const std::string place = child(where, it.key());
        const TankKind* kind = find_tank_kind(it.key());
        if (kind == nullptr) {
            fail(place, unknown_tank_kind(it.key()));
        }
        bool raw = false;
        const Json* levels = &it.value();
        std::string levels_place = place;
        if (levels->is_object()) {
            allow_keys(*levels, place, {"percent", "raw"});
            // With just two keys allowed, a size of 1 means exactly one of them. It also rules out
            // {}, for which begin() below would have no element to give.
            if (levels->size() != 1) {
                fail(place, "give either \"percent\" or \"raw\"");
            }
            raw = levels->contains("raw");
            levels_place = child(place, raw ? "raw" : "percent");
            levels = &levels->begin().value();
        }
        std::vector<double> values;
        if (levels->is_array()) {
            if (levels->size() != kind->offsets.size()) {
                fail(levels_place, std::string(kind->name) + " has " +
                                       std::to_string(kind->offsets.size()) +
                                       " tank(s): give that many levels");
            }
            for (size_t i = 0; i < levels->size(); ++i) {
                values.push_back(number((*levels)[i], child(levels_place, i)));
            }
        } else {
            // One number stands for each tank of the kind: 50 for a kind with two tanks becomes
            // {50, 50}.
            values.assign(kind->offsets.size(), number(*levels, levels_place));
        }
        for (size_t i = 0; i < values.size(); ++i) {
            double level = values[i];
            // A percentage becomes a level here, 80 giving 6710886 after truncation. A raw level
            // is passed on unchanged, and assignment refuses it if it is a fraction or does not
            // fit an s32.
            if (!raw) {
                try {
                    level = tank_level_from_percent(values[i]);
                } catch (const ReferenceError& error) {
                    fail(levels_place, error.what());
                }
            }
            out.push_back(assignment(tank_offset_reference(kind->offsets[i]), level, levels_place));
        }
    }
    return out;
}

// A key that is not given leaves its setting empty, which keeps it apart from one given as 0 or
// false. The limits match the field types, so the casts cut nothing off.
ServerSettings StepReader::server(const Json& value, const std::string& where) const {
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
        settings.mark = static_cast<uint16_t>(whole(value["mark"], child(where, "mark"), 0xFFFF));
    }
    if (value.contains("sim_id")) {
        settings.sim_id =
            static_cast<uint16_t>(whole(value["sim_id"], child(where, "sim_id"), 0xFFFF));
    }
    return settings;
}

}  // namespace deckhost
