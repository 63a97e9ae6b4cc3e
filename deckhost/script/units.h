// Units of the gauge-script language: the names scripts may write after the
// comma of a variable reference, grouped in families whose members convert
// into one another through the family's base unit.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "deckhost/text/text.h"

namespace deckhost {

// A unit name that is not in the table, or a conversion across families.
class UnitError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

enum class UnitFamily {
    number,         // base: number (bool, enum and friends are plain numbers)
    ratio,          // base: percent over 100
    angle,          // base: radians
    length,         // base: meters
    speed,          // base: meters per second
    acceleration,   // base: meters per second squared
    angular_speed,  // base: radians per second
    time,           // base: seconds
    temperature,    // base: kelvin
    mass,           // base: kilograms
    volume,         // base: cubic meters
    pressure,       // base: pascals
};

// base = value * scale / divisor + offset. Scale and divisor are kept apart so
// that exact ratios (percent is 1/100) convert with a single rounding. A
// boolean unit reads and writes 0 or 1 only: any non-zero value counts as 1.
struct Unit {
    std::string_view name;  // canonical name
    UnitFamily family;
    double scale;
    double divisor;
    double offset;
    bool boolean;
};

// Looks a unit up by its canonical name or an alias; case, surrounding spaces
// and runs of inner spaces do not matter (normalise_name, text.h). Null if
// unknown.
const Unit* find_unit(std::string_view name);

// As find_unit, but throws UnitError naming the unit if it is unknown.
const Unit& unit_named(std::string_view name);

double unit_to_base(const Unit& unit, double value);
double unit_from_base(const Unit& unit, double base_value);

// Throws UnitError if the two units belong to different families.
double convert_unit(double value, const Unit& from, const Unit& to);

std::string_view unit_family_name(UnitFamily family);

// Every accepted name (canonical names and aliases) with its canonical unit.
struct UnitAlias {
    std::string_view alias;
    std::string_view canonical;
};
const std::vector<UnitAlias>& all_unit_aliases();

}  // namespace deckhost
