// The table of library routines that navcalc can call: each routine's name,
// its parameters in the library's order, the names of its outputs, and a way
// to call it with parsed values.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace navcalc {

enum class Kind { Double, Int, Unsigned };

struct Value {
    Kind kind = Kind::Double;
    double d = 0.0;
    int32_t i = 0;
    uint32_t u = 0;

    static Value of_double(double v) { return {Kind::Double, v, 0, 0}; }
    static Value of_int(int32_t v) { return {Kind::Int, 0.0, v, 0}; }
    static Value of_unsigned(uint32_t v) { return {Kind::Unsigned, 0.0, 0, v}; }
};

struct Param {
    std::string name;
    Kind kind;
};

struct Routine {
    std::string name;
    std::vector<Param> params;
    std::optional<Kind> result;        // the function's value, if it has one
    std::vector<std::string> outputs;  // the output pointers, all doubles
    // Calls the routine with one value per parameter; writes the outputs
    // through `outputs` (one slot per output name) and returns the result.
    std::function<Value(const std::vector<Value>& args, double* outputs)> call;
};

const std::vector<Routine>& routines();
const Routine* find_routine(const std::string& name);

}  // namespace navcalc
