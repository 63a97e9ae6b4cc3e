// The aircraft-systems model: the host events that the cockpit scripts send,
// and simulator variables read and set in their units.
#include "deckhost/script/aircraft_systems.h"

#include <gtest/gtest.h>

#include "deckhost/script/key_event_names.h"

namespace deckhost {
namespace {

constexpr double kPi = 3.14159265358979323846;

// Pairs a toggle event with the switch it flips. The index is part of the variable's identity: the
// two engine switches are read at index 1, the others at 0.
struct Toggle {
    uint32_t event;
    const char* variable;
    int index;
};

// Each row must name a different switch, since the test below expects the other rows' switches to
// stay at 0 when one is flipped.
const Toggle kToggles[] = {
    {key_events::TOGGLE_MASTER_BATTERY, "ELECTRICAL MASTER BATTERY", 0},
    {key_events::TOGGLE_MASTER_ALTERNATOR, "GENERAL ENG GENERATOR SWITCH", 1},
    {key_events::PITOT_HEAT_TOGGLE, "PITOT HEAT", 0},
    {key_events::TOGGLE_FUEL_VALVE_ENG1, "GENERAL ENG FUEL VALVE", 1},
    {key_events::FREEZE_ATTITUDE_TOGGLE, "IS ATTITUDE FREEZE ON", 0},
};

TEST(AircraftSystems, TogglesFlipTheirSwitchAndNothingElse) {
    for (const Toggle& t : kToggles) {
        // A new model per row, so a flip made for an earlier row cannot leak into the checks.
        AircraftSystems systems;
        EXPECT_TRUE(systems.handle_key_event(t.event, 0)) << t.variable;
        EXPECT_EQ(systems.get(t.variable, t.index, "bool"), 1) << t.variable;
        for (const Toggle& other : kToggles) {
            if (&other != &t) {
                EXPECT_EQ(systems.get(other.variable, other.index, "bool"), 0)
                    << t.variable << " changed " << other.variable;
            }
        }
        // The second send carries 1 yet must leave the switch off: the new state comes from the
        // old one (0 to 1 to 0), not from the event's value.
        EXPECT_TRUE(systems.handle_key_event(t.event, 1)) << t.variable;
        EXPECT_EQ(systems.get(t.variable, t.index, "bool"), 0) << t.variable;
    }
}

TEST(AircraftSystems, AToggleTreatsAnyNonZeroValueAsOn) {
    AircraftSystems systems;
    // Starting from 2 tells a test against zero from arithmetic: 1 - 2 would leave -1, while
    // treating 2 as on leaves 0.
    systems.set("PITOT HEAT", 0, 2, "number");
    systems.handle_key_event(key_events::PITOT_HEAT_TOGGLE, 0);
    EXPECT_EQ(systems.get("PITOT HEAT", 0, "number"), 0);
}

TEST(AircraftSystems, FreezeAttitudeSetFollowsTheValue) {
    AircraftSystems systems;
    // A value of 5 reads back as 1. The next send of 1 must keep the freeze on, where a toggle
    // would turn it off.
    systems.handle_key_event(key_events::FREEZE_ATTITUDE_SET, 5);
    EXPECT_EQ(systems.get("IS ATTITUDE FREEZE ON", 0, "bool"), 1);
    systems.handle_key_event(key_events::FREEZE_ATTITUDE_SET, 1);
    EXPECT_EQ(systems.get("IS ATTITUDE FREEZE ON", 0, "bool"), 1);
    systems.handle_key_event(key_events::FREEZE_ATTITUDE_SET, 0);
    EXPECT_EQ(systems.get("IS ATTITUDE FREEZE ON", 0, "bool"), 0);
}

TEST(AircraftSystems, ParkingBrakesSetTheBrakeAndKeepItSet) {
    AircraftSystems systems;
    systems.handle_key_event(key_events::PARKING_BRAKES, 0);
    EXPECT_EQ(systems.get("BRAKE PARKING INDICATOR", 0, "bool"), 1);
    // The repeat matters: a toggle would release the brake here.
    systems.handle_key_event(key_events::PARKING_BRAKES, 0);
    EXPECT_EQ(systems.get("BRAKE PARKING INDICATOR", 0, "bool"), 1);
}

TEST(AircraftSystems, MixtureStepsStayWithinTheLeverTravel) {
    struct Case {
        uint32_t event;
        double before;
        double after;
    };
    // One event moves the lever by one percent and the result is held to 0..100: 0.4 - 1 = -0.6
    // ends at 0, and 99.5 + 1 = 100.5 ends at 100.
    const Case cases[] = {
        {key_events::MIXTURE1_LEAN, 50, 49},    {key_events::MIXTURE1_LEAN, 0.4, 0},
        {key_events::MIXTURE1_LEAN, 0, 0},      {key_events::MIXTURE1_RICH, 50, 51},
        {key_events::MIXTURE1_RICH, 99.5, 100}, {key_events::MIXTURE1_RICH, 100, 100},
    };
    for (const Case& c : cases) {
        AircraftSystems systems;
        systems.set("GENERAL ENG MIXTURE LEVER POSITION", 1, c.before, "percent");
        systems.handle_key_event(c.event, 0);
        EXPECT_DOUBLE_EQ(systems.get("GENERAL ENG MIXTURE LEVER POSITION", 1, "percent"), c.after)
            << c.before;
    }
}

TEST(AircraftSystems, IgnoresEventsThatAreNotItsOwn) {
    AircraftSystems systems;
    EXPECT_FALSE(systems.handle_key_event(0x11100, 1));
    EXPECT_FALSE(systems.handle_key_event(0x10210, 0));
    // This id shares its low byte with the parking brake event, so matching on part of an id would
    // set the brake that the last check expects released.
    EXPECT_FALSE(systems.handle_key_event(key_events::PARKING_BRAKES + 0x100, 0));
    EXPECT_EQ(systems.get("BRAKE PARKING INDICATOR", 0, "bool"), 0);
}

TEST(AircraftSystems, ValuesComeBackExactlyInTheirOwnUnitAndConvertedInOthers) {
    AircraftSystems systems;
    systems.set("SPOILERS LEFT POSITION", 0, 57, "percent");
    // The comparison is exact, so 57 must not pass through a fraction on the way: in doubles 0.57
    // * 100 gives 56.99999999999999.
    EXPECT_EQ(systems.get("SPOILERS LEFT POSITION", 0, "percent"), 57.0);
    EXPECT_EQ(systems.get("SPOILERS LEFT POSITION", 0, "percent over 100"), 0.57);
    systems.set("SPOILERS LEFT POSITION", 0, 0.25, "percent over 100");
    EXPECT_EQ(systems.get("SPOILERS LEFT POSITION", 0, "percent"), 25.0);
}

TEST(AircraftSystems, RefusesUnitsOfAnotherFamilyAndLeavesTheValue) {
    AircraftSystems systems;
    systems.set("GEAR LEFT POSITION", 0, 100, "percent");
    EXPECT_THROW(systems.get("GEAR LEFT POSITION", 0, "degrees"), UnitError);
    // A refused set must leave the stored 100 alone, which the last read confirms.
    EXPECT_THROW(systems.set("GEAR LEFT POSITION", 0, 1, "bool"), UnitError);
    EXPECT_THROW(systems.get("GEAR LEFT POSITION", 0, "parsecs"), UnitError);
    EXPECT_EQ(systems.get("GEAR LEFT POSITION", 0, "percent"), 100);
}

TEST(AircraftSystems, TheFirstSetOfANewVariableFixesItsFamily) {
    AircraftSystems systems;
    EXPECT_FALSE(systems.has("PLANE PITCH DEGREES", 0));
    // While the variable has no value, a read gives 0 in either unit and fixes no family, or the
    // read in feet would throw. The set in degrees does fix it, so the same read in feet throws at
    // the end.
    EXPECT_EQ(systems.get("PLANE PITCH DEGREES", 0, "degrees"), 0);
    EXPECT_EQ(systems.get("PLANE PITCH DEGREES", 0, "feet"), 0);
    systems.set("PLANE PITCH DEGREES", 0, 3, "degrees");
    EXPECT_TRUE(systems.has("PLANE PITCH DEGREES", 0));
    EXPECT_DOUBLE_EQ(systems.get("PLANE PITCH DEGREES", 0, "radians"), 3 * kPi / 180);
    EXPECT_THROW(systems.get("PLANE PITCH DEGREES", 0, "feet"), UnitError);
}

TEST(AircraftSystems, NamesIgnoreCaseAndSpacingButIndexesAreDistinct) {
    AircraftSystems systems;
    systems.set("general eng  generator switch", 1, 1, "bool");
    EXPECT_EQ(systems.get("GENERAL ENG GENERATOR SWITCH", 1, "bool"), 1);
    EXPECT_EQ(systems.get("GENERAL ENG GENERATOR SWITCH", 2, "bool"), 0);
    EXPECT_EQ(systems.get("GENERAL ENG GENERATOR SWITCH", 0, "bool"), 0);
}

}  // namespace
}  // namespace deckhost
