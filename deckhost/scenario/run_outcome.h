// How one scenario's run ended, as a run of many scenarios gathers it: each
// scenario runs in a process of its own, which writes its outcome to a file
// for the process that started it (deckhost run --outcome FILE), and the
// results file (junit_report.h) is made from the outcomes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "deckhost/drive/json_reader.h"
#include "deckhost/scenario/scenario_runner.h"

namespace deckhost {

struct RunOutcome {
    std::string file;
    std::string name;      // the scenario's own name, if it has one
    int status = 2;        // the exit status of its run
    bool refused = false;  // nothing of it ran: the scenario or the module was refused
    uint64_t frames = 0;
    std::string delivery;
    std::string module;
    std::vector<Failure> failures;    // the failed expectations and faults of the run
    std::vector<std::string> errors;  // why it was refused, or the module's misuses
    // Filled by the process that started the run:
    double seconds = 0.0;  // how long its process took
    std::string output;    // what it printed
    bool ran = true;       // false when Ctrl-C came first
};

Json outcome_json(const RunOutcome& outcome);
// Throws std::runtime_error for a document that is no outcome.
RunOutcome outcome_from_json(const Json& json);

}  // namespace deckhost
