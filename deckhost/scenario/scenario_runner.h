// Running a scenario: a host session driven frame by frame through the
// scenario's timeline, its expectations checked, its references traced, and
// a report that says what happened and what failed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "deckhost/scenario/run_story.h"
#include "deckhost/scenario/scenario.h"
#include "deckhost/session/session.h"

namespace deckhost {

struct RunOptions {
    std::optional<std::filesystem::path> module_path;  // else the default
    std::optional<EventDelivery> delivery;             // else the scenario's, else immediate
    std::vector<Reference> extra_trace;                // traced besides the scenario's own
    bool keep_trace = false;                           // fill RunReport::trace
    // Called at the end of every frame, frame 0 included.
    std::function<void(const Session&)> on_frame_end;
};

// One failed expectation, or a fault of the run itself.
struct Failure {
    uint64_t frame = 0;
    std::string text;  // one line: frame, reference, expected and actual
    // The same in parts, for a results file: the step's place and line, the
    // phase it fell in (empty before the first), what was checked, and the
    // expected and actual values (empty for a fault of the run itself).
    std::string where;
    int line = 0;
    std::string phase;
    std::string checked;
    std::string expected;
    std::string actual;
};

// A phase of the sortie, from the frame that names it to the next phase or
// the end of the run.
struct PhaseRecord {
    std::string name;
    std::string note;
    uint64_t first_frame = 0;
    uint64_t frames = 0;   // the panel updates run in it (frame 0, the start, is none)
    double seconds = 0.0;  // frames x the frame time
};

struct TraceTable {
    std::vector<std::string> columns;       // the references, as written
    std::vector<std::vector<double>> rows;  // one per frame from 0: frame, then columns
    std::vector<std::string> exchanges;     // per row: the frame's exchanges (exchange_text.h)
    std::vector<std::string> faults;        // per row: what the faults did, " | " between
};

struct RunReport {
    std::string scenario_file;
    std::string scenario_name;
    std::filesystem::path module_path;
    EventDelivery delivery = EventDelivery::immediate;
    double frame_time = 0.0;
    uint64_t frames_run = 0;
    std::vector<std::string> gauges_placed;  // every gauge placed during the run
    std::vector<std::string> gauges_at_end;  // still placed before the end
    uint64_t events_by_module = 0;
    uint64_t events_by_scenario = 0;
    uint64_t scripts_run = 0;
    uint64_t exchanges = 0;
    uint64_t reads = 0;
    uint64_t writes = 0;
    double speed = 0.0;
    double distance = 0.0;  // along the deck; where it left the deck, once airborne
    bool airborne = false;
    double attitude = 0.0;
    uint64_t module_allocations = 0;
    uint64_t expectations_checked = 0;
    std::vector<std::string> host_errors;  // the module's faulty use of services
    std::vector<Failure> failures;
    std::vector<PhaseRecord> phases;  // in frame order
    std::vector<StoryPart> story;     // the run told part by part (run_story.h)
    TraceTable trace;

    // An expectation failed, a service was misused or the module allocated.
    bool passed() const {
        return failures.empty() && host_errors.empty() && module_allocations == 0;
    }
};

// Runs the scenario. Throws ReadError (gauge names the module lacks) or
// std::runtime_error (the module cannot be loaded) before anything runs: the
// gauge names are checked before the module is initialised.
RunReport run_scenario(const Scenario& scenario, const RunOptions& options);

// The session a scenario sets up: its event delivery unless `delivery` is
// given, its frame rate and its offset server; the module at `module_path`,
// else the default.
SessionOptions scenario_session_options(const Scenario& scenario,
                                        const std::optional<std::filesystem::path>& module_path,
                                        std::optional<EventDelivery> delivery);

// The module's gauge names, read from its library without initialising it.
std::vector<std::string> module_gauge_names(const std::filesystem::path& module_path);

}  // namespace deckhost
