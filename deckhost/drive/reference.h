// References: how scenarios, expectations and traces name a value of the
// simulated world, as one short string.
//
//   L:name[,unit]            a cockpit variable (the unit is checked, not applied)
//   A:NAME[:index],unit      a simulator variable, in the given unit
//   offset:0xHHHH:type       an offset of the offset server; type s32, u32, f64 or u16
//   module_var:id[:type]     a host module variable; type f64 (default), u32 or s32
//   aircraft:quantity        speed (ft/s), distance (ft), acceleration (ft/s^2,
//                            the last frame's), attitude (degrees)
//   tank:KIND[:n]            tank n (1 or 2) of a kind, in percent of full
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "deckhost/session/module_variables.h"
#include "offset_client/server_offsets.h"  // TANK_FULL_SCALE

namespace deckhost {

class Session;

class ReferenceError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

enum class ReferenceKind { local, simvar, offset, module_var, aircraft, tank };
enum class OffsetType { s32, u32, f64, u16 };
enum class AircraftQuantity { speed, distance, acceleration, attitude, airborne };

struct TankKind {
    std::string_view name;
    std::vector<uint32_t> offsets;  // one or two tanks
};
// MAIN, CENTRE, AUX, TIP, EXT.
const std::vector<TankKind>& tank_kinds();
const TankKind* find_tank_kind(std::string_view name);
// unknown tank kind "WING" (MAIN, CENTRE, AUX, TIP or EXT)
std::string unknown_tank_kind(std::string_view name);

// A level in percent of full, truncated toward zero as the module does.
// Throws ReferenceError when it does not fit a signed 32-bit level.
int32_t tank_level_from_percent(double percent);
// A tank level as a percentage of full, as tank: references read it.
double tank_level_percent(int32_t level);
// One unit of the tank level scale in percent of full (100 / 0x800000): the
// resolution at which tank: values are compared unless a tolerance is given.
double tank_level_unit_percent();

struct Reference {
    ReferenceKind kind = ReferenceKind::local;
    std::string text;  // as written
    std::string name;  // L: and A: name
    int index = 0;     // A: index; tank number from 1
    std::string unit;  // A: unit; L: unit, if one is written (canonical name)
    uint32_t offset = 0;
    OffsetType offset_type = OffsetType::s32;
    int32_t module_var = 0;
    ModuleVarType module_var_type = ModuleVarType::f64;
    AircraftQuantity quantity = AircraftQuantity::speed;
    const TankKind* tank = nullptr;
};

// Throws ReferenceError saying what is wrong.
Reference parse_reference(std::string_view text);

// The reference to the s32 level of the tank at `offset`, as the tank
// helper writes it.
Reference tank_offset_reference(uint32_t offset);

// The variable a reference names, one text for all its spellings, so that
// two references to one variable can be told: "L:a" and "L: a"; "A:X,feet"
// and "A: x ,meters"; "offset:0x1254:s32", "offset:4692:s32" and "tank:EXT".
// Units and types are not part of it: they say how a value is read, not
// which variable it is.
std::string variable_of(const Reference& reference);

// Throws ReferenceError if `value` cannot be written to the reference: a
// fraction or an out-of-range number for an integer type.
void check_writable(const Reference& reference, double value);

double read_reference(const Reference& reference, const Session& session);
void write_reference(const Reference& reference, double value, Session& session);

}  // namespace deckhost
