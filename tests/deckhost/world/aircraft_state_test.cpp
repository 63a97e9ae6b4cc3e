// The aircraft under the offsets the module writes: the acceleration holds
// for the frame it was written in, the attitude follows only while frozen.
#include <gtest/gtest.h>

#include "deckhost/offset/offset_space.h"
#include "deckhost/world/aircraft_state.h"
#include "offset_client/server_offsets.h"

namespace {

using namespace deckhost;

TEST(AircraftState, AccelerationMovesTheAircraftForItsFrameOnly) {
    OffsetSpace space;
    AircraftState aircraft(0.5);
    space.set_f64(OFFSET_ACCELERATION, 10.0);
    aircraft.on_offset_write(OFFSET_ACCELERATION, 8, space, false);
    aircraft.advance_frame();
    EXPECT_EQ(aircraft.acceleration(), 10.0);
    EXPECT_EQ(aircraft.speed(), 5.0);
    EXPECT_EQ(aircraft.distance(), 2.5);

    aircraft.advance_frame();  // nothing written: the aircraft keeps its speed
    EXPECT_EQ(aircraft.acceleration(), 0.0);
    EXPECT_EQ(aircraft.speed(), 5.0);
    EXPECT_EQ(aircraft.distance(), 5.0);
}

struct AttitudeWrite {
    uint32_t offset;
    uint32_t size;
    bool frozen;
    double attitude;  // afterwards, from 1.0
};

TEST(AircraftState, AttitudeFollowsTheOffsetOnlyWhileFrozen) {
    const AttitudeWrite kWrites[] = {
        {OFFSET_ATTITUDE, 4, true, -3.8},
        {OFFSET_ATTITUDE, 4, false, 1.0},
        {OFFSET_ATTITUDE - 2, 4, true, -3.8},  // a write that covers part of it
        {OFFSET_ATTITUDE + 4, 4, true, 1.0},   // the next offset
    };
    for (const AttitudeWrite& w : kWrites) {
        OffsetSpace space;
        space.set_s32(OFFSET_ATTITUDE, -45335765);  // -3.8 degrees
        AircraftState aircraft;
        aircraft.set_attitude(1.0);
        aircraft.on_offset_write(w.offset, w.size, space, w.frozen);
        EXPECT_NEAR(aircraft.attitude(), w.attitude, 1e-6) << w.offset << " " << w.frozen;
    }
    EXPECT_EQ(AircraftState::attitude_from_offset(INT32_MIN), -180.0);
}

}  // namespace
