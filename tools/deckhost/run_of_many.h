// deckhost run on many scenarios at once: folders taken as every *.json
// below them, in name order, and each scenario run in a process of its own
// (deckhost run FILE --outcome OUT), several at a time, so that no module
// state is shared and each result is that of the scenario run alone. One
// line per scenario as it ends, a closing count, and, if asked, the JUnit
// XML of the whole run, written whole or not at all.
#pragma once

#include <string>
#include <vector>

namespace deckhost_tool {

struct BatchOptions {
    std::vector<std::string> files;       // every scenario, folders expanded
    unsigned jobs = 1;                    // processes at a time
    std::string junit;                    // the results file, if any
    std::vector<std::string> child_args;  // what each run is given besides its file
    std::string delivery;                 // for the results file's properties
    std::string module;                   // likewise
};

// The scenario files `paths` name: a file as it is, a folder as every
// *.json below it in name order. Empty, having said why, on a path that is
// neither, or a folder with no scenario.
std::vector<std::string> scenario_paths(const std::vector<std::string>& paths, bool& ok);

// The processors this machine has, at least 1.
unsigned processor_count();

// Runs them all; returns the worst status, as several files do: 2, then 1,
// then 3. Ctrl-C stops the rest and reports what ran, with status 2.
int run_batch(const BatchOptions& options);

}  // namespace deckhost_tool
