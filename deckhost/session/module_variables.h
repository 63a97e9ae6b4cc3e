// The host's module variables that lookup_var reads: the attitude angle
// (ATTITUDE_MODULE_VAR) from the aircraft, the ADF words and any other id
// that a scenario sets. Each variable has a type, as the host's record
// carries one.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "deckhost/world/aircraft.h"
#include "module/host_interface.h"

namespace deckhost {

enum class ModuleVarType : int32_t { u32 = 1, s32 = 2, f64 = 3 };

class ModuleVariables {
  public:
    struct Value {
        ModuleVarType type;
        uint8_t bytes[8];  // the record's value field, little-endian

        double as_double() const;  // the value read in its own type
    };

    explicit ModuleVariables(Aircraft& aircraft);

    // Why a variable cannot have the given type, where the host fixes one
    // (the attitude is a f64); nothing when it can.
    static std::optional<std::string> type_refused(int32_t id, ModuleVarType type);

    // Setting the attitude sets the aircraft's. Throws std::invalid_argument
    // for a type that type_refused refuses.
    void set(int32_t id, ModuleVarType type, double value);

    std::optional<Value> get(int32_t id) const;

    // Fills the record's type and value fields; false (record untouched)
    // for an id the host does not have.
    bool lookup(MODULE_VAR& record) const;

  private:
    Aircraft& aircraft_;
    std::map<int32_t, Value> values_;
};

}  // namespace deckhost
