// The offset server's exchanges as text. See exchange_text.h.
#include "deckhost/drive/exchange_text.h"

#include <algorithm>
#include <stdexcept>
#include <string_view>

#include "offset_client/request_block.h"

namespace deckhost {

namespace {

// The words of the text, split at spaces.
std::vector<std::string_view> words(std::string_view text) {
    // The views point into the caller's text, which must outlive them.
    std::vector<std::string_view> out;
    size_t at = 0;
    while (at < text.size()) {
        if (text[at] == ' ') {
            ++at;
            continue;
        }
        // At the last word find returns npos, and the minimum turns that into the end of the text.
        const size_t end = std::min(text.find(' ', at), text.size());
        out.push_back(text.substr(at, end - at));
        at = end;
    }
    return out;
}

// Does not return, so parse_exchange can read an optional right after the check that refuses it
// when empty.
[[noreturn]] void refuse(const std::string& what) {
    throw std::invalid_argument(
        what +
        " (an exchange is written \"read 0x1254\", \"read 0x3304 + write 0x330A\" or "
        "\"write 0x3070 (answered 0)\")");
}

}  // namespace

std::string describe_exchange(const LoggedExchange& exchange,
                              const std::vector<LoggedRecord>& records) {
    std::string text;
    for (uint32_t i = 0; i < exchange.record_count; ++i) {
        // The records of all logged exchanges share one vector, and first_record is this
        // exchange's place in it, so both arguments must come from the same log.
        text += (i == 0 ? "" : " + ") + record_text(records[exchange.first_record + i]);
    }
    if (text.empty()) {
        text = "nothing";
    }
    if (exchange.answer != OFFSET_EXCHANGE_DONE) {
        text += " (answered " + std::to_string(exchange.answer) + ")";
    }
    return text;
}

std::string describe_frame_exchanges(const OffsetServer& server) {
    std::string text;
    for (const LoggedExchange& exchange : server.frame_exchanges()) {
        text += (text.empty() ? "" : " | ") + describe_exchange(exchange, server.logged_records());
    }
    if (!server.frame_log_complete()) {
        text += text.empty() ? "..." : " | ...";
    }
    return text;
}

ExpectedExchange parse_exchange(const std::string& text) {
    ExpectedExchange expected;
    expected.text = text;
    std::vector<std::string_view> w = words(text);
    // "(answered N)" at the end.
    if (w.size() >= 2 && w[w.size() - 2] == "(answered" && w.back().size() >= 2 &&
        w.back().back() == ')') {
        // Drops the closing bracket. The size check above leaves at least one character, so
        // front() is valid.
        const std::string_view number = w.back().substr(0, w.back().size() - 1);
        const bool negative = number.front() == '-';
        const auto magnitude = parse_unsigned(number.substr(negative ? 1 : 0));
        // A negative answer may reach one further than a positive one: -2147483648 is accepted,
        // 2147483648 is refused.
        if (!magnitude || *magnitude > (negative ? 0x80000000u : 0x7FFFFFFFu)) {
            refuse("the answer " + quote(number) + " is no 32-bit whole number");
        }
        // The subtraction is unsigned, so it wraps instead of overflowing: a magnitude of 1
        // becomes 0xFFFFFFFF, which is -1 as a 32-bit signed value.
        expected.answer = static_cast<int32_t>(negative ? 0u - *magnitude : *magnitude);
        w.resize(w.size() - 2);
    }
    // Leaves the record list empty, which matches an exchange with no records; describe_exchange
    // writes the same word for it.
    if (w.size() == 1 && w[0] == "nothing") {
        return expected;
    }
    // Each record takes three words: kind, offset and the "+" before the next. In "read 0x3304 +
    // write 0x330A" the records start at words 0 and 3, and word 2 must be the "+".
    for (size_t i = 0; i < w.size(); i += 3) {
        if (i > 0 && w[i - 1] != "+") {
            refuse("records are joined with \" + \", found " + quote(w[i - 1]));
        }
        if (i + 1 >= w.size()) {
            refuse("a record needs a kind and an offset");
        }
        LoggedRecord record{};
        if (w[i] == "read") {
            record.kind = RECORD_READ;
        } else if (w[i] == "write") {
            record.kind = RECORD_WRITE;
        } else {
            refuse("unknown record kind " + quote(w[i]) + " (read or write)");
        }
        const auto offset = parse_unsigned(w[i + 1]);
        if (!offset) {
            refuse(quote(w[i + 1]) + " is no offset");
        }
        record.offset = *offset;
        expected.records.push_back(record);
    }
    if (expected.records.empty()) {
        refuse("no record");
    }
    // Two records need 2 * 3 - 1 = 5 words. A trailing "+" makes 6, which the loop does not notice
    // because no record starts at word 6.
    if (w.size() != expected.records.size() * 3 - 1) {
        refuse("a \" + \" with no record after it");
    }
    return expected;
}

bool exchange_matches(const ExpectedExchange& expected, const LoggedExchange& exchange,
                      const std::vector<LoggedRecord>& records) {
    if (expected.answer && *expected.answer != exchange.answer) {
        return false;
    }
    // The lengths must agree before the loop below uses one index for both lists.
    if (expected.records.size() != exchange.record_count) {
        return false;
    }
    for (uint32_t i = 0; i < exchange.record_count; ++i) {
        const LoggedRecord& got = records[exchange.first_record + i];
        if (got.kind != expected.records[i].kind || got.offset != expected.records[i].offset) {
            return false;
        }
    }
    return true;
}

}  // namespace deckhost
