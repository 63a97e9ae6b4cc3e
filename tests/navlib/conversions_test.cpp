// Number, time and BCD conversions: the documented examples, the band edges
// of the level schedule, and the extreme 32-bit inputs that must neither
// overflow (the sanitizer build checks that) nor change the documented
// results.
#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cmath>
#include <limits>

#include "navlib/conversions.h"

namespace {

struct RoundCase {
    double value;
    int decimals;
    double expected;
};

// Results are compared exactly, so the expected values carry the error of scaling up and back, as
// in 1234.5700000000002. Another way of scaling could fail here though it is mathematically equal.
// -0.125 is a true tie, being exact in binary: it scales to -12.5, rounds to -13 and returns as
// -0.13.
TEST(ConvRoundDecimals, RoundsHalfAwayFromZeroOnTheBinaryValue) {
    const RoundCase cases[] = {
        {2.5, 0, 3.0},
        {-2.5, 0, -3.0},
        {2.4999, 0, 2.0},
        {1250, -2, 1300.0},
        {1249.9, -2, 1200.0},
        {-0.125, 2, -0.13},
        {0.285, 2, 0.27999999999999997},  // 0.285 scaled twice holds 28.499999999999996
        {1234.5678, 2, 1234.5700000000002},
        {0.0, 5, 0.0},
    };
    for (const RoundCase& c : cases) {
        EXPECT_EQ(conv_round_decimals(c.value, c.decimals), c.expected)
            << c.value << " to " << c.decimals;
    }
}

TEST(ConvRoundDecimals, ExtremeDecimalsEndQuicklyAndSafely) {
    // steady_clock cannot be set back, so a change of the system time does not disturb the limit
    // checked at the end.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(conv_round_decimals(1.0, 309), 1.0);  // scaling overflows: value unchanged
    EXPECT_EQ(conv_round_decimals(-1.5, INT_MAX), -1.5);
    EXPECT_EQ(conv_round_decimals(1e-300, INT_MAX), 1e-300);
    EXPECT_EQ(conv_round_decimals(12345.678, INT_MIN), 0.0);  // scales down to nothing
    // Zero times ten stays zero and never overflows, so a loop that stopped only on overflow would
    // run through all INT_MAX steps here.
    EXPECT_EQ(conv_round_decimals(0.0, INT_MAX), 0.0);
    EXPECT_EQ(conv_round_decimals(0.0, INT_MIN), 0.0);
    // NaN compares unequal even to itself, so EXPECT_EQ could not check this.
    EXPECT_TRUE(std::isnan(conv_round_decimals(std::nan(""), INT_MAX)));
    EXPECT_EQ(conv_round_decimals(HUGE_VAL, 2), HUGE_VAL);
    // Rounding the largest double to tens must not carry it over to infinity.
    EXPECT_EQ(conv_round_decimals(std::numeric_limits<double>::max(), -1),
              std::numeric_limits<double>::max());
    // Billions of steps would take minutes even natively.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

struct IntCase {
    int in;
    int expected;
};

// The last digit is tenths of a minute, the two before it minutes, the rest hours: 12345 is 12 h
// 34.5 min, or 43200 + 2070 = 45270 s. Minutes may pass 59, as 600 shows. Only one day is made up
// for negative input: -1000 is -3600 s and gives 82800, while -30000 is -108000 s and stays
// negative at -21600.
TEST(ConvClockToSeconds, PackedClockToSecondsOfTheDay) {
    const IntCase cases[] = {
        {12345, 45270}, {0, 0},         {23599, 86394},   {600, 3600},      {999, 5994},
        {24000, 0},     {-1000, 82800}, {-30000, -21600}, {INT_MAX, 43482}, {INT_MIN, -43488},
    };
    for (const IntCase& c : cases) {
        EXPECT_EQ(conv_clock_to_seconds(c.in), c.expected) << c.in;
    }
}

// Cuts down to whole tenths of a minute, which are 6 s, so 5 s gives 0. 100000 s is 13600 s into
// the next day, or 3 h 46 min 40 s, and packs to 3466. As above, one day is made up for negative
// input: -1 becomes 86399, but INT_MIN stays negative.
TEST(ConvSecondsToClock, SecondsOfTheDayToPackedClock) {
    const IntCase cases[] = {
        {45270, 12345}, {86399, 23599}, {86400, 0},      {-1, 23599},
        {5, 0},         {100000, 3466}, {INT_MAX, 3141}, {INT_MIN, -3141},
    };
    for (const IntCase& c : cases) {
        EXPECT_EQ(conv_seconds_to_clock(c.in), c.expected) << c.in;
    }
}

struct RebaseCase {
    uint32_t value;
    uint32_t from_base;
    int to_base;
    uint32_t expected;
};

// The digits of value in from_base are weighed again in to_base: 19 has the digits 1 and 9, and 1
// * 8 + 9 is 17. 255 in base 2 is eight ones, hence 11111111.
TEST(ConvRebaseDigits, ReadsTheDigitsInAnotherBase) {
    const RebaseCase cases[] = {
        {1234, 10, 16, 0x1234},
        {0x1234, 16, 10, 1234},
        {19, 10, 8, 17},  // a digit too big for the new base carries
        {0, 10, 16, 0},
        {255, 2, 10, 11111111},
        {0xFFFFFFFFu, 10, 16, 0x94967295u},  // 0x4294967295, wrapped to 32 bits
        {1234, 0, 16, 0},                    // no base to read: no division by zero
        {1234, 1, 16, 0},                    // nor an endless recursion
    };
    for (const RebaseCase& c : cases) {
        EXPECT_EQ(conv_rebase_digits(c.value, c.from_base, c.to_base), c.expected)
            << c.value << " " << c.from_base << " " << c.to_base;
    }
}

// The expected words follow from mhz * 100 + hundredths - 10000 in 32-bit wrapping arithmetic,
// with the low eight decimal digits written as hex digits. 118 and 30 give 1830. 99 and 0 give
// -100, which wraps to 4294967196 and leaves 94967196.
TEST(ConvFrequencyToBcd, BuildsTheHostFrequencyWord) {
    struct Case {
        int mhz, hundredths;
        uint32_t expected;
    };
    const Case cases[] = {
        {118, 30, 0x1830},
        {136, 97, 0x3697},
        {108, 0, 0x0800},
        {118, 100, 0x1900},  // hundredths carry into the MHz digits
        {99, 0, 0x94967196},
        {INT_MAX, 0, 0x94957196},
        {INT_MIN, INT_MIN, 0x47473648},
        {INT_MAX, INT_MAX, 0x47473547},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(conv_frequency_to_bcd(c.mhz, c.hundredths), c.expected)
            << c.mhz << " " << c.hundredths;
    }
}

// Higher digits are dropped and the sign is kept. A hex digit above 9 counts at its full value:
// 0x1A is 10 + 10 = 20, and the five F digits of INT_MAX give 15 * 11111 = 166665.
TEST(ConvBcdToInt, FiveLowDigits) {
    const IntCase cases[] = {
        {0x12345, 12345}, {0x123456, 23456}, {0x1830, 1830},    {0x1A, 20},
        {-0x12, -12},     {INT_MIN, 0},      {INT_MAX, 166665},
    };
    for (const IntCase& c : cases) {
        EXPECT_EQ(conv_bcd_to_int(c.in), c.expected) << c.in;
    }
}

// The sign is kept here too: INT_MIN ends in the decimal digits 3648 and gives -0x3648.
TEST(ConvIntToBcd, FourLowDigits) {
    const IntCase cases[] = {
        {7700, 0x7700},  {99, 0x99},         {-12, -0x12},
        {12345, 0x2345}, {INT_MIN, -0x3648}, {INT_MAX, 0x3647},
    };
    for (const IntCase& c : cases) {
        EXPECT_EQ(conv_int_to_bcd(c.in), c.expected) << c.in;
    }
}

// The rows below level 150 fit 148 + 3 * (value / 10) with the division cut to a whole number: 209
// gives 148 + 60 = 208 and 250 gives 148 + 75 = 223. The pair 209 at 149 and 210 at 150 sits on
// either side of that band's edge.
TEST(ConvLevelSchedule, BandsAndTheirEdges) {
    struct Case {
        int value, level, expected;
    };
    const Case cases[] = {
        {190, 100, 205},
        {250, 100, 223},
        {250, 300, 240},
        {100, 35000, 212},
        {0, 999, 215},
        {0, 1000, 205},
        {0, 225, 207},
        {209, 149, 208},
        {210, 150, 215},
        {300, -5, 238},
        {0, 151, 205},
        {0, 200, 206},
        {0, 201, 206},
        {0, 350, 212},
        {0, 351, 212},
        {0, 400, 215},
        {0, 401, 215},
        // 351 to 400 is 212 + ((3 * (level - 350)) div 50): it steps up by
        // one at 367 and 384, not in one jump of 3 at 400.
        {0, 366, 212},
        {0, 367, 213},
        {0, 383, 213},
        {0, 384, 214},
        {0, 399, 214},
        {INT_MAX, 100, 644245240},
        {INT_MAX, INT_MAX, 1073741940},
        {INT_MIN, INT_MIN, 205},
        {INT_MAX, 300, 1073741935},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(conv_level_schedule(c.value, c.level), c.expected) << c.value << " " << c.level;
    }
}

}  // namespace
