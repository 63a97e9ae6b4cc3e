// Fuzz target: a live session's reader of what its HTTP clients send. Any
// body is either an action (a step of the timeline, never an expectation)
// or a control, or it is refused with one line of plain text; nothing else
// escapes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "deckhost/live/action_request.h"
#include "tests/fuzz/fuzz_checks.h"

using namespace deckhost;

namespace {

const std::vector<std::string> kGauges = {"SurGonflage", "VideVite", "AccelerationControl",
                                          "ReglageCarburant"};

void check_refusal(const ActionRefused& refused) {
    const std::string line = refused.what();
    fuzzcheck::require(!line.empty(), "a refusal says what is wrong");
    fuzzcheck::require(line.find('\n') == std::string::npos, "a refusal is one line", line);
    fuzzcheck::require(fuzzcheck::is_plain_text(line), "a refusal is plain text", line);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string body(reinterpret_cast<const char*>(data), size);
    try {
        const ActionRequest action = read_action(body, kGauges);
        fuzzcheck::require(!action.step.is_expectation(), "an expectation is never taken");
        fuzzcheck::require(!action.json.contains("frame"), "the frame is the session's to give");
    } catch (const ActionRefused& refused) {
        check_refusal(refused);
    }
    try {
        const Control control = read_control(body);
        fuzzcheck::require(control.kind != ControlKind::speed || control.speed == 0 ||
                               control.speed == 1 || control.speed == 4 || control.speed == 16,
                           "a speed is one of the four");
    } catch (const ActionRefused& refused) {
        check_refusal(refused);
    }
    return 0;
}
