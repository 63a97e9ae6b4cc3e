// The module-variable table behind lookup_var.
#include "deckhost/session/module_variables.h"

#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>

namespace deckhost {

namespace {

// Throws std::out_of_range for a value the type cannot hold exactly.
ModuleVariables::Value make_value(ModuleVarType type, double value) {
    // These checks must come before the casts below, since converting an out-of-range double to an
    // integer is undefined. As a u32, 4294967295 passes while 2.5 and -1 throw; NaN fails the
    // whole test and infinity the range test. An f64 takes any value.
    const bool whole = std::trunc(value) == value;
    if (type == ModuleVarType::u32 && !(whole && value >= 0.0 && value <= 4294967295.0)) {
        throw std::out_of_range(std::to_string(value) + " is not a u32");
    }
    if (type == ModuleVarType::s32 && !(whole && value >= -2147483648.0 && value <= 2147483647.0)) {
        throw std::out_of_range(std::to_string(value) + " is not a s32");
    }
    // The bytes start at zero, so a four-byte type leaves the upper four clear when lookup copies
    // all eight.
    ModuleVariables::Value out{type, {}};
    switch (type) {
        case ModuleVarType::u32: {
            const auto word = static_cast<uint32_t>(value);
            std::memcpy(out.bytes, &word, sizeof word);
            break;
        }
        case ModuleVarType::s32: {
            const auto word = static_cast<int32_t>(value);
            std::memcpy(out.bytes, &word, sizeof word);
            break;
        }
        case ModuleVarType::f64:
            std::memcpy(out.bytes, &value, sizeof value);
            break;
    }
    return out;
}

}  // namespace

// The same bytes read differently by type: four FF bytes give -1 as s32 and 4294967295 as u32.
// Copying them out avoids alignment and aliasing trouble.
double ModuleVariables::Value::as_double() const {
    switch (type) {
        case ModuleVarType::u32: {
            uint32_t word;
            std::memcpy(&word, bytes, sizeof word);
            return word;
        }
        case ModuleVarType::s32: {
            int32_t word;
            std::memcpy(&word, bytes, sizeof word);
            return word;
        }
        case ModuleVarType::f64:
            break;
    }
    double value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

// The frequency word carries its decimal digits as hexadecimal digits: 345 is stored as 0x0345,
// which is 837 as a plain number.
ModuleVariables::ModuleVariables(Aircraft& aircraft) : aircraft_(aircraft) {
    values_[ADF_FREQUENCY_MODULE_VAR] = make_value(ModuleVarType::u32, 0x0345);  // 345 kHz
    values_[ADF_EXTENDED_MODULE_VAR] = make_value(ModuleVarType::u32, 0);
}

std::optional<std::string> ModuleVariables::type_refused(int32_t id, ModuleVarType type) {
    if (id == ATTITUDE_MODULE_VAR && type != ModuleVarType::f64) {
        return "module variable " + std::to_string(id) + ", the attitude, is a f64";
    }
    return std::nullopt;
}

void ModuleVariables::set(int32_t id, ModuleVarType type, double value) {
    if (const auto refused = type_refused(id, type)) {
        throw std::invalid_argument(*refused);
    }
    // The attitude is never kept in values_; the aircraft holds it, so get always sees the current
    // angle.
    if (id == ATTITUDE_MODULE_VAR) {
        aircraft_.set_attitude(value);
        return;
    }
    // The right side is evaluated first, so a value that make_value refuses leaves the old entry,
    // or no entry, in place. A successful set may also change the variable's type.
    values_[id] = make_value(type, value);
}

std::optional<ModuleVariables::Value> ModuleVariables::get(int32_t id) const {
    if (id == ATTITUDE_MODULE_VAR) {
        return make_value(ModuleVarType::f64, aircraft_.attitude());
    }
    auto found = values_.find(id);
    if (found == values_.end()) {
        return std::nullopt;
    }
    return found->second;
}

bool ModuleVariables::lookup(MODULE_VAR& record) const {
    const auto value = get(record.id);
    if (!value) {
        return false;
    }
    // The record's type field takes the enum's own number: 1 for u32, 2 for s32, 3 for f64.
    record.var_type = static_cast<int32_t>(value->type);
    std::memcpy(record.var_value.bytes, value->bytes, sizeof value->bytes);
    return true;
}

}  // namespace deckhost
