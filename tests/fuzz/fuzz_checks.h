// What the fuzz targets check beyond the sanitizers: a failed check prints
// what it found and aborts, which libFuzzer reports as a failing input.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>

namespace fuzzcheck {

inline void require(bool ok, const char* what, const std::string& detail = "") {
    if (!ok) {
        std::fprintf(stderr, "fuzz check failed: %s\n%s\n", what, detail.c_str());
        std::abort();
    }
}

// The same, with the detail written only when the check fails.
template <typename Detail>
void require_lazily(bool ok, const char* what, Detail detail) {
    if (!ok) {
        require(false, what, detail());
    }
}

inline bool is_utf8(const std::string& text) {
    try {
        (void)nlohmann::json(text).dump();  // the strict dump refuses anything else
        return true;
    } catch (const nlohmann::json::type_error&) {
        return false;
    }
}

// Text a terminal shows as it is: well-formed UTF-8 without control
// characters other than the line ends.
inline bool is_plain_text(const std::string& text) {
    for (unsigned char c : text) {
        if ((c < 0x20 && c != '\n') || c == 0x7F) {
            return false;
        }
    }
    return is_utf8(text);
}

// Whether standard error holds only whole lines of navcalc's warnings (a
// routine read a module variable that no --var gave), which a success may
// print.
inline bool only_navcalc_warnings(const std::string& text) {
    static const std::string prefix = "navcalc: warning: ";
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = text.find('\n', at);
        if (end == std::string::npos || text.compare(at, prefix.size(), prefix) != 0) {
            return false;
        }
        at = end + 1;
    }
    return is_plain_text(text);
}

}  // namespace fuzzcheck
