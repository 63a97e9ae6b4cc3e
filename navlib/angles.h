// The library's one pair of angle reductions, and sine and cosine of angles
// in degrees. Every routine that brings a course or a longitude difference
// into range calls these, so that all of them agree on where the ends of the
// range fall.
#pragma once

#include <cmath>

#include "navlib/nav_constants.h"

inline double nav_sin_deg(double x) {
    return std::sin(x / DEG_PER_RAD);
}
inline double nav_cos_deg(double x) {
    return std::cos(x / DEG_PER_RAD);
}

// x into [0, 360). A tiny negative x would come out as 360 after rounding;
// that is the same direction as 0, and 0 is what the range promises.
inline double nav_reduce(double x) {
    const double r = x - 360.0 * std::floor(x / 360.0);
    return r < 360.0 ? r : 0.0;
}

// x into [-180, 180).
inline double nav_fold(double x) {
    return x - 360.0 * std::floor(x / 360.0 + 0.5);
}
