// deckhost's text helpers: the numbers its readers accept, the lists its
// messages show, and input made printable before a message echoes it.
#include "deckhost/text/text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using namespace deckhost;

// One text goes to both readers, and nullopt means the reader refuses it. The two columns part on
// text such as "2932": parse_hex insists on the 0x prefix, while parse_unsigned takes either form.
struct Number {
    const char* text;
    std::optional<uint32_t> hex;        // parse_hex
    std::optional<uint32_t> unsigned_;  // parse_unsigned
};

TEST(Text, NumbersInDecimalAndHex) {
    // The rows sit on both sides of the 32-bit limit: 4294967295 is the largest value accepted,
    // and 4294967296 must be refused rather than wrap round to 0.
    const Number kNumbers[] = {
        {"0x11100", 0x11100, 0x11100},
        {"0X0b74", 0xB74, 0xB74},
        {"0xFFFFFFFF", 0xFFFFFFFF, 0xFFFFFFFF},
        {"0x0000000001", 1, 1},  // leading zeros do not count against the width
        {"0x100000000", std::nullopt, std::nullopt},
        {"0x", std::nullopt, std::nullopt},
        {"0xg", std::nullopt, std::nullopt},
        {"2932", std::nullopt, 2932},
        {"4294967295", std::nullopt, 4294967295u},
        {"4294967296", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
        {"-1", std::nullopt, std::nullopt},
        {" 1", std::nullopt, std::nullopt},
        {"12a", std::nullopt, std::nullopt},
    };
    for (const Number& row : kNumbers) {
        // Every row fails at the same source line, so the trace is what tells which text was being
        // read.
        SCOPED_TRACE(row.text);
        EXPECT_EQ(parse_hex(row.text), row.hex);
        EXPECT_EQ(parse_unsigned(row.text), row.unsigned_);
    }
    EXPECT_EQ(hex(0x1100F), "0x1100F");
    // Offsets are written with four digits at least, never cut short.
    EXPECT_EQ(hex(0x70, 4), "0x0070");
    // The second argument is a minimum width: 0x70 gains two zeros to fill four digits, while the
    // five digits of 0x12345 all stay.
    EXPECT_EQ(hex(0x12345, 4), "0x12345");
}

TEST(Text, NumbersReadBackAsTheSameDouble) {
    struct Row {
        double value;
        const char* text;
    };
    // The expected text is the shortest that still identifies the double: 0.1 needs one digit, but
    // 0.1 + 0.2 needs seventeen, since "0.3" would read back as a different value.
    const Row kRows[] = {{100, "100"},
                         {-3, "-3"},
                         {2.5, "2.5"},
                         {0.1, "0.1"},
                         {1.0 / 3, "0.3333333333333333"},
                         {1e15, "1e+15"},
                         {0.1 + 0.2, "0.30000000000000004"}};
    for (const Row& row : kRows) {
        EXPECT_EQ(format_number(row.value), row.text) << row.text;
    }
}

TEST(Text, ListsForReaders) {
    EXPECT_EQ(or_list({}), "");
    EXPECT_EQ(or_list({"kind"}), "kind");
    EXPECT_EQ(or_list({"kind", "size"}), "kind or size");
    EXPECT_EQ(or_list({"s32", "u32", "f64", "u16"}), "s32, u32, f64 or u16");
    EXPECT_EQ(join({"a", "b"}, ", "), "a, b");
}

TEST(Text, ChoicesNameTheirSetWhenRefusing) {
    enum class Size { small, large };
    const Choices<Size> sizes{"size", {{"small", Size::small}, {"large", Size::large}}};
    EXPECT_EQ(sizes.find("large"), Size::large);
    // A name matches only in its exact case, and a miss is nullopt, not an error.
    EXPECT_EQ(sizes.find("Large"), std::nullopt);
    EXPECT_EQ(sizes.name_of(Size::small), "small");
    // The refused word is escaped as well as quoted, so a line end in the input cannot split the
    // message.
    EXPECT_EQ(sizes.unknown("huge\n"), "unknown size \"huge\\n\" (small or large)");
    EXPECT_THROW(sizes.choose<std::invalid_argument>("huge"), std::invalid_argument);
}

struct Echo {
    // A std::string, because one row holds a NUL byte; its length of 8 is given explicitly, as a
    // plain C string would end after "nul".
    std::string input;
    std::string shown;
};

TEST(Text, InputIsMadePrintable) {
    const Echo kEchoes[] = {
        {"L:Test1, C:\\dir", "L:Test1, C:\\dir"},
        {"two\nlines\r\tand a tab", "two\\nlines\\r\\tand a tab"},
        {"\x1b[2Jcleared", "\\x1B[2Jcleared"},
        {std::string("nul\0byte", 8), "nul\\x00byte"},
        {"del\x7f", "del\\x7F"},
        {"Réglage ±3 ✈", "Réglage ±3 ✈"},  // UTF-8 kept
        {"\xc2\x9b"
         "csi",
         "\\u009Bcsi"},  // a C1 control
        {"\xff\xfe latin-1 \xe9t\xe9", "\\xFF\\xFE latin-1 \\xE9t\\xE9"},
        {"\xc0\xaf overlong", "\\xC0\\xAF overlong"},
        {"\xed\xa0\x80 surrogate", "\\xED\\xA0\\x80 surrogate"},
        {"cut \xe2\x9c", "cut \\xE2\\x9C"},
        // Characters that break a line or turn the text around on screen.
        {"one\xe2\x80\xa8two\xe2\x80\xa9three", "one\\u2028two\\u2029three"},
        {"\xe2\x80\xae"
         "evil.json",
         "\\u202Eevil.json"},
        {"\xe2\x81\xa6isolate\xe2\x81\xa9 \xe2\x80\x8f \xd8\x9c \xef\xbb\xbf",
         "\\u2066isolate\\u2069 \\u200F \\u061C \\uFEFF"},
    };
    for (const Echo& row : kEchoes) {
        SCOPED_TRACE(row.shown);
        EXPECT_EQ(printable(row.input), row.shown);
        // This holds because a backslash passes through unchanged, so shown text cannot be turned
        // back: a real line end and a typed \n look alike.
        EXPECT_EQ(printable(row.shown), row.shown);  // nothing escaped twice
    }
    EXPECT_EQ(quote("a\nb"), "\"a\\nb\"");
}

}  // namespace

// Names folded as the host matches them: spaces around dropped, inner runs
// taken as one, ASCII letters in one case, other bytes left as they are.
TEST(Text, NamesAreFoldedAsTheHostMatchesThem) {
    struct Case {
        const char* name;
        const char* upper;
        const char* lower;
    };
    // The bytes C3 A9 must survive upper-casing; a Unicode-aware fold would change them to C3 89
    // and the name would no longer match.
    const Case cases[] = {
        {"  pitot   heat ", "PITOT HEAT", "pitot heat"},
        {"Feet per\tSecond", "FEET PER SECOND", "feet per second"},
        {"d\xC3\xA9gr\xC3\xA9s", "D\xC3\xA9GR\xC3\xA9S", "d\xC3\xA9gr\xC3\xA9s"},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(normalise_name(c.name, LetterCase::upper), c.upper) << c.name;
        EXPECT_EQ(normalise_name(c.name, LetterCase::lower), c.lower) << c.name;
    }
    // Only the case changes here: unlike normalise_name, the outer spaces stay.
    EXPECT_EQ(ascii_upper(" freeze_attitude_set "), " FREEZE_ATTITUDE_SET ");
    EXPECT_EQ(ascii_lower("Content-Length"), "content-length");
    EXPECT_EQ(trim(" \t L:Test1 \n"), "L:Test1");
}
