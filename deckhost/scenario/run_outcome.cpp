// Outcomes as JSON, between the process of a run and the one that started it.
#include "deckhost/scenario/run_outcome.h"

#include <stdexcept>

namespace deckhost {

// Fields the starting process fills (seconds, output, ran) are not written. Each key must be
// spelled as outcome_from_json reads it, so a field added to one needs adding to the other.
Json outcome_json(const RunOutcome& outcome) {
    // Starting from an array makes a run without failures write [] and not null.
    Json failures = Json::array();
    for (const Failure& f : outcome.failures) {
        failures.push_back({{"frame", f.frame},
                            {"text", f.text},
                            {"where", f.where},
                            {"line", f.line},
                            {"phase", f.phase},
                            {"checked", f.checked},
                            {"expected", f.expected},
                            {"actual", f.actual}});
    }
    return {
        {"file", outcome.file},       {"name", outcome.name},     {"status", outcome.status},
        {"refused", outcome.refused}, {"frames", outcome.frames}, {"delivery", outcome.delivery},
        {"module", outcome.module},   {"failures", failures},     {"errors", outcome.errors}};
}

// Every key read here is required: at() throws when one is missing, and get() when its value is of
// the wrong kind, such as a string for "frames". Extra keys are ignored, and the fields that are
// not in the JSON keep the defaults of RunOutcome.
RunOutcome outcome_from_json(const Json& json) {
    try {
        RunOutcome outcome;
        outcome.file = json.at("file").get<std::string>();
        outcome.name = json.at("name").get<std::string>();
        outcome.status = json.at("status").get<int>();
        outcome.refused = json.at("refused").get<bool>();
        outcome.frames = json.at("frames").get<uint64_t>();
        outcome.delivery = json.at("delivery").get<std::string>();
        outcome.module = json.at("module").get<std::string>();
        // The failures are rebuilt in the order written, which keeps the order in which the run
        // listed them.
        for (const Json& f : json.at("failures")) {
            Failure failure;
            failure.frame = f.at("frame").get<uint64_t>();
            failure.text = f.at("text").get<std::string>();
            failure.where = f.at("where").get<std::string>();
            failure.line = f.at("line").get<int>();
            failure.phase = f.at("phase").get<std::string>();
            failure.checked = f.at("checked").get<std::string>();
            failure.expected = f.at("expected").get<std::string>();
            failure.actual = f.at("actual").get<std::string>();
            outcome.failures.push_back(failure);
        }
        outcome.errors = json.at("errors").get<std::vector<std::string>>();
        return outcome;
    } catch (const Json::exception& error) {
        // The JSON library's exceptions become the one type that the header promises, with the
        // library's own message kept as the reason.
        throw std::runtime_error(std::string("not an outcome of a run: ") + error.what());
    }
}

}  // namespace deckhost
