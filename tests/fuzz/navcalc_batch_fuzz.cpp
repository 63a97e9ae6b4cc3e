// Fuzz target: navcalc's batch mode, in name=value and in JSON output. The
// input after the first byte is standard input; the first byte chooses the
// options. Whatever the lines hold, every line that is not blank or a
// comment gets exactly one answer followed by an empty line, the batch ends
// with status 0 and nothing but warnings on standard error, the output is plain text,
// and in JSON every answer is one object.
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "tests/fuzz/fuzz_checks.h"
#include "tools/navcalc/navcalc_app.h"

namespace {

// Lines that navcalc answers: those with a first word not starting with '#'.
int answered_lines(const std::string& input) {
    std::istringstream in(input);
    std::string line;
    int count = 0;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string first;
        if (words >> first && first[0] != '#') {
            ++count;
        }
    }
    return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    const bool json = (data[0] & 1) != 0;
    std::vector<const char*> argv = {"navcalc", "--batch"};
    if (json) {
        argv.push_back("--json");
    }
    if ((data[0] & 2) != 0) {
        argv.push_back("--var");
        argv.push_back("16=0x0345");
    }
    const std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::istringstream in(input);
    std::ostringstream out;
    std::ostringstream err;
    const int status = navcalc::run(static_cast<int>(argv.size()), argv.data(), in, out, err);

    const std::string text = out.str();
    fuzzcheck::require(status == navcalc::kExitOk, "a batch ends with status 0");
    fuzzcheck::require(fuzzcheck::only_navcalc_warnings(err.str()),
                       "a batch writes nothing but warnings on standard error", err.str());
    fuzzcheck::require(fuzzcheck::is_plain_text(text), "the output is plain text", text);

    std::istringstream lines(text);
    std::string line;
    int answers = 0;
    while (std::getline(lines, line)) {
        if (line.empty()) {
            ++answers;
        } else if (json) {
            const auto object = nlohmann::json::parse(line, nullptr, false);
            fuzzcheck::require(object.is_object(), "a JSON answer is one object", line);
        }
    }
    fuzzcheck::require(answers == answered_lines(input), "every call gets one answer", text);
    return 0;
}
