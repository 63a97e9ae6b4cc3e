// The aircraft: the host events that the cockpit scripts send, simulator
// variables read and set in their units, and its motion under the offsets
// the module writes: the acceleration holds for the frame it was written
// in, the attitude follows only while frozen.
#include "deckhost/world/aircraft.h"

#include <gtest/gtest.h>

#include "deckhost/offset/offset_space.h"
#include "deckhost/script/key_event_names.h"
#include "offset_client/server_offsets.h"

namespace deckhost {
namespace {

// Drives one Aircraft at a time through its three inputs: key events, named variables with an
// index and a unit, and writes announced from an OffsetSpace. The inputs meet in the same object:
// a key event changes a variable that get() then reads, and the attitude freeze variable decides
// whether an offset write moves the attitude. Motion needs an order of calls: the value is put in
// the space, on_offset_write() tells the aircraft, and advance_frame() then applies it. Each test,
// or each row of a table, builds a fresh aircraft so that nothing carries over.
constexpr double kPi = 3.14159265358979323846;

// Pairs an event with the one variable it may flip. Index 1 marks the variables kept per engine,
// index 0 those without a number.
struct Toggle {
    uint32_t event;
    const char* variable;
    int index;
};

const Toggle kToggles[] = {
    {key_events::TOGGLE_MASTER_BATTERY, "ELECTRICAL MASTER BATTERY", 0},
    {key_events::TOGGLE_MASTER_ALTERNATOR, "GENERAL ENG GENERATOR SWITCH", 1},
    {key_events::PITOT_HEAT_TOGGLE, "PITOT HEAT", 0},
    {key_events::TOGGLE_FUEL_VALVE_ENG1, "GENERAL ENG FUEL VALVE", 1},
    {key_events::FREEZE_ATTITUDE_TOGGLE, "IS ATTITUDE FREEZE ON", 0},
};

// Runs every event against every variable of the table, so an event wired to the wrong switch
// fails twice: its own stays 0 and another turns 1.
TEST(AircraftSystems, TogglesFlipTheirSwitchAndNothingElse) {
    for (const Toggle& t : kToggles) {
        Aircraft systems;
        EXPECT_TRUE(systems.handle_key_event(t.event, 0)) << t.variable;
        EXPECT_EQ(systems.get(t.variable, t.index, "bool"), 1) << t.variable;
        for (const Toggle& other : kToggles) {
            // Comparing addresses works because both loops take references into the same array. A
            // copy in either loop would make each row look different from itself.
            if (&other != &t) {
                EXPECT_EQ(systems.get(other.variable, other.index, "bool"), 0)
                    << t.variable << " changed " << other.variable;
            }
        }
        // The second event carries 1 where the first carried 0, and still switches off: a toggle
        // goes by the state and not by the value sent.
        EXPECT_TRUE(systems.handle_key_event(t.event, 1)) << t.variable;
        EXPECT_EQ(systems.get(t.variable, t.index, "bool"), 0) << t.variable;
    }
}

TEST(AircraftSystems, AToggleTreatsAnyNonZeroValueAsOn) {
    Aircraft systems;
    // Set as a plain number so that the variable holds 2. A toggle that only knew 1 as on would
    // leave 1 here, not 0.
    systems.set("PITOT HEAT", 0, 2, "number");
    systems.handle_key_event(key_events::PITOT_HEAT_TOGGLE, 0);
    EXPECT_EQ(systems.get("PITOT HEAT", 0, "number"), 0);
}

TEST(AircraftSystems, FreezeAttitudeSetFollowsTheValue) {
    Aircraft systems;
    systems.handle_key_event(key_events::FREEZE_ATTITUDE_SET, 5);
    EXPECT_EQ(systems.get("IS ATTITUDE FREEZE ON", 0, "bool"), 1);
    // A second non-zero value tells setting from toggling: a toggle would have gone back to 0
    // here.
    systems.handle_key_event(key_events::FREEZE_ATTITUDE_SET, 1);
    EXPECT_EQ(systems.get("IS ATTITUDE FREEZE ON", 0, "bool"), 1);
    systems.handle_key_event(key_events::FREEZE_ATTITUDE_SET, 0);
    EXPECT_EQ(systems.get("IS ATTITUDE FREEZE ON", 0, "bool"), 0);
}

TEST(AircraftSystems, ParkingBrakesSetTheBrakeAndKeepItSet) {
    Aircraft systems;
    systems.handle_key_event(key_events::PARKING_BRAKES, 0);
    EXPECT_EQ(systems.get("BRAKE PARKING INDICATOR", 0, "bool"), 1);
    // Unlike the toggles above, a repeat leaves the brake on, so a script may send the event
    // without knowing the current state.
    systems.handle_key_event(key_events::PARKING_BRAKES, 0);
    EXPECT_EQ(systems.get("BRAKE PARKING INDICATOR", 0, "bool"), 1);
}

TEST(AircraftSystems, MixtureStepsStayWithinTheLeverTravel) {
    struct Case {
        uint32_t event;
        double before;
        double after;
    };
    // One step is one percent, cut off at the ends: 0.4 less 1 would be -0.6 and becomes 0, and
    // 99.5 plus 1 would be 100.5 and becomes 100.
    const Case cases[] = {
        {key_events::MIXTURE1_LEAN, 50, 49},    {key_events::MIXTURE1_LEAN, 0.4, 0},
        {key_events::MIXTURE1_LEAN, 0, 0},      {key_events::MIXTURE1_RICH, 50, 51},
        {key_events::MIXTURE1_RICH, 99.5, 100}, {key_events::MIXTURE1_RICH, 100, 100},
    };
    for (const Case& c : cases) {
        Aircraft systems;
        systems.set("GENERAL ENG MIXTURE LEVER POSITION", 1, c.before, "percent");
        systems.handle_key_event(c.event, 0);
        EXPECT_DOUBLE_EQ(systems.get("GENERAL ENG MIXTURE LEVER POSITION", 1, "percent"), c.after)
            << c.before;
    }
}

TEST(AircraftSystems, IgnoresEventsThatAreNotItsOwn) {
    Aircraft systems;
    EXPECT_FALSE(systems.handle_key_event(0x11100, 1));
    EXPECT_FALSE(systems.handle_key_event(0x10210, 0));
    // Adding 0x100 keeps the low byte, so this catches a match on part of the id, which would set
    // the brake read below.
    EXPECT_FALSE(systems.handle_key_event(key_events::PARKING_BRAKES + 0x100, 0));
    EXPECT_EQ(systems.get("BRAKE PARKING INDICATOR", 0, "bool"), 0);
}

TEST(AircraftSystems, ValuesComeBackExactlyInTheirOwnUnitAndConvertedInOthers) {
    Aircraft systems;
    systems.set("SPOILERS LEFT POSITION", 0, 57, "percent");
    EXPECT_EQ(systems.get("SPOILERS LEFT POSITION", 0, "percent"), 57.0);
    // Compared exactly: 57 divided by 100 rounds to the same double as the literal 0.57, which a
    // conversion through a rounded factor could miss.
    EXPECT_EQ(systems.get("SPOILERS LEFT POSITION", 0, "percent over 100"), 0.57);
    systems.set("SPOILERS LEFT POSITION", 0, 0.25, "percent over 100");
    EXPECT_EQ(systems.get("SPOILERS LEFT POSITION", 0, "percent"), 25.0);
}

TEST(AircraftSystems, RefusesUnitsOfAnotherFamilyAndLeavesTheValue) {
    Aircraft systems;
    systems.set("GEAR LEFT POSITION", 0, 100, "percent");
    EXPECT_THROW(systems.get("GEAR LEFT POSITION", 0, "degrees"), UnitError);
    // The refusal has to come before anything is stored, or the last check would no longer find
    // 100.
    EXPECT_THROW(systems.set("GEAR LEFT POSITION", 0, 1, "bool"), UnitError);
    EXPECT_THROW(systems.get("GEAR LEFT POSITION", 0, "parsecs"), UnitError);
    EXPECT_EQ(systems.get("GEAR LEFT POSITION", 0, "percent"), 100);
}

TEST(AircraftSystems, TheFirstSetOfANewVariableFixesItsFamily) {
    Aircraft systems;
    EXPECT_FALSE(systems.has("PLANE PITCH DEGREES", 0));
    EXPECT_EQ(systems.get("PLANE PITCH DEGREES", 0, "degrees"), 0);
    // Reading an unset variable gives 0 in any unit and fixes nothing: the read in degrees just
    // before does not make this one in feet throw. After the set below, the same read does.
    EXPECT_EQ(systems.get("PLANE PITCH DEGREES", 0, "feet"), 0);
    systems.set("PLANE PITCH DEGREES", 0, 3, "degrees");
    EXPECT_TRUE(systems.has("PLANE PITCH DEGREES", 0));
    EXPECT_DOUBLE_EQ(systems.get("PLANE PITCH DEGREES", 0, "radians"), 3 * kPi / 180);
    EXPECT_THROW(systems.get("PLANE PITCH DEGREES", 0, "feet"), UnitError);
}

TEST(AircraftSystems, NamesIgnoreCaseAndSpacingButIndexesAreDistinct) {
    Aircraft systems;
    // Lower case with a double space, read back below under the plain spelling. Indexes 0 and 2
    // still read 0.
    systems.set("general eng  generator switch", 1, 1, "bool");
    EXPECT_EQ(systems.get("GENERAL ENG GENERATOR SWITCH", 1, "bool"), 1);
    EXPECT_EQ(systems.get("GENERAL ENG GENERATOR SWITCH", 2, "bool"), 0);
    EXPECT_EQ(systems.get("GENERAL ENG GENERATOR SWITCH", 0, "bool"), 0);
}

TEST(AircraftMotion, AccelerationMovesTheAircraftForItsFrameOnly) {
    OffsetSpace space;
    Aircraft aircraft(0.5);
    space.set_f64(OFFSET_ACCELERATION, 10.0);
    // The space only stores the value; the aircraft learns of it from this call, so leaving it out
    // would give a frame without acceleration.
    aircraft.on_offset_write(OFFSET_ACCELERATION, 8, space);
    aircraft.advance_frame();
    EXPECT_EQ(aircraft.acceleration(), 10.0);
    EXPECT_EQ(aircraft.speed(), 5.0);
    // Speed is stepped before distance: 0 + 10 * 0.5 gives 5, then 5 * 0.5 gives 2.5. Stepping
    // distance first would leave it at 0.
    EXPECT_EQ(aircraft.distance(), 2.5);

    aircraft.advance_frame();  // nothing written: the aircraft keeps its speed
    EXPECT_EQ(aircraft.acceleration(), 0.0);
    EXPECT_EQ(aircraft.speed(), 5.0);
}

// The deck ends where the catapult stroke does: the aircraft leaves it in
// the first frame without acceleration, and its distance along the deck is
// the one it had at launch from then on. Before any stroke, an aircraft
// given a speed rolls along the deck.
TEST(AircraftMotion, TheAircraftLeavesTheDeckWhenTheStrokeEnds) {
    OffsetSpace space;
    Aircraft aircraft(0.5);
    aircraft.set_speed(2.0);
    aircraft.advance_frame();
    EXPECT_EQ(aircraft.distance(), 1.0);
    EXPECT_FALSE(aircraft.airborne());

    space.set_f64(OFFSET_ACCELERATION, 10.0);
    for (int frame = 0; frame < 2; ++frame) {
        // The value in the space stays at 10, but it has to be announced again for each frame it
        // should act in.
        aircraft.on_offset_write(OFFSET_ACCELERATION, 8, space);
        aircraft.advance_frame();
        EXPECT_FALSE(aircraft.airborne());
    }
    EXPECT_EQ(aircraft.speed(), 12.0);
    // The speeds 2, 7 and 12 over half a second each add 1.0, 3.5 and 6.0, which makes 10.5.
    EXPECT_EQ(aircraft.distance(), 1.0 + 3.5 + 6.0);

    for (int frame = 0; frame < 3; ++frame) {
        aircraft.advance_frame();
        EXPECT_TRUE(aircraft.airborne());
        EXPECT_EQ(aircraft.speed(), 12.0);
        EXPECT_EQ(aircraft.distance(), 10.5);
    }
    aircraft.on_offset_write(OFFSET_ACCELERATION, 8, space);
    aircraft.advance_frame();
    EXPECT_EQ(aircraft.speed(), 17.0);  // airborne, still accelerated
    EXPECT_EQ(aircraft.distance(), 10.5);

    aircraft.set_airborne(false);  // back on a deck
    aircraft.advance_frame();
    // At speed 17 the frame adds 8.5. It has no acceleration and follows one that had, yet the
    // aircraft stays on the deck: a push made in the air does not count as a stroke that ends
    // here.
    EXPECT_EQ(aircraft.distance(), 10.5 + 8.5);
}

struct AttitudeWrite {
    uint32_t offset;
    uint32_t size;
    bool frozen;
    double attitude;  // afterwards, from 1.0
};

TEST(AircraftMotion, AttitudeFollowsTheOffsetOnlyWhileFrozen) {
    // The value is four bytes long. A write two bytes early still reaches its first half, so the
    // whole value is read again; one that starts four bytes on lies just past it.
    const AttitudeWrite kWrites[] = {
        {OFFSET_ATTITUDE, 4, true, -3.8},
        {OFFSET_ATTITUDE, 4, false, 1.0},
        {OFFSET_ATTITUDE - 2, 4, true, -3.8},  // a write that covers part of it
        {OFFSET_ATTITUDE + 4, 4, true, 1.0},   // the next offset
    };
    for (const AttitudeWrite& w : kWrites) {
        OffsetSpace space;
        space.set_s32(OFFSET_ATTITUDE, -45335765);  // -3.8 degrees
        Aircraft aircraft;
        aircraft.set_attitude(1.0);
        // The freeze is not passed to on_offset_write(), which takes it from this variable, so it
        // must be set before the write.
        aircraft.set("IS ATTITUDE FREEZE ON", 0, w.frozen ? 1.0 : 0.0, "bool");
        aircraft.on_offset_write(w.offset, w.size, space);
        EXPECT_NEAR(aircraft.attitude(), w.attitude, 1e-6) << w.offset << " " << w.frozen;
    }
    // The 32-bit range spans a full turn of 360 degrees, so the lowest integer is exactly minus
    // half a turn.
    EXPECT_EQ(Aircraft::attitude_from_offset(INT32_MIN), -180.0);
}

}  // namespace
}  // namespace deckhost
