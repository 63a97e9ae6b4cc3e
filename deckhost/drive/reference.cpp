// Parsing, reading and writing references to the simulated world.
#include "deckhost/drive/reference.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "deckhost/offset/offset_space.h"
#include "deckhost/script/units.h"
#include "deckhost/session/session.h"
#include "deckhost/text/text.h"

namespace deckhost {

namespace {

// A text shorter than the prefix compares unequal, because `substr` then yields only what is
// there; no length check is needed first.
bool starts_with(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// A whole number in decimal or with a 0x prefix, spaces around it allowed.
std::optional<uint32_t> number_in(std::string_view text) {
    // Empty when the text is not such a number. Each caller tests for that and throws an error of
    // its own, quoting the piece it passed in.
    return parse_unsigned(trim(text));
}

// Used by parse_offset, where a type is mandatory. A type added here also needs a case in
// check_writable, read_reference and write_reference, and a width in offset_width.
const Choices<OffsetType> kOffsetTypes{"offset type",
                                       {{"s32", OffsetType::s32},
                                        {"u32", OffsetType::u32},
                                        {"f64", OffsetType::f64},
                                        {"u16", OffsetType::u16}}};

const Choices<ModuleVarType> kModuleVarTypes{
    "module variable type",
    {{"f64", ModuleVarType::f64}, {"u32", ModuleVarType::u32}, {"s32", ModuleVarType::s32}}};

// Used in both directions: parse_aircraft finds a quantity by its name, and variable_of prints the
// name back. Renaming an entry therefore changes the text that identifies the variable as well.
const Choices<AircraftQuantity> kAircraftQuantities{
    "aircraft quantity",
    {{"speed", AircraftQuantity::speed},
     {"distance", AircraftQuantity::distance},
     {"acceleration", AircraftQuantity::acceleration},
     {"attitude", AircraftQuantity::attitude},
     {"airborne", AircraftQuantity::airborne}}};

// Width in bytes, for the end-of-space test in parse_offset. The default covers s32 and u32, so a
// new type of another width needs a case here or its last bytes escape that test.
uint32_t offset_width(OffsetType type) {
    switch (type) {
        case OffsetType::u16:
            return 2;
        case OffsetType::f64:
            return 8;
        default:
            return 4;
    }
}

// Both bounds are inclusive. NaN fails the first comparison since it never equals itself, and an
// infinity fails a bound. With 0 to 65535, 65535 passes while 65535.5 and 65536 do not.
bool whole_in(double value, double low, double high) {
    return std::trunc(value) == value && value >= low && value <= high;
}

// Turns a failed lookup into an error, so the parsers can use the result without a null test. They
// store the entry's own name rather than the spelling that was typed.
const Unit& known_unit(std::string_view name) {
    const Unit* unit = find_unit(name);
    if (unit == nullptr) {
        throw ReferenceError("unknown unit " + quote(name));
    }
    return *unit;
}

// Expects the body with its prefix already cut off, and a `ref` that carries the original text.
// Without a comma `comma` is npos, so `substr` takes the whole body as the name and the unit stays
// empty.
Reference parse_local(std::string_view body, Reference ref) {
    const auto comma = body.find(',');
    ref.name = std::string(trim(body.substr(0, comma)));
    if (ref.name.empty()) {
        throw ReferenceError("L: reference without a name");
    }
    if (comma != std::string_view::npos) {
        ref.unit = std::string(known_unit(trim(body.substr(comma + 1))).name);
    }
    ref.kind = ReferenceKind::local;
    return ref;
}

// The unit is mandatory here because read_reference and write_reference pass it on to the aircraft
// with the value.
Reference parse_simvar(std::string_view body, Reference ref) {
    const auto comma = body.find(',');
    if (comma == std::string_view::npos) {
        throw ReferenceError("A: reference without a unit (write A:NAME,unit)");
    }
    std::string_view name = trim(body.substr(0, comma));
    const std::string_view unit = trim(body.substr(comma + 1));
    // The last colon separates the index, so a name may hold colons itself: "X:Y:2" gives the name
    // "X:Y" and index 2. The consequence is that whatever follows the last colon must be a number;
    // "X:Y" alone is refused for its index "Y".
    const auto colon = name.rfind(':');
    if (colon != std::string_view::npos) {
        const auto index = number_in(name.substr(colon + 1));
        // 64 itself is accepted. Without a colon the index keeps its default 0, so "A:X,feet" and
        // "A:X:0,feet" name the same variable.
        if (!index || *index > 64) {
            throw ReferenceError("A: index " + quote(name.substr(colon + 1)) +
                                 " is not a number from 0 to 64");
        }
        ref.index = static_cast<int>(*index);
        name = trim(name.substr(0, colon));
    }
    // Tested only after the index has been cut off, so that a body such as ":2,feet" is caught
    // too.
    if (name.empty()) {
        throw ReferenceError("A: reference without a name");
    }
    const Unit& known = known_unit(unit);
    ref.name = std::string(name);
    ref.unit = std::string(known.name);
    ref.kind = ReferenceKind::simvar;
    return ref;
}

Reference parse_offset(std::string_view body, Reference ref) {
    const auto colon = body.find(':');
    if (colon == std::string_view::npos) {
        throw ReferenceError("offset reference without a type (write offset:0x3070:f64)");
    }
    // The offset is needed before the type is chosen only for the order of the messages; the range
    // test below needs both.
    const auto offset = number_in(body.substr(0, colon));
    if (!offset) {
        throw ReferenceError("offset " + quote(body.substr(0, colon)) + " is not a number");
    }
    ref.offset_type = kOffsetTypes.choose<ReferenceError>(trim(body.substr(colon + 1)));
    // The whole value must fit, not just its first byte: an f64 at 0xFFF8 ends at 65536 and
    // passes, one at 0xFFFC would end at 65540 and is refused. The sum is made in 64 bits because
    // in 32 bits 0xFFFFFFFC + 4 would wrap to 0 and pass.
    if (uint64_t{*offset} + offset_width(ref.offset_type) > OffsetSpace::kSize) {
        throw ReferenceError("offset " + quote(body.substr(0, colon)) +
                             " lies outside the 64 KiB offset space");
    }
    ref.offset = *offset;
    ref.kind = ReferenceKind::offset;
    return ref;
}

Reference parse_module_var(std::string_view body, Reference ref) {
    const auto colon = body.find(':');
    const std::string_view id_text = body.substr(0, colon);
    const auto id = number_in(id_text);
    // The id is stored as int32_t, so the upper limit keeps the cast below from changing its
    // value.
    if (!id || *id > 0x7FFFFFFF) {
        throw ReferenceError("module variable id " + quote(id_text) + " is not a number");
    }
    ref.module_var = static_cast<int32_t>(*id);
    if (colon != std::string_view::npos) {
        ref.module_var_type = kModuleVarTypes.choose<ReferenceError>(trim(body.substr(colon + 1)));
    }
    // Asked even when no type was written, since the default f64 can be refused for an id just as
    // a written type can. It has to follow the type's parsing for that reason.
    if (const auto refused = ModuleVariables::type_refused(ref.module_var, ref.module_var_type)) {
        throw ReferenceError(*refused);
    }
    ref.kind = ReferenceKind::module_var;
    return ref;
}

// The aircraft's quantity in knots, beside its feet per second: the speed
// the live page shows.
constexpr std::string_view kSpeedInKnots = "speed_kt";

// "speed_kt" is not in the table of quantities. It becomes the quantity speed with the unit
// "knots", so variable_of gives the same text for it as for "speed", and only reading and writing
// differ.
Reference parse_aircraft(std::string_view body, Reference ref) {
    ref.kind = ReferenceKind::aircraft;
    if (trim(body) == kSpeedInKnots) {
        ref.quantity = AircraftQuantity::speed;
        ref.unit = "knots";
        return ref;
    }
    ref.quantity = kAircraftQuantities.choose<ReferenceError>(trim(body));
    return ref;
}

// A speed in feet per second as the reference reads it, and back.
double speed_as_read(const Reference& ref, double feet_per_second) {
    // An empty unit marks the plain "speed" reference, which passes through unconverted. With
    // "knots", about 168.78 ft/s reads as 100.
    return ref.unit.empty()
               ? feet_per_second
               : convert_unit(feet_per_second, unit_named("feet per second"), unit_named(ref.unit));
}
// The inverse of speed_as_read; the two must stay a pair, or a written speed would not read back
// as the same number.
double speed_as_written(const Reference& ref, double value) {
    return ref.unit.empty()
               ? value
               : convert_unit(value, unit_named(ref.unit), unit_named("feet per second"));
}

// The kind must match the table exactly, case included. `ref.tank` points into the static table,
// so it stays valid in every copy of the reference.
Reference parse_tank(std::string_view body, Reference ref) {
    const auto colon = body.find(':');
    const std::string_view kind = trim(body.substr(0, colon));
    ref.tank = find_tank_kind(kind);
    if (ref.tank == nullptr) {
        throw ReferenceError(unknown_tank_kind(kind));
    }
    // A kind without a number means its first tank: "tank:EXT" is "tank:EXT:1".
    ref.index = 1;
    if (colon != std::string_view::npos) {
        const auto number = number_in(body.substr(colon + 1));
        // The limit comes from the kind's own list: "tank:MAIN:2" passes, "tank:CENTRE:2" does
        // not. variable_of, read_reference and write_reference index that list with `index - 1`
        // and do not test it again, so they rely on this check.
        if (!number || *number < 1 || *number > ref.tank->offsets.size()) {
            throw ReferenceError(std::string(ref.tank->name) + " has no tank " +
                                 quote(body.substr(colon + 1)));
        }
        ref.index = static_cast<int>(*number);
    }
    ref.kind = ReferenceKind::tank;
    return ref;
}

}  // namespace

const std::vector<TankKind>& tank_kinds() {
    // Built once, on first use, and never changed afterwards, which keeps the pointers handed out
    // by find_tank_kind valid. A tank's number is its position in the list plus one, so the order
    // of the offsets matters.
    static const std::vector<TankKind> kinds = {
        {"MAIN", {OFFSET_TANK_MAIN_1, OFFSET_TANK_MAIN_2}},
        {"CENTRE", {OFFSET_TANK_CENTRE}},
        {"AUX", {OFFSET_TANK_AUX_1, OFFSET_TANK_AUX_2}},
        {"TIP", {OFFSET_TANK_TIP_1, OFFSET_TANK_TIP_2}},
        {"EXT", {OFFSET_TANK_EXT_1, OFFSET_TANK_EXT_2}},
    };
    return kinds;
}

const TankKind* find_tank_kind(std::string_view name) {
    for (const TankKind& kind : tank_kinds()) {
        if (kind.name == name) {
            // The address of the table's entry itself; the loop must go by reference, since the
            // address of a copy would dangle.
            return &kind;
        }
    }
    return nullptr;
}

// Takes the names from the table, so a new kind appears in the message by itself.
std::string unknown_tank_kind(std::string_view name) {
    std::vector<std::string> names;
    for (const TankKind& kind : tank_kinds()) {
        names.emplace_back(kind.name);
    }
    return "unknown tank kind " + quote(name) + " (" + or_list(names) + ")";
}

double tank_level_unit_percent() {
    return 100.0 / TANK_FULL_SCALE;
}

int32_t tank_level_from_percent(double percent) {
    // 50 percent gives 4194304; 33.3 percent gives 2793406.464, cut to 2793406.
    const double level = std::trunc(percent * TANK_FULL_SCALE / 100.0);
    // Written as a negated "in range" so that NaN, which fails both comparisons, is refused too.
    // It must come before the cast, because converting an out-of-range double to int32_t is
    // undefined. 25600 percent is the first whole percentage too large: it gives 2147483648.
    if (!(level >= -2147483648.0 && level <= 2147483647.0)) {
        char text[64];
        std::snprintf(text, sizeof text, "%.17g %% does not fit a tank level", percent);
        throw ReferenceError(text);
    }
    return static_cast<int32_t>(level);
}

double tank_level_percent(int32_t level) {
    // The product is a double, so no level can overflow it. As writing truncates, a percentage can
    // read back slightly nearer zero than it was written.
    return level * 100.0 / TANK_FULL_SCALE;
}

Reference parse_reference(std::string_view text) {
    Reference ref;
    // Keeps the text untrimmed, for messages and for display; only `body` is trimmed for parsing.
    ref.text = std::string(text);
    const std::string_view body = trim(text);
    // Prefixes are case-sensitive and none begins another, so the order of these tests is free.
    // The count given to `substr` must equal the length of the prefix.
    if (starts_with(body, "L:")) {
        return parse_local(body.substr(2), ref);
    }
    if (starts_with(body, "A:")) {
        return parse_simvar(body.substr(2), ref);
    }
    if (starts_with(body, "offset:")) {
        return parse_offset(body.substr(7), ref);
    }
    if (starts_with(body, "module_var:")) {
        return parse_module_var(body.substr(11), ref);
    }
    if (starts_with(body, "aircraft:")) {
        return parse_aircraft(body.substr(9), ref);
    }
    if (starts_with(body, "tank:")) {
        return parse_tank(body.substr(5), ref);
    }
    throw ReferenceError("unknown reference " + quote(text) +
                         " (L:, A:, offset:, module_var:, aircraft: or tank:)");
}

// Fills the fields directly, without parse_offset's range check, so `offset` must leave room for
// the four bytes of an s32.
Reference tank_offset_reference(uint32_t offset) {
    Reference ref;
    ref.kind = ReferenceKind::offset;
    ref.text = "offset:" + hex(offset, 4) + ":s32";
    ref.offset = offset;
    ref.offset_type = OffsetType::s32;
    return ref;
}

std::string variable_of(const Reference& ref) {
    switch (ref.kind) {
        case ReferenceKind::local:
            return "L:" + ref.name;
        case ReferenceKind::simvar:
            // The index is printed even when it is 0, and the name is normalised to upper case, so
            // spellings with and without ":0" agree.
            return "A:" + normalise_name(ref.name, LetterCase::upper) + ":" +
                   std::to_string(ref.index);
        case ReferenceKind::offset:
            return "offset:" + hex(ref.offset);
        case ReferenceKind::module_var:
            return "module_var:" + std::to_string(ref.module_var);
        case ReferenceKind::aircraft:
            return "aircraft:" + std::string(kAircraftQuantities.name_of(ref.quantity));
        case ReferenceKind::tank:
            // Prints the tank as the offset that holds its level, exactly as the offset case does,
            // so both references count as one variable.
            return "offset:" + hex(ref.tank->offsets[static_cast<size_t>(ref.index) - 1]);
    }
    return ref.text;
}

// Changes nothing, so it can be asked ahead of a write; write_reference also calls it first.
void check_writable(const Reference& ref, double value) {
    if (!std::isfinite(value)) {
        throw ReferenceError("the value is not a finite number");
    }
    bool fits = true;
    const char* what = "";
    switch (ref.kind) {
        case ReferenceKind::offset:
            switch (ref.offset_type) {
                case OffsetType::s32:
                    fits = whole_in(value, -2147483648.0, 2147483647.0);
                    what = "a s32";
                    break;
                case OffsetType::u32:
                    fits = whole_in(value, 0.0, 4294967295.0);
                    what = "a u32";
                    break;
                case OffsetType::u16:
                    fits = whole_in(value, 0.0, 65535.0);
                    what = "a u16";
                    break;
                case OffsetType::f64:
                    break;
            }
            break;
        case ReferenceKind::module_var:
            if (ref.module_var_type == ModuleVarType::s32) {
                fits = whole_in(value, -2147483648.0, 2147483647.0);
                what = "a s32";
            } else if (ref.module_var_type == ModuleVarType::u32) {
                fits = whole_in(value, 0.0, 4294967295.0);
                what = "a u32";
            }
            break;
        case ReferenceKind::tank:
            // Called only for the error it throws when the level does not fit; the level itself is
            // not needed here.
            tank_level_from_percent(value);
            break;
        // Cockpit, simulator and aircraft values are passed on as doubles, so being finite is
        // enough.
        default:
            break;
    }
    // `what` is set wherever `fits` can become false, giving messages such as "1.5 is not a s32".
    if (!fits) {
        char text[64];
        std::snprintf(text, sizeof text, "%.17g is not %s", value, what);
        throw ReferenceError(text);
    }
}

double read_reference(const Reference& ref, const Session& session) {
    switch (ref.kind) {
        case ReferenceKind::local:
            return session.cockpit().local(ref.name);
        case ReferenceKind::simvar:
            return session.aircraft().get(ref.name, ref.index, ref.unit);
        case ReferenceKind::offset: {
            const OffsetSpace& space = session.server().space();
            switch (ref.offset_type) {
                case OffsetType::s32:
                    return space.s32(ref.offset);
                case OffsetType::u32:
                    return space.u32(ref.offset);
                case OffsetType::u16:
                    return space.u16(ref.offset);
                case OffsetType::f64:
                    return space.f64(ref.offset);
            }
            break;
        }
        case ReferenceKind::module_var: {
            auto value = session.module_vars().get(ref.module_var);
            // A variable without a value reads as 0.0 instead of raising an error.
            if (!value) {
                return 0.0;
            }
            value->type = ref.module_var_type;  // read the 8 bytes as asked
            return value->as_double();
        }
        case ReferenceKind::aircraft:
            switch (ref.quantity) {
                case AircraftQuantity::speed:
                    return speed_as_read(ref, session.aircraft().speed());
                case AircraftQuantity::distance:
                    return session.aircraft().distance();
                case AircraftQuantity::acceleration:
                    return session.aircraft().acceleration();
                case AircraftQuantity::attitude:
                    return session.aircraft().attitude();
                case AircraftQuantity::airborne:
                    // Booleans travel as 1 and 0, since a reference reads as a double.
                    return session.aircraft().airborne() ? 1.0 : 0.0;
            }
            break;
        case ReferenceKind::tank: {
            // Tank numbers start at 1 and the list at 0: "tank:TIP:2" reads `offsets[1]`.
            const uint32_t offset = ref.tank->offsets[static_cast<size_t>(ref.index) - 1];
            return tank_level_percent(session.server().space().s32(offset));
        }
    }
    return 0.0;
}

void write_reference(const Reference& ref, double value, Session& session) {
    // Must come first: it throws before the session is touched, and it leaves only whole, in-range
    // values for the integer casts below, which are then exact.
    check_writable(ref, value);
    switch (ref.kind) {
        case ReferenceKind::local:
            session.cockpit().set_local(ref.name, value);
            return;
        case ReferenceKind::simvar:
            session.aircraft().set(ref.name, ref.index, value, ref.unit);
            return;
        case ReferenceKind::offset: {
            OffsetSpace& space = session.server().space();
            switch (ref.offset_type) {
                case OffsetType::s32:
                    space.set_s32(ref.offset, static_cast<int32_t>(value));
                    return;
                case OffsetType::u32:
                    space.set_u32(ref.offset, static_cast<uint32_t>(value));
                    return;
                case OffsetType::u16:
                    space.set_u16(ref.offset, static_cast<uint16_t>(value));
                    return;
                case OffsetType::f64:
                    space.set_f64(ref.offset, value);
                    return;
            }
            return;
        }
        case ReferenceKind::module_var:
            session.module_vars().set(ref.module_var, ref.module_var_type, value);
            return;
        case ReferenceKind::aircraft:
            switch (ref.quantity) {
                case AircraftQuantity::speed:
                    session.aircraft().set_speed(speed_as_written(ref, value));
                    return;
                case AircraftQuantity::distance:
                    session.aircraft().set_distance(value);
                    return;
                case AircraftQuantity::acceleration:
                    session.aircraft().set_acceleration(value);
                    return;
                case AircraftQuantity::attitude:
                    session.aircraft().set_attitude(value);
                    return;
                case AircraftQuantity::airborne:
                    // Any value other than zero counts as airborne, 0.5 included.
                    session.aircraft().set_airborne(value != 0.0);
                    return;
            }
            return;
        case ReferenceKind::tank: {
            const uint32_t offset = ref.tank->offsets[static_cast<size_t>(ref.index) - 1];
            // The same conversion has already passed in check_writable, so it does not throw here.
            session.server().space().set_s32(offset, tank_level_from_percent(value));
            return;
        }
    }
}

}  // namespace deckhost
