// The host's module variables that lookup_var reads: the attitude angle (77)
// from the aircraft, the ADF words (16 and 18) and any other id that a
// scenario sets. Each variable has a type, as the host's record carries one.
#pragma once

#include <cstdint>
#include <map>
#include <optional>

#include "deckhost/world/aircraft_state.h"
#include "module/host_interface.h"

namespace deckhost {

enum class ModuleVarType : int32_t { u32 = 1, s32 = 2, f64 = 3 };

class ModuleVariables {
  public:
    static constexpr int32_t ATTITUDE = 77;       // f64, degrees
    static constexpr int32_t ADF_FREQUENCY = 16;  // u32, BCD kHz: 345 kHz
    static constexpr int32_t ADF_EXTENDED = 18;   // u32: thousands flag and tenths

    struct Value {
        ModuleVarType type;
        uint8_t bytes[8];  // the record's value field, little-endian

        double as_double() const;  // the value read in its own type
    };

    explicit ModuleVariables(AircraftState& aircraft);

    // Setting 77 sets the aircraft's attitude, and only as f64.
    // Throws std::invalid_argument for another type on 77.
    void set(int32_t id, ModuleVarType type, double value);

    std::optional<Value> get(int32_t id) const;

    // Fills the record's type and value fields; false (record untouched)
    // for an id the host does not have.
    bool lookup(MODULE_VAR& record) const;

  private:
    AircraftState& aircraft_;
    std::map<int32_t, Value> values_;
};

}  // namespace deckhost
