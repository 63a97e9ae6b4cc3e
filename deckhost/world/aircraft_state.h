// The aircraft as deckhost moves it: along the deck under the acceleration
// the module writes to the offset server, and in attitude while the host's
// attitude freeze is on. Fuel needs no state here: the tank offsets of the
// offset space are the fuel levels.
#pragma once

#include <cstdint>

namespace deckhost {

class OffsetSpace;

class AircraftState {
  public:
    static constexpr double DEFAULT_FRAME_TIME = 1.0 / 18.0;  // seconds

    explicit AircraftState(double frame_time = DEFAULT_FRAME_TIME);

    // Called for every write the offset server carried out. A write that
    // touches the acceleration offset sets this frame's acceleration; one
    // that touches the attitude offset sets the attitude, but only while the
    // attitude is frozen: otherwise the aircraft's own dynamics win.
    void on_offset_write(uint32_t offset, uint32_t size, const OffsetSpace& space,
                         bool attitude_frozen);

    // Ends a frame: the frame's acceleration moves the aircraft for one frame
    // time (speed first, then distance with the new speed), then lapses. An
    // acceleration holds only for the frame in which it was written.
    void advance_frame();

    double frame_time() const { return frame_time_; }
    double speed() const { return speed_; }        // feet per second
    double distance() const { return distance_; }  // feet along the deck
    // The acceleration the last frame run applied, ft/s^2.
    double acceleration() const { return applied_acceleration_; }
    double attitude() const { return attitude_; }  // degrees

    void set_speed(double feet_per_second) { speed_ = feet_per_second; }
    void set_distance(double feet) { distance_ = feet; }
    // The acceleration of the frame being run, as if written to the server.
    void set_acceleration(double feet_per_second_squared) {
        acceleration_ = feet_per_second_squared;
    }
    void set_attitude(double degrees) { attitude_ = degrees; }

    // The attitude offset's encoding: a full turn is 2^32.
    static double attitude_from_offset(int32_t value);

  private:
    double frame_time_;
    double speed_ = 0.0;
    double distance_ = 0.0;
    double acceleration_ = 0.0;  // of the frame being run
    double applied_acceleration_ = 0.0;
    double attitude_ = 0.0;
};

}  // namespace deckhost
