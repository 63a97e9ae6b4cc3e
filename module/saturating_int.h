// The one conversion the module makes from a 64-bit float to a 32-bit
// integer: truncation toward zero, as the host's values are meant, with
// values beyond the 32-bit range held at its limits and NaN taken as 0.
// A plain cast of such values would be undefined behaviour.
#pragma once

#include <stdint.h>

inline int32_t truncate_to_int32(double value) {
    if (value != value) {
        return 0;
    }
    if (value >= 2147483648.0) {
        return INT32_MAX;
    }
    if (value <= -2147483649.0) {
        return INT32_MIN;
    }
    return static_cast<int32_t>(value);
}

// A 64-bit intermediate brought back into the 32-bit range.
inline int32_t clamp_to_int32(int64_t value) {
    if (value > INT32_MAX) {
        return INT32_MAX;
    }
    if (value < INT32_MIN) {
        return INT32_MIN;
    }
    return static_cast<int32_t>(value);
}
