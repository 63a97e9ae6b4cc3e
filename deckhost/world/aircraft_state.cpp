// Integration of the aircraft's motion along the deck, and the attitude the
// module imposes while the attitude freeze holds it.
#include "deckhost/world/aircraft_state.h"

#include "deckhost/offset/offset_space.h"
#include "offset_client/server_offsets.h"

namespace deckhost {

namespace {

// Offset writes leave a pending acceleration or set the attitude, and advance_frame turns the
// pending acceleration into speed and distance, so a frame's writes must arrive before its
// advance_frame call.
bool touches(uint32_t offset, uint32_t size, uint32_t target, uint32_t width) {
    return size != 0 && offset < target + width && target < offset + size;
}

constexpr double FULL_TURN = 4294967296.0;  // 2^32

}  // namespace

AircraftState::AircraftState(double frame_time) : frame_time_(frame_time) {}

double AircraftState::attitude_from_offset(int32_t value) {
    // The sign is kept, so 0x40000000 gives 90 degrees and -2^31 gives -180.
    return value * 360.0 / FULL_TURN;
}

void AircraftState::on_offset_write(uint32_t offset, uint32_t size, const OffsetSpace& space,
                                    bool attitude_frozen) {
    // Any overlap counts, and the whole double is then read back from the space, which must
    // already hold the written bytes.
    if (touches(offset, size, OFFSET_ACCELERATION, 8)) {
        acceleration_ = space.f64(OFFSET_ACCELERATION);
    }
    if (attitude_frozen && touches(offset, size, OFFSET_ATTITUDE, 4)) {
        attitude_ = attitude_from_offset(space.s32(OFFSET_ATTITUDE));
    }
}

void AircraftState::advance_frame() {
    applied_acceleration_ = acceleration_;
    speed_ += acceleration_ * frame_time_;
    distance_ += speed_ * frame_time_;
    acceleration_ = 0.0;
}

}  // namespace deckhost
