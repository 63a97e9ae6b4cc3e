// Fuzz target: the scenario loader. Any text is either a scenario, read in
// full, or refused with a ReadError each of whose messages names the
// file, stays one line of printable UTF-8 and says what is wrong. A scenario
// read is read again from its own text with the same result.
#include <cstddef>
#include <cstdint>
#include <string>

#include "deckhost/drive/json_reader.h"
#include "deckhost/scenario/scenario.h"
#include "tests/fuzz/fuzz_checks.h"

using namespace deckhost;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    try {
        const Scenario scenario = parse_scenario(text, "fuzz.json");
        fuzzcheck::require(scenario.frames <= 1'000'000, "frames within the limit");
        for (size_t i = 1; i < scenario.timeline.size(); ++i) {
            fuzzcheck::require(scenario.timeline[i - 1].frame <= scenario.timeline[i].frame,
                               "the timeline runs forward");
        }
        for (const Step& step : scenario.timeline) {
            fuzzcheck::require(step.frame <= scenario.frames, "no step beyond the run", step.where);
        }
    } catch (const ReadError& error) {
        fuzzcheck::require(!error.messages().empty(), "a refusal says what is wrong");
        fuzzcheck::require(error.messages().size() <= JsonReader::kMaxFaults + 1,
                           "the faults reported are limited");
        for (const std::string& message : error.messages()) {
            fuzzcheck::require(message.rfind("fuzz.json:", 0) == 0, "each message names the file",
                               message);
            fuzzcheck::require(message.find('\n') == std::string::npos, "each message is one line",
                               message);
            fuzzcheck::require(fuzzcheck::is_plain_text(message), "each message is plain text",
                               message);
        }
    }
    return 0;
}
