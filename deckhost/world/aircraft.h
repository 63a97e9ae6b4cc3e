// The aircraft as deckhost simulates it, in one place:
// - its systems as the cockpit scripts see them: simulator (A:) variables,
//   each of one unit family, and the host events that change them (parking
//   brake, battery, alternator, pitot heat, fuel valve, mixture, attitude
//   freeze);
// - its motion along the deck under the acceleration the module writes to
//   the offset server, until it leaves the deck at the end of the catapult
//   stroke, and its attitude, which follows the module's writes while the
//   attitude freeze is on.
// Fuel needs no state here: the tank offsets of the offset space are the
// fuel levels.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "deckhost/script/units.h"

#include "deckhost/world/address_cache.h"

namespace deckhost {

class OffsetSpace;

class Aircraft {
  public:
    static constexpr double DEFAULT_FRAME_TIME = 1.0 / 18.0;  // seconds
    // Mixture lever travel per lean or rich event, in percent.
    static constexpr double MIXTURE_STEP_PERCENT = 1.0;

    // Starts at rest, with the variables the cockpit scripts use all at 0,
    // their families fixed (bool switches, percent positions).
    explicit Aircraft(double frame_time = DEFAULT_FRAME_TIME);

    // ---- systems ----

    // The value of NAME:index in unit. A variable never set reads 0 in any
    // unit. Throws UnitError on an unknown unit or one of another family than
    // the variable's.
    double get(std::string_view name, int index, std::string_view unit) const;

    // Sets NAME:index from a value in unit. The first set of an unknown
    // variable fixes its family. Throws UnitError as get does.
    void set(std::string_view name, int index, double value, std::string_view unit);

    // Whether NAME:index has a value (set, or one of the preset variables).
    bool has(std::string_view name, int index) const;

    // Answers a host event; false if the id is not one of the aircraft's.
    bool handle_key_event(uint32_t id, uint32_t value);

    bool attitude_frozen() const;

    // ---- motion ----

    // Called for every write the offset server carried out. A write that
    // touches the acceleration offset sets this frame's acceleration; one
    // that touches the attitude offset sets the attitude, but only while the
    // attitude is frozen: otherwise the aircraft's own dynamics win.
    void on_offset_write(uint32_t offset, uint32_t size, const OffsetSpace& space);

    // Ends a frame: the frame's acceleration moves the aircraft for one frame
    // time (speed first, then distance with the new speed), then lapses. An
    // acceleration holds only for the frame in which it was written.
    //
    // The deck ends where the catapult stroke does: the first frame without
    // acceleration after a stroke finds the aircraft off the deck, airborne,
    // its distance along the deck the one it reached at launch for good.
    // Airborne, acceleration still changes its speed.
    void advance_frame();

    double frame_time() const { return frame_time_; }
    double speed() const { return speed_; }        // feet per second
    double distance() const { return distance_; }  // feet along the deck
    bool airborne() const { return airborne_; }
    // The acceleration the last frame run applied, ft/s^2.
    double acceleration() const { return applied_acceleration_; }
    double attitude() const { return attitude_; }  // degrees

    void set_speed(double feet_per_second) { speed_ = feet_per_second; }
    void set_distance(double feet) { distance_ = feet; }
    // Off the deck, or back on it with no stroke begun.
    void set_airborne(bool airborne) {
        airborne_ = airborne;
        in_stroke_ = false;
    }
    // The acceleration of the frame being run, as if written to the server.
    void set_acceleration(double feet_per_second_squared) {
        acceleration_ = feet_per_second_squared;
    }
    void set_attitude(double degrees) { attitude_ = degrees; }

    // The attitude offset's encoding: a full turn is 2^32.
    static double attitude_from_offset(int32_t value);

  private:
    // The value stays in the unit it was last set in and is converted on
    // reading, so that a value read back in its own unit is exactly the value
    // set (57 percent must not come back as 57.00000000000001).
    struct Variable {
        const Unit* unit;
        double value;
    };
    using Key = std::pair<std::string, int>;
    // Keys are compared with names as views too, so that a name already in
    // its normal form, as scripts write them, is found without a copy.
    struct KeyLess {
        using is_transparent = void;
        using View = std::pair<std::string_view, int>;
        static View view(const Key& key) { return {key.first, key.second}; }
        static const View& view(const View& key) { return key; }
        template <typename A, typename B>
        bool operator()(const A& a, const B& b) const {
            return view(a) < view(b);
        }
    };

    static Key key_of(std::string_view name, int index);
    std::map<Key, Variable, KeyLess>::const_iterator find(std::string_view name, int index) const;
    void declare(std::string_view name, int index, std::string_view unit);
    void flip(std::string_view name, int index);

    std::map<Key, Variable, KeyLess> variables_;
    mutable AddressCache<std::map<Key, Variable, KeyLess>::const_iterator> by_address_;

    double frame_time_;
    double speed_ = 0.0;
    double distance_ = 0.0;
    double acceleration_ = 0.0;  // of the frame being run
    double applied_acceleration_ = 0.0;
    double attitude_ = 0.0;
    bool in_stroke_ = false;  // on the deck, accelerated by the catapult
    bool airborne_ = false;
};

}  // namespace deckhost
