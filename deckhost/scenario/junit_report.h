// The results of a run of many scenarios as JUnit XML, the results file
// every CI system reads: one testsuite for the run, one testcase per
// scenario (its class from its folder, its name from its file), a failure
// per failed expectation, an error for a scenario that was refused or whose
// module could not be loaded, a skipped case for one that Ctrl-C kept from
// running, and what each run printed as its system-out. Any text, control
// characters included, is written so that the file stays well-formed XML.
#pragma once

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "deckhost/scenario/run_outcome.h"

namespace deckhost {

struct JunitRun {
    std::string timestamp;  // when the run started, ISO 8601 in UTC
    std::string hostname;
    double seconds = 0.0;
    std::vector<std::pair<std::string, std::string>> properties;
    std::vector<RunOutcome> outcomes;  // in the order of the files
};

void write_junit(const JunitRun& run, std::ostream& out);

// A text as XML character data or an attribute value: markup characters as
// entities, and what XML cannot hold (control characters, bytes that are
// not UTF-8) as visible escapes (\x00), as the report shows them.
std::string xml_text(const std::string& text);

// The class and name of a scenario's testcase: "tests.gauges" and
// "fuel_dump" for tests/gauges/fuel_dump.json.
std::pair<std::string, std::string> junit_case_name(const std::string& file);

}  // namespace deckhost
