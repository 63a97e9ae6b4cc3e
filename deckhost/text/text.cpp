// The text helpers of deckhost's messages and readers.
#include "deckhost/text/text.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace deckhost {

namespace {

// Bytes from 0x80 up are returned untouched, so the parts of a UTF-8 sequence survive folding
// whatever the locale makes of them. The unsigned copy matters because toupper and tolower are
// undefined for a negative char.
char fold(char c, LetterCase letters) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u >= 0x80) {
        return c;
    }
    return static_cast<char>(letters == LetterCase::upper ? std::toupper(u) : std::tolower(u));
}

std::string folded(std::string_view text, LetterCase letters) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        out += fold(c, letters);
    }
    return out;
}

}  // namespace

namespace {

int hex_digit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Both number readers end here. Digits are read as hexadecimal and then held against the base, so
// 'a' gives 10 and is refused in base 10. Leading zeros are accepted in any number.
std::optional<uint32_t> digits_in_base(std::string_view digits, uint32_t base) {
    if (digits.empty()) {
        return std::nullopt;
    }
    uint64_t value = 0;
    for (char c : digits) {
        const int digit = hex_digit(c);
        if (digit < 0 || static_cast<uint32_t>(digit) >= base) {
            return std::nullopt;
        }
        value = value * base + static_cast<uint32_t>(digit);
        // Checking after each digit keeps value within 32 bits before the next multiplication, so
        // the 64-bit sum cannot wrap however long the text is. With "4294967296" the tenth digit
        // makes 429496729 * 10 + 6, one above the maximum, and the result is empty.
        if (value > UINT32_MAX) {
            return std::nullopt;
        }
    }
    return static_cast<uint32_t>(value);
}

// The length of the UTF-8 sequence starting at text[at] if it is well formed
// (shortest form, no surrogates, at most U+10FFFF), else 0.
size_t utf8_length(std::string_view text, size_t at) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    size_t length = 0;
    uint32_t code = 0;
    // C0 and C1 could only start overlong forms, F5 and above lie past U+10FFFF, and 80 to BF are
    // continuation bytes, so none of them may lead. ASCII also gives 0 here, which is why callers
    // test for 0x80 first.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text must be refused before the loop reads its
    // continuation bytes.
    if (at + length > text.size()) {
        return 0;
    }
    for (size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) {
            return 0;
        }
        code = (code << 6) | (byte(at + i) & 0x3F);
    }
    // Indexed by length, the smallest code point that needs that many bytes; the first two entries
    // are never used. E0 80 AF decodes to 0x2F, below 0x800, so it is refused as overlong.
    const uint32_t shortest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < shortest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
        return 0;
    }
    return length;
}

// The code point of a well-formed sequence of `length` bytes.
uint32_t code_point(std::string_view text, size_t at, size_t length) {
    // Nothing is checked here: length must be the non-zero result of utf8_length at the same
    // position. C3 A9 gives 0x03, shifted by six bits and joined with 0x29, which is 0xE9.
    const unsigned char lead = static_cast<unsigned char>(text[at]);
    uint32_t code = length == 2 ? (lead & 0x1Fu) : length == 3 ? (lead & 0x0Fu) : (lead & 0x07u);
    for (size_t i = 1; i < length; ++i) {
        code = (code << 6) | (static_cast<unsigned char>(text[at + i]) & 0x3Fu);
    }
    return code;
}

// Printable characters that a terminal or an editor would still act on:
// the C1 controls, the line and paragraph separators, and the marks,
// embeddings, overrides and isolates that reorder the text around them.
bool is_invisible_control(uint32_t code) {
    // Zero-width characters are included too, so the joiner U+200D inside a combined emoji counts.
    // Every range stays below 0x10000; printable relies on this for its four-digit escapes and the
    // size of its buffer.
    return (code >= 0x80 && code <= 0x9F) || code == 0x061C || (code >= 0x200B && code <= 0x200F) ||
           (code >= 0x2028 && code <= 0x202E) || (code >= 0x2060 && code <= 0x2069) ||
           code == 0xFEFF;
}

}  // namespace

std::string hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(value));
    return text;
}

std::string hex(uint32_t value, int digits) {
    char text[16];
    // The width excludes the "0x" and is a minimum: 0x1100F with digits 2 still gives all five
    // digits.
    std::snprintf(text, sizeof text, "0x%0*X", digits, static_cast<unsigned>(value));
    return text;
}

std::optional<uint32_t> parse_hex(std::string_view text) {
    if (text.size() < 2 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X')) {
        return std::nullopt;
    }
    return digits_in_base(text.substr(2), 16);
}

std::optional<uint32_t> parse_unsigned(std::string_view text) {
    if (auto value = parse_hex(text)) {
        return value;
    }
    // Text that parse_hex refused cannot slip through as decimal, since 'x' is no digit. A leading
    // zero does not mean octal: "010" is 10.
    return digits_in_base(text, 10);
}

std::string format_number(double value) {
    char text[40];
    // Without this branch 100 would come out as "1e+02", which already reads back exactly at
    // precision 1. Infinity fails the size test and NaN the equality, so both go to the loop.
    if (std::trunc(value) == value && std::fabs(value) < 1e15) {
        std::snprintf(text, sizeof text, "%.0f", value);
        return text;
    }
    // Seventeen significant digits are enough for any double to read back exactly, so the loop
    // ends with a faithful text at the latest there. For 2.5, one digit reads back as another
    // number and two digits match. NaN equals nothing and runs through every precision.
    for (int precision = 1; precision <= 17; ++precision) {
        std::snprintf(text, sizeof text, "%.*g", precision, value);
        if (std::strtod(text, nullptr) == value) {
            break;
        }
    }
    return text;
}

std::string join(const std::vector<std::string>& items, std::string_view separator) {
    std::string out;
    for (size_t i = 0; i < items.size(); ++i) {
        if (i > 0) {
            out += separator;
        }
        out += items[i];
    }
    return out;
}

std::string or_list(const std::vector<std::string>& items) {
    // An empty list must leave here, as end() - 1 and back() below need at least one item.
    if (items.size() < 2) {
        return join(items, "");
    }
    const std::vector<std::string> head(items.begin(), items.end() - 1);
    return join(head, ", ") + " or " + items.back();
}

namespace {

// Levenshtein distance, letters compared without regard to case.
size_t edit_distance(std::string_view a, std::string_view b) {
    auto same = [](char x, char y) {
        return fold(x, LetterCase::lower) == fold(y, LetterCase::lower);
    };
    // One row of the distance table is enough: before row[j] is overwritten it holds the distance
    // from the first i - 1 bytes of a to the first j of b, and diagonal keeps the old value of its
    // left neighbour. Bytes are compared, so replacing an accented letter may cost more than 1.
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) {
        row[j] = j;
    }
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t above = row[j];
            row[j] = std::min(
                {row[j] + 1, row[j - 1] + 1, diagonal + (same(a[i - 1], b[j - 1]) ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

}  // namespace

std::vector<std::string> closest_names(std::string_view name,
                                       const std::vector<std::string>& candidates) {
    const size_t limit = std::min<size_t>(3, std::max<size_t>(1, name.size() / 3));
    size_t best = limit + 1;
    std::vector<std::string> out;
    for (const std::string& candidate : candidates) {
        const size_t distance = edit_distance(name, candidate);
        // A strictly closer candidate discards those collected so far, while an equal one joins
        // them: distances 2, 1, 1 leave the last two.
        if (distance < best) {
            best = distance;
            out.clear();
        }
        if (distance == best) {
            out.push_back(candidate);
        }
    }
    return out;
}

std::string did_you_mean(std::string_view name, const std::vector<std::string>& candidates) {
    std::vector<std::string> close = closest_names(name, candidates);
    if (close.empty()) {
        return "";
    }
    for (std::string& candidate : close) {
        candidate = quote(candidate);
    }
    return ": did you mean " + or_list(close) + "?";
}

// A backslash in the input passes unchanged; doubling it would make a second pass alter the
// escapes of the first.
std::string printable(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    char escape[8];
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
            ++i;
        } else if (c == '\n') {
            out += "\\n";
            ++i;
        } else if (c == '\t') {
            out += "\\t";
            ++i;
        } else if (c == '\r') {
            out += "\\r";
            // Control characters without a short escape, DEL and malformed bytes get length 0 and
            // fall to the last branch. That branch advances a single byte, so reading resumes at
            // the next one: a lone C3 before "A" gives "\xC3A".
            ++i;
        } else if (const size_t length = c >= 0x80 ? utf8_length(text, i) : 0) {
            if (const uint32_t code = code_point(text, i, length); is_invisible_control(code)) {
                std::snprintf(escape, sizeof escape, "\\u%04X", static_cast<unsigned>(code));
                out += escape;
            } else {
                out.append(text.substr(i, length));
            }
            i += length;
        } else {
            std::snprintf(escape, sizeof escape, "\\x%02X", static_cast<unsigned>(c));
            out += escape;
            ++i;
        }
    }
    return out;
}

bool is_blank(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c <= 0x20 || c == 0x7F) {
            ++i;
            continue;
        }
        const size_t length = c >= 0x80 ? utf8_length(text, i) : 0;
        // A malformed byte counts as visible, since printable would show it as an escape.
        if (length == 0) {
            return false;
        }
        const uint32_t code = code_point(text, i, length);
        // This is not the set of is_invisible_control: U+00A0 is blank here though printable keeps
        // it, and a lone direction mark such as U+200E is not blank.
        const bool space = code == 0xA0 || code == 0x1680 || (code >= 0x2000 && code <= 0x200B) ||
                           code == 0x2028 || code == 0x2029 || code == 0x202F || code == 0x205F ||
                           code == 0x3000 || code == 0xFEFF || (code >= 0x80 && code <= 0x9F);
        if (!space) {
            return false;
        }
        i += length;
    }
    return true;
}

// The result is a view into the caller's text and must not outlive it. Text of white space alone
// gives an empty view.
std::string_view trim(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) {
        text.remove_prefix(1);
    }
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) {
        text.remove_suffix(1);
    }
    return text;
}

std::string ascii_upper(std::string_view text) {
    return folded(text, LetterCase::upper);
}

std::string ascii_lower(std::string_view text) {
    return folded(text, LetterCase::lower);
}

std::string normalise_name(std::string_view name, LetterCase letters) {
    std::string out;
    bool pending_space = false;
    for (char c : name) {
        if (std::isspace(static_cast<unsigned char>(c))) {
            // The space is only noted here and written when another character follows, which drops
            // trailing spaces; while out is empty nothing is noted, which drops leading ones. In
            // upper case "  fuel \t tank " becomes "FUEL TANK".
            pending_space = !out.empty();
            continue;
        }
        if (pending_space) {
            out += ' ';
            pending_space = false;
        }
        out += fold(c, letters);
    }
    return out;
}

std::string quote(std::string_view text) {
    return "\"" + printable(text) + "\"";
}

std::string enclose(std::string_view text, char mark) {
    // The count comes first and the character second. Empty text gives just the two marks, and a"b
    // enclosed in double quotes becomes "a""b".
    std::string out(1, mark);
    for (char c : text) {
        out += c;
        if (c == mark) {
            out += mark;
        }
    }
    return out + mark;
}

}  // namespace deckhost
