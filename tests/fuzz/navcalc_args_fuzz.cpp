// Fuzz target: navcalc's command line. The input is split at NUL bytes into
// the arguments. Whatever they are, navcalc ends with status 0 and prints
// plain text and nothing but warnings on standard error, or with status 2, prints
// nothing on standard output and one line of plain text on standard error.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "tests/fuzz/fuzz_checks.h"
#include "tools/navcalc/navcalc_app.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> words = {"navcalc"};
    std::string word;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            words.push_back(word);
            word.clear();
        } else {
            word += static_cast<char>(data[i]);
        }
    }
    if (size > 0) {
        words.push_back(word);
    }
    std::vector<const char*> argv;
    for (const std::string& w : words) {
        argv.push_back(w.c_str());
    }
    std::istringstream in("conv_int_to_bcd 99\n");  // for --batch
    std::ostringstream out;
    std::ostringstream err;
    const int status = navcalc::run(static_cast<int>(argv.size()), argv.data(), in, out, err);

    const std::string text = out.str();
    const std::string message = err.str();
    if (status == navcalc::kExitOk) {
        fuzzcheck::require(fuzzcheck::only_navcalc_warnings(message),
                           "a success writes nothing but warnings on standard error", message);
        fuzzcheck::require(fuzzcheck::is_plain_text(text), "the output is plain text", text);
        return 0;
    }
    fuzzcheck::require(status == navcalc::kExitUsage, "a failure is a usage error");
    fuzzcheck::require(text.empty(), "a usage error prints nothing on standard output", text);
    fuzzcheck::require(!message.empty() && message.find('\n') == message.size() - 1,
                       "a usage error is one line", message);
    fuzzcheck::require(fuzzcheck::is_plain_text(message), "a usage error is plain text", message);
    return 0;
}
