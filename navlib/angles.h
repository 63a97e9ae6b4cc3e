// The library's small helpers, defined once and called by every routine:
// the pair of angle reductions, the trigonometric functions of angles in
// degrees, and the conversion between an arc of the earth in radians and
// its length in nautical miles. A routine that brings a course or a
// longitude difference into range calls these, so that all of them agree on
// where the ends of the range fall.
#pragma once

#include <cmath>

#include "navlib/nav_constants.h"

inline double nav_sin_deg(double x) {
    return std::sin(x / DEG_PER_RAD);
}
inline double nav_cos_deg(double x) {
    return std::cos(x / DEG_PER_RAD);
}
inline double nav_tan_deg(double x) {
    return std::tan(x / DEG_PER_RAD);
}

// Inverse functions, in degrees.
inline double nav_asin_deg(double x) {
    return std::asin(x) * DEG_PER_RAD;
}
inline double nav_acos_deg(double x) {
    return std::acos(x) * DEG_PER_RAD;
}
inline double nav_atan_deg(double x) {
    return std::atan(x) * DEG_PER_RAD;
}
inline double nav_atan2_deg(double y, double x) {
    return std::atan2(y, x) * DEG_PER_RAD;
}

// A distance in nautical miles as an arc of the earth in radians, and back.
inline double nav_nm_to_arc(double nm) {
    return nm / NM_PER_RAD;
}
inline double nav_arc_to_nm(double arc) {
    return arc * NM_PER_RAD;
}

// x into [0, 360). A tiny negative x would come out as 360 after rounding,
// and a subnormal negative x as itself (x / 360 underflows to -0); both are
// the direction 0, and 0 is what the range promises. NaN and the infinities
// have no direction and give NaN, so that no routine turns a course that is
// not a number into a plausible one.
inline double nav_reduce(double x) {
    const double r = x - 360.0 * std::floor(x / 360.0);
    return r >= 360.0 || r < 0.0 ? 0.0 : r;
}

// x into [-180, 180). NaN and the infinities give NaN. For x a rounding
// step below 180 (plus whole turns), x / 360 + 0.5 rounds up to a whole
// number and the difference comes out a step below -180; the same direction
// is then given as a step below 180, inside the range.
inline double nav_fold(double x) {
    const double r = x - 360.0 * std::floor(x / 360.0 + 0.5);
    return r < -180.0 ? r + 360.0 : r;
}
