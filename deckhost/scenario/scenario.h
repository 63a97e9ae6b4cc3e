// Scenario files: a sortie of the cockpit as JSON, read and checked in full
// before anything runs. The format is described in docs/scenarios.md.
//
// A scenario that is not valid JSON, has a key the format does not know, a
// reference or name that does not resolve, or a value of the wrong type is
// refused with a ReadError naming the file, the place (a JSON pointer)
// and what is wrong.
//
// The timeline's steps are described in deckhost/drive/step.h.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "deckhost/drive/json_reader.h"
#include "deckhost/drive/read_error.h"
#include "deckhost/drive/step.h"
#include "deckhost/drive/step_verbs.h"
#include "deckhost/session/panel_services.h"
#include "deckhost/text/text.h"

namespace deckhost {

struct GaugeUse {
    std::string name;
    std::string where;
    int line = 0;
};

struct Scenario {
    std::string file;
    std::string name;
    std::string description;
    std::optional<EventDelivery> delivery;
    double frame_rate = 18.0;
    uint64_t frames = 0;
    ServerSettings server;
    std::vector<std::string> gauges;
    std::vector<Assignment> initial;
    std::vector<Step> timeline;  // in frame order
    std::vector<Reference> trace;
    std::vector<GaugeUse> gauge_uses;  // every gauge name the scenario mentions
    // What is allowed but almost surely a slip, each a message with its
    // place: a unit of another family than the module's for one of its
    // cockpit variables.
    std::vector<std::string> warnings;
    // The keys that set a session up, as written: every key but "frames",
    // "timeline" and "trace" (what a live session started from the scenario
    // records as its own).
    Json setup = Json::object();
};

// The keys of a scenario file, each with what it holds and means: what the
// reader allows and the JSON Schema describes. "$schema" names the file's
// schema for an editor and is otherwise ignored.
const std::vector<StepKey>& scenario_keys();

// Reads and checks a scenario file. Every fault found is reported, in file
// order, in one ReadError (up to JsonReader::kMaxFaults). With the
// module's gauge names, the gauges the scenario names are checked too.
Scenario load_scenario(const std::filesystem::path& file,
                       const std::vector<std::string>* module_gauges = nullptr);
// The same from text; `file` names it in messages.
Scenario parse_scenario(const std::string& text, const std::string& file,
                        const std::vector<std::string>* module_gauges = nullptr);

// Refuses a scenario that names a gauge the module does not have.
void check_gauge_names(const Scenario& scenario, const std::vector<std::string>& available);

}  // namespace deckhost
