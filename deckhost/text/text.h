// Small text helpers of deckhost's messages and readers: hexadecimal numbers,
// lists joined for a reader ("a, b or c"), a name chosen from a fixed set
// with the message that lists the set, and input made safe to print.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace deckhost {

// "0x1100F": upper-case digits, no padding.
std::string hex(uint32_t value);
// "0x0001100F": upper-case digits, padded with zeros to `digits`.
std::string hex(uint32_t value, int digits);

// "0x" or "0X" and hexadecimal digits whose value fits 32 bits; empty
// otherwise, so that "0x" and "0x123456789" are not numbers.
std::optional<uint32_t> parse_hex(std::string_view text);
// A whole number in decimal or in hexadecimal as above, fitting 32 bits, and
// nothing else: no sign, no spaces.
std::optional<uint32_t> parse_unsigned(std::string_view text);

// The shortest form that reads back as the same double ("2.5", "0.1",
// "100"), so that a message never shows two different numbers as one.
std::string format_number(double value);

// The items with `separator` between them.
std::string join(const std::vector<std::string>& items, std::string_view separator);
// "a", "a or b", "a, b or c".
std::string or_list(const std::vector<std::string>& items);

// The candidates closest to `name` by edit distance, case ignored, in the
// candidates' order: those at the smallest distance, if it is small enough
// for a slip of the keyboard (at most a third of the name's length, and at
// most 3); empty otherwise.
std::vector<std::string> closest_names(std::string_view name,
                                       const std::vector<std::string>& candidates);
// ": did you mean \"equals\"?" for the closest candidates; empty if none is close.
std::string did_you_mean(std::string_view name, const std::vector<std::string>& candidates);

// The text with what a terminal would act on escaped: control characters
// (\n, \t, \x1B...), the line separators and the direction marks and
// overrides of Unicode (\u2028, \u202E...) and bytes that are not UTF-8
// (\xFF) become escapes, so that a message echoing input stays one line of
// plain text, read in its order. Printable UTF-8 is kept as it is. Applying it twice changes
// nothing more.
std::string printable(std::string_view text);
// True when the text shows nothing: empty, or only white space (ASCII
// spaces and controls, and the spaces and separators of Unicode).
bool is_blank(std::string_view text);
// The text in double quotes, made printable.
std::string quote(std::string_view text);

// Names as the host matches them, the one place they are folded: the text
// without the white space around it; the text in ASCII upper or lower case
// (other bytes as they are); and a name with its surrounding spaces
// dropped, inner runs of spaces taken as one, and its letters in one case
// (A: variables and units are matched so).
std::string_view trim(std::string_view text);
std::string ascii_upper(std::string_view text);
std::string ascii_lower(std::string_view text);
enum class LetterCase { lower, upper };
std::string normalise_name(std::string_view name, LetterCase letters);
// The text between two `mark`s, each `mark` inside written twice: a CSV
// field ("), a gnuplot string (').
std::string enclose(std::string_view text, char mark);

// A fixed set of names, each standing for a value: the offset types, the
// kinds of fault, the event-delivery modes...
template <typename T>
class Choices {
  public:
    struct Choice {
        std::string_view name;
        T value;
    };

    // `what` names the set in messages: "offset type".
    Choices(std::string_view what, std::initializer_list<Choice> choices)
        : what_(what), choices_(choices) {}
    // From a table made elsewhere; the names must outlive the set.
    Choices(std::string_view what, std::vector<Choice> choices)
        : what_(what), choices_(std::move(choices)) {}

    std::optional<T> find(std::string_view name) const {
        for (const Choice& choice : choices_) {
            if (choice.name == name) {
                return choice.value;
            }
        }
        return std::nullopt;
    }

    // The name of a value; empty if it has none.
    std::string_view name_of(const T& value) const {
        for (const Choice& choice : choices_) {
            if (choice.value == value) {
                return choice.name;
            }
        }
        return {};
    }

    // The whole table, in the order given.
    const std::vector<Choice>& all() const { return choices_; }

    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const Choice& choice : choices_) {
            out.emplace_back(choice.name);
        }
        return out;
    }

    // unknown offset type "i64" (s32, u32, f64 or u16)
    std::string unknown(std::string_view name) const {
        return "unknown " + std::string(what_) + " " + quote(name) + " (" + or_list(names()) + ")";
    }

    // The value of `name`, or Error thrown with the message above.
    template <typename Error>
    T choose(std::string_view name) const {
        if (auto value = find(name)) {
            return *value;
        }
        throw Error(unknown(name));
    }

  private:
    std::string_view what_;
    std::vector<Choice> choices_;
};

}  // namespace deckhost
