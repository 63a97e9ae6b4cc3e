// The aircraft's systems as far as the cockpit scripts see them: simulator
// (A:) variables, each of one unit family, and the host events that change
// them (parking brake, battery, alternator, pitot heat, fuel valve, mixture,
// attitude freeze).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "deckhost/script/units.h"

namespace deckhost {

class AircraftSystems {
  public:
    // Mixture lever travel per lean or rich event, in percent.
    static constexpr double MIXTURE_STEP_PERCENT = 1.0;

    // Starts with the variables the cockpit scripts use, all at 0, their
    // families fixed (bool switches, percent positions).
    AircraftSystems();

    // The value of NAME:index in unit. A variable never set reads 0 in any
    // unit. Throws UnitError on an unknown unit or one of another family than
    // the variable's.
    double get(std::string_view name, int index, std::string_view unit) const;

    // Sets NAME:index from a value in unit. The first set of an unknown
    // variable fixes its family. Throws UnitError as get does.
    void set(std::string_view name, int index, double value, std::string_view unit);

    // Whether NAME:index has a value (set, or one of the preset variables).
    bool has(std::string_view name, int index) const;

    // Answers a host event; false if the id is not one of the model's events.
    bool handle_key_event(uint32_t id, uint32_t value);

  private:
    // The value stays in the unit it was last set in and is converted on
    // reading, so that a value read back in its own unit is exactly the value
    // set (57 percent must not come back as 57.00000000000001).
    struct Variable {
        const Unit* unit;
        double value;
    };
    using Key = std::pair<std::string, int>;

    static Key key_of(std::string_view name, int index);
    void declare(std::string_view name, int index, std::string_view unit);
    void flip(std::string_view name, int index);

    std::map<Key, Variable> variables_;
};

}  // namespace deckhost
