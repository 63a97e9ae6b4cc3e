// The unit table of the gauge-script language and conversions through each
// family's base unit.
#include "deckhost/script/units.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <string>
#include <unordered_map>

#include "deckhost/text/text.h"

namespace deckhost {

namespace {

// Resolves unit names to rows of one constant table and converts values between units of the same
// family by way of its base unit. A lookup goes through a hash index that is built from the table
// on first use and points into its rows. A conversion takes two units found that way, refuses to
// cross families, scales the value to the base unit and out again, and trims the result to 15
// significant digits. The table has to stay unchanged once built, because the index and the units
// handed to callers refer into it.
constexpr double PI = 3.14159265358979323846;
// Used by the length, speed and acceleration rows alike, so that feet mean the same in each
// family.
constexpr double FOOT = 0.3048;
constexpr double NAUTICAL_MILE = 1852.0;

// Aliases must be written in normal form, lower case with single spaces: the index stores them as
// they stand, and only the name being looked up is normalised.
struct UnitRow {
    Unit unit;
    std::vector<std::string_view> aliases;
};

// The numbers in a row are scale, divisor and offset, the offset being in base units. Knots have
// 1852 and 3600, so 36 knots are 36 * 1852 / 3600 = 18.52 meters per second. Fahrenheit has 5, 9
// and about 255.372, so 32 degrees give 17.778 + 255.372 = 273.15 kelvin.
const std::vector<UnitRow>& unit_rows() {
    static const std::vector<UnitRow> rows = {
        // number
        {{"number", UnitFamily::number, 1.0, 1.0, 0.0, false}, {"numbers", "scalar"}},
        {{"bool", UnitFamily::number, 1.0, 1.0, 0.0, true}, {"boolean"}},
        {{"enum", UnitFamily::number, 1.0, 1.0, 0.0, false}, {}},
        {{"mask", UnitFamily::number, 1.0, 1.0, 0.0, false}, {"flags"}},
        // ratio
        {{"percent over 100", UnitFamily::ratio, 1.0, 1.0, 0.0, false},
         {"percentover100", "ratio"}},
        {{"percent", UnitFamily::ratio, 1.0, 100.0, 0.0, false}, {"percentage"}},
        // angle
        {{"radians", UnitFamily::angle, 1.0, 1.0, 0.0, false}, {"radian", "rad"}},
        {{"degrees", UnitFamily::angle, PI, 180.0, 0.0, false}, {"degree", "deg"}},
        // length
        {{"meters", UnitFamily::length, 1.0, 1.0, 0.0, false}, {"meter", "metres", "metre", "m"}},
        {{"feet", UnitFamily::length, FOOT, 1.0, 0.0, false}, {"foot", "ft"}},
        {{"inches", UnitFamily::length, 0.0254, 1.0, 0.0, false}, {"inch", "in"}},
        {{"kilometers", UnitFamily::length, 1000.0, 1.0, 0.0, false},
         {"kilometer", "kilometres", "kilometre", "km"}},
        {{"nautical miles", UnitFamily::length, NAUTICAL_MILE, 1.0, 0.0, false},
         {"nautical mile", "nmiles", "nmile", "nm"}},
        {{"miles", UnitFamily::length, 1609.344, 1.0, 0.0, false},
         {"mile", "statute miles", "statute mile"}},
        // speed
        {{"meters per second", UnitFamily::speed, 1.0, 1.0, 0.0, false},
         {"meter per second", "m/s"}},
        {{"feet per second", UnitFamily::speed, FOOT, 1.0, 0.0, false},
         {"foot per second", "ft/s"}},
        {{"feet per minute", UnitFamily::speed, FOOT, 60.0, 0.0, false},
         {"foot per minute", "ft/min", "fpm"}},
        {{"knots", UnitFamily::speed, NAUTICAL_MILE, 3600.0, 0.0, false}, {"knot", "kt", "kts"}},
        {{"kilometers per hour", UnitFamily::speed, 1000.0, 3600.0, 0.0, false},
         {"kilometer per hour", "km/h", "kph"}},
        {{"miles per hour", UnitFamily::speed, 1609.344, 3600.0, 0.0, false},
         {"mile per hour", "mph"}},
        // acceleration
        {{"meters per second squared", UnitFamily::acceleration, 1.0, 1.0, 0.0, false},
         {"meter per second squared", "m/s2"}},
        {{"feet per second squared", UnitFamily::acceleration, FOOT, 1.0, 0.0, false},
         {"foot per second squared", "ft/s2"}},
        {{"g force", UnitFamily::acceleration, 9.80665, 1.0, 0.0, false}, {"gforce", "g"}},
        // angular speed
        {{"radians per second", UnitFamily::angular_speed, 1.0, 1.0, 0.0, false},
         {"radian per second"}},
        {{"degrees per second", UnitFamily::angular_speed, PI, 180.0, 0.0, false},
         {"degree per second"}},
        // time
        {{"seconds", UnitFamily::time, 1.0, 1.0, 0.0, false}, {"second", "sec", "s"}},
        {{"minutes", UnitFamily::time, 60.0, 1.0, 0.0, false}, {"minute", "min"}},
        {{"hours", UnitFamily::time, 3600.0, 1.0, 0.0, false}, {"hour", "h"}},
        // temperature
        {{"kelvin", UnitFamily::temperature, 1.0, 1.0, 0.0, false}, {}},
        {{"celsius", UnitFamily::temperature, 1.0, 1.0, 273.15, false}, {}},
        {{"fahrenheit", UnitFamily::temperature, 5.0, 9.0, 459.67 * 5.0 / 9.0, false}, {}},
        {{"rankine", UnitFamily::temperature, 5.0, 9.0, 0.0, false}, {}},
        // mass
        {{"kilograms", UnitFamily::mass, 1.0, 1.0, 0.0, false}, {"kilogram", "kg"}},
        {{"pounds", UnitFamily::mass, 0.45359237, 1.0, 0.0, false}, {"pound", "lbs", "lb"}},
        // volume
        {{"liters", UnitFamily::volume, 1.0, 1000.0, 0.0, false}, {"liter", "litres", "litre"}},
        {{"gallons", UnitFamily::volume, 0.003785411784, 1.0, 0.0, false}, {"gallon"}},
        {{"cubic meters", UnitFamily::volume, 1.0, 1.0, 0.0, false}, {"cubic meter"}},
        // pressure
        {{"pascals", UnitFamily::pressure, 1.0, 1.0, 0.0, false}, {"pascal", "pa"}},
        {{"millibars", UnitFamily::pressure, 100.0, 1.0, 0.0, false},
         {"millibar", "mbar", "hectopascals", "hectopascal", "hpa"}},
        {{"inches of mercury", UnitFamily::pressure, 3386.389, 1.0, 0.0, false},
         {"inch of mercury", "inhg"}},
        {{"psi", UnitFamily::pressure, 6894.757293168, 1.0, 0.0, false}, {}},
    };
    return rows;
}

// Unit names are matched without regard to case or to runs of spaces.
std::string normalise_unit_name(std::string_view name) {
    return normalise_name(name, LetterCase::lower);
}

// The pointers stay valid because the table is a static that is never resized. emplace does not
// overwrite, so if two rows claimed the same name, the earlier row would keep it.
const std::unordered_map<std::string, const Unit*>& unit_index() {
    static const std::unordered_map<std::string, const Unit*> index = [] {
        std::unordered_map<std::string, const Unit*> map;
        for (const UnitRow& row : unit_rows()) {
            map.emplace(std::string(row.unit.name), &row.unit);
            for (std::string_view alias : row.aliases) {
                map.emplace(std::string(alias), &row.unit);
            }
        }
        return map;
    }();
    return index;
}

// Conversion factors are rarely exact in binary, so 0.3 percent over 100 would
// come out as 30.000000000000004 percent and compare above 30. Keeping 15
// significant digits drops that noise and nothing a unit can measure.
double without_rounding_noise(double value) {
    // Infinities, NaN and both zeros have no digits to trim and pass through unchanged.
    if (!std::isfinite(value) || value == 0.0) {
        return value;
    }
    // The longest text is 22 characters: a sign, 15 digits, a point and an exponent such as e-308.
    // It is not null-terminated, so the end pointer has to be handed on to from_chars.
    char text[32];
    const auto written =
        std::to_chars(text, text + sizeof text, value, std::chars_format::general, 15);
    // Starting from the input covers a failed parse, which leaves the variable untouched. The
    // largest double rounds up to 1.79769313486232e308, which is out of range, and so comes back
    // as it was.
    double rounded = value;
    std::from_chars(text, written.ptr, rounded);
    return rounded;
}

}  // namespace

const Unit* find_unit(std::string_view name) {
    const auto& index = unit_index();
    // Compiled scripts hand over canonical names, found as they are; the
    // index holds only normal forms, so a name found so is one already.
    auto it = index.find(std::string(name));
    if (it == index.end()) {
        // Reached only when the exact spelling misses, as with "Nautical  Miles", which is retried
        // as "nautical miles".
        it = index.find(normalise_unit_name(name));
    }
    return it == index.end() ? nullptr : it->second;
}

// The reference is to a row of the static table, so callers may keep it.
const Unit& unit_named(std::string_view name) {
    const Unit* unit = find_unit(name);
    if (unit == nullptr) {
        throw UnitError("unknown unit \"" + std::string(name) + "\"");
    }
    return *unit;
}

// The offset is added after scaling: 20 celsius give 20 * 1 / 1 + 273.15 = 293.15 kelvin. For a
// boolean unit NaN counts as non-zero and gives 1.
double unit_to_base(const Unit& unit, double value) {
    if (unit.boolean) {
        return value != 0.0 ? 1.0 : 0.0;
    }
    return value * unit.scale / unit.divisor + unit.offset;
}

double unit_from_base(const Unit& unit, double base_value) {
    if (unit.boolean) {
        return base_value != 0.0 ? 1.0 : 0.0;
    }
    return (base_value - unit.offset) * unit.divisor / unit.scale;
}

double convert_unit(double value, const Unit& from, const Unit& to) {
    // Base values are bare numbers, so without this check 1 meter would quietly convert to 1
    // kilogram.
    if (from.family != to.family) {
        throw UnitError("cannot convert " + std::string(unit_family_name(from.family)) +
                        " unit \"" + std::string(from.name) + "\" to " +
                        std::string(unit_family_name(to.family)) + " unit \"" +
                        std::string(to.name) + "\"");
    }
    // Units are compared by address, which works for units taken from the table; a copy of a unit
    // would take the longer way below. A boolean unit still has its value reduced, so 5 in bool
    // becomes 1.
    if (&from == &to) {
        // No round trip through the base unit: a value read back in the unit
        // it was given in must compare exactly.
        return from.boolean ? unit_to_base(from, value) : value;
    }
    // The result can differ from a full-precision constant after the 15th digit: 90 degrees give
    // 1.5707963267949 radians, not the double nearest to half of pi.
    return without_rounding_noise(unit_from_base(to, unit_to_base(from, value)));
}

// convert_unit puts these names into its error message, so a family added to the enum needs an
// entry here as well.
std::string_view unit_family_name(UnitFamily family) {
    static const Choices<UnitFamily> families{"unit family",
                                              {{"number", UnitFamily::number},
                                               {"ratio", UnitFamily::ratio},
                                               {"angle", UnitFamily::angle},
                                               {"length", UnitFamily::length},
                                               {"speed", UnitFamily::speed},
                                               {"acceleration", UnitFamily::acceleration},
                                               {"angular speed", UnitFamily::angular_speed},
                                               {"time", UnitFamily::time},
                                               {"temperature", UnitFamily::temperature},
                                               {"mass", UnitFamily::mass},
                                               {"volume", UnitFamily::volume},
                                               {"pressure", UnitFamily::pressure}}};
    return families.name_of(family);
}

// Flattens the table in row order, each canonical name first paired with itself: the feet row
// yields feet, foot and ft, all with feet as canonical name. The views refer to string literals
// and stay valid for the whole run.
const std::vector<UnitAlias>& all_unit_aliases() {
    static const std::vector<UnitAlias> aliases = [] {
        std::vector<UnitAlias> list;
        for (const UnitRow& row : unit_rows()) {
            list.push_back({row.unit.name, row.unit.name});
            for (std::string_view alias : row.aliases) {
                list.push_back({alias, row.unit.name});
            }
        }
        return list;
    }();
    return aliases;
}

}  // namespace deckhost
