// Sun elevation: closed formulas with fixed coefficients, the March equinox
// at day 80 of a 365-day year. The elevation is an estimate that runs as a
// cosine of the hour angle between its noon and midnight values, not the
// exact spherical elevation.
#include "navlib/sun.h"

#include <cmath>

#include "navlib/angles.h"
#include "navlib/nav_constants.h"

// Minutes by which mean solar time is ahead of apparent solar time: positive
// when the sun crosses the meridian after noon by the clock (14 minutes in
// mid-February), negative when before (16 minutes early in early November).
double nav_equation_of_time(double day) {
    const double t1 = 7.3 * nav_sin_deg((day - 3.0) / 365.0 * 360.0);
    const double t2 = -9.8 * nav_sin_deg((day - 80.0) / 365.0 * 720.0);
    return t1 + t2;
}

// The hour angle is measured from apparent midnight; hours beyond 24 need no
// reduction, the cosine being periodic.
double nav_sun_elevation(double hours, double day, double lat, double lon) {
    const double local_mean = lon * 24.0 / 360.0 + hours;
    const double apparent = local_mean - nav_equation_of_time(day) / 60.0;
    const double declination = 23.5 * nav_sin_deg((day - 80.0) / 365.0 * 360.0);
    const double k = std::fabs(lat) - 90.0;
    const double e = nav_cos_deg(apparent / 24.0 * 360.0) * k;
    const double v = lat < 0.0 ? e - declination : e + declination;
    // Near apparent noon or midnight, between the tropics, v passes beyond
    // the zenith or the nadir: the sun stands on the other side of it, at
    // the supplement of v, which is exact at noon and midnight. NaN stays.
    if (v > 90.0) {
        return 180.0 - v;
    }
    if (v < -90.0) {
        return -180.0 - v;
    }
    return v;
}
