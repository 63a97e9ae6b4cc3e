// The unit table: names and aliases as scripts write them, conversions within
// a family, and refusals across families.
#include "deckhost/script/units.h"

#include <gtest/gtest.h>

#include <cmath>

namespace deckhost {
namespace {

// Looks units up by name, converts values between them and checks which requests are refused.
// find_unit answers an unknown name with a null pointer, while unit_named throws UnitError, so the
// conversion tests can pass its result straight to convert_unit. The conversions run from one
// table under a relative tolerance, and the percent cases are checked again for exact equality.
constexpr double kPi = 3.14159265358979323846;

TEST(Units, NamesMatchWithoutRegardToCaseOrSpacing) {
    for (const char* name : {"percent over 100", " Percent  Over 100 ", "percentover100"}) {
        const Unit* unit = find_unit(name);
        ASSERT_NE(unit, nullptr) << name;
        EXPECT_EQ(unit->name, "percent over 100") << name;
    }
    EXPECT_EQ(find_unit("Bool")->name, "bool");
    EXPECT_EQ(find_unit("feet per second squared")->family, UnitFamily::acceleration);
    EXPECT_EQ(find_unit("parsecs"), nullptr);
    EXPECT_EQ(find_unit(""), nullptr);
}

TEST(Units, EveryAliasLeadsToItsCanonicalUnit) {
    for (const UnitAlias& alias : all_unit_aliases()) {
        const Unit* unit = find_unit(alias.alias);
        ASSERT_NE(unit, nullptr) << alias.alias;
        EXPECT_EQ(unit->name, alias.canonical) << alias.alias;
    }
}

struct Conversion {
    double value;
    const char* from;
    const char* to;
    double expected;
};

// The temperature rows need an offset as well as a factor: 100 celsius is 100 * 1.8 + 32 = 212
// fahrenheit. Converting to bool collapses any non-zero number to 1, so 2 and -0.5 both give 1.
const Conversion kConversions[] = {
    {57, "percent", "percent over 100", 0.57},
    {0.25, "percent over 100", "percent", 25},
    {180, "degrees", "radians", kPi},
    {-4, "degrees", "degrees", -4},
    {1, "nautical miles", "feet", 1852 / 0.3048},
    {1, "knots", "feet per second", 1852 / 0.3048 / 3600},
    {1, "g force", "feet per second squared", 9.80665 / 0.3048},
    {100, "celsius", "fahrenheit", 212},
    {-40, "fahrenheit", "celsius", -40},
    {0, "celsius", "kelvin", 273.15},
    {1013.25, "millibars", "inches of mercury", 29.9213},
    {2, "hours", "minutes", 120},
    {1, "gallons", "liters", 3.785411784},
    {2, "number", "bool", 1},
    {-0.5, "number", "bool", 1},
    {0, "enum", "bool", 0},
};

TEST(Units, ConvertWithinAFamily) {
    for (const Conversion& c : kConversions) {
        // The tolerance is one part in ten thousand, about 0.003 for 29.9213; the 1e-12 keeps it
        // above zero where 0 is expected.
        EXPECT_NEAR(convert_unit(c.value, unit_named(c.from), unit_named(c.to)), c.expected,
                    1e-4 * std::fabs(c.expected) + 1e-12)
            << c.value << " " << c.from << " to " << c.to;
    }
}

TEST(Units, PercentConvertsWithoutRoundingNoise) {
    // Exact equality on purpose: dividing 57 by 100 yields the double nearest 0.57, whereas
    // multiplying by 0.01 lands one step above it.
    EXPECT_EQ(convert_unit(57, unit_named("percent"), unit_named("percent over 100")), 0.57);
    EXPECT_EQ(convert_unit(30, unit_named("percent"), unit_named("percent")), 30.0);
}

TEST(Units, RefusesAnotherFamilyAndUnknownNames) {
    EXPECT_THROW(convert_unit(1, unit_named("percent"), unit_named("degrees")), UnitError);
    EXPECT_THROW(convert_unit(1, unit_named("bool"), unit_named("percent")), UnitError);
    // EXPECT_THROW cannot look at the message, hence the explicit catch.
    try {
        unit_named("parsecs");
        FAIL() << "no error";
    } catch (const UnitError& e) {
        EXPECT_STREQ(e.what(), "unknown unit \"parsecs\"");
    }
}

}  // namespace
}  // namespace deckhost
