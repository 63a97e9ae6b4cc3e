// Independent geometry for the navigation tests: points as unit vectors, so
// that a result can be checked by a property (on a great circle, at a
// distance, perpendicular) rather than by the library's own trigonometry.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

#include "navlib/nav_constants.h"

namespace navtest {

struct Vec {
    double x, y, z;
};

inline Vec operator+(Vec a, Vec b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
inline Vec operator*(double k, Vec a) {
    return {k * a.x, k * a.y, k * a.z};
}
inline double dot(Vec a, Vec b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
inline Vec cross(Vec a, Vec b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline double norm(Vec a) {
    return std::sqrt(dot(a, a));
}
inline Vec unit(Vec a) {
    return (1.0 / norm(a)) * a;
}

inline double rad(double deg) {
    return deg / DEG_PER_RAD;
}

inline Vec point(double lat, double lon) {
    return {std::cos(rad(lat)) * std::cos(rad(lon)), std::cos(rad(lat)) * std::sin(rad(lon)),
            std::sin(rad(lat))};
}

inline void lat_lon(Vec p, double* lat, double* lon) {
    *lat = std::atan2(p.z, std::hypot(p.x, p.y)) * DEG_PER_RAD;
    *lon = std::atan2(p.y, p.x) * DEG_PER_RAD;
}

// Unit vector pointing along `course` at (lat, lon).
inline Vec heading(double lat, double lon, double course) {
    const Vec north = {-std::sin(rad(lat)) * std::cos(rad(lon)),
                       -std::sin(rad(lat)) * std::sin(rad(lon)), std::cos(rad(lat))};
    const Vec east = {-std::sin(rad(lon)), std::cos(rad(lon)), 0.0};
    return std::cos(rad(course)) * north + std::sin(rad(course)) * east;
}

// Great-circle distance in nautical miles.
inline double distance_nm(double lat1, double lon1, double lat2, double lon2) {
    const Vec a = point(lat1, lon1);
    const Vec b = point(lat2, lon2);
    return std::atan2(norm(cross(a, b)), dot(a, b)) * NM_PER_RAD;
}

// Signed distance in nautical miles ahead along `course` from (lat, lon) after
// which the track reaches the given point, which must lie on the track.
inline double along_track_nm(double lat, double lon, double course, double plat, double plon) {
    const Vec p = point(plat, plon);
    return std::atan2(dot(p, heading(lat, lon, course)), dot(p, point(lat, lon))) * NM_PER_RAD;
}

// Distance in nautical miles from a point to the great circle through
// (lat, lon) along `course`.
inline double off_track_nm(double lat, double lon, double course, double plat, double plon) {
    const Vec n = cross(point(lat, lon), heading(lat, lon, course));
    return std::fabs(std::asin(std::fmax(-1.0, std::fmin(1.0, dot(point(plat, plon), n))))) *
           NM_PER_RAD;
}

// The point `distance` nautical miles along `course` from (lat, lon).
inline void travel(double lat, double lon, double course, double distance, double* out_lat,
                   double* out_lon) {
    const double a = distance / NM_PER_RAD;
    lat_lon(std::cos(a) * point(lat, lon) + std::sin(a) * heading(lat, lon, course), out_lat,
            out_lon);
}

// Difference of two longitudes, folded, in degrees.
inline double lon_gap(double a, double b) {
    const double d = std::fmod(std::fabs(a - b), 360.0);
    return d > 180.0 ? 360.0 - d : d;
}

// A value an output starts with, so a test can see that it was left alone.
constexpr double kUntouched = -12345.678;

}  // namespace navtest
