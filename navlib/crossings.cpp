// Leg crossings of meridians and parallels. Longitude differences are folded
// into [-180, 180); a routine that returns 0 writes nothing.
#include "navlib/crossings.h"

#include <cmath>

#include "navlib/angles.h"
#include "navlib/great_circle.h"
#include "navlib/nav_constants.h"

// The latitude at which the leg crosses the meridian, from the spherical
// triangle of the pole, point 1 and the crossing (the law of cosines for
// angles, once for the angle at the crossing and once for the side from the
// pole). The meridian must lie strictly between the two longitudes on the
// shorter arc of longitude, the one the leg flies; a meridian between them
// only on the longer arc is not crossed and gives 0, as do a meridian at
// either end, a leg along a meridian and a crossing at a pole.
int nav_leg_meridian_crossing(double lat1, double lon1, double lat2, double lon2, double meridian,
                              double* lat_out) {
    const double a1 = nav_fold(meridian - lon1);
    const double a2 = nav_fold(lon2 - meridian);
    if (!(a1 * a2 > 0.0) || std::fabs(a1 + a2) > 180.0) {
        return 0;
    }
    double c12 = 0.0;
    nav_distance_course(&c12, lat2, lon2, lat1, lon1);
    const double k = -nav_cos_deg(c12) * nav_cos_deg(a1) +
                     nav_sin_deg(c12) * nav_sin_deg(a1) * nav_sin_deg(lat1);
    if (!(std::fabs(k) <= NAV_NEAR_ONE)) {  // a k that is not a number included
        return 0;
    }
    double x = nav_acos_deg(k);
    if (a1 < 0.0) {
        x = -x;
    }
    const double s = nav_sin_deg(x) * nav_sin_deg(a1);
    if (std::fabs(s) < NAV_EPSILON) {
        return 0;
    }
    const double y = (nav_cos_deg(a1) * nav_cos_deg(x) + nav_cos_deg(c12)) / s;
    if (std::fabs(y) > NAV_NEAR_ONE) {
        return 0;
    }
    *lat_out = nav_asin_deg(y);
    return 1;
}

// The longitudes where the great circle through the two points crosses the
// parallel, from the circle's equation u sin L + v cos L = w in closed form.
// Candidates ahead of point 1 (toward point 2's side of its longitude) come
// before those behind; two candidates both ahead, or either exactly on point
// 1's meridian, are ordered by their longitude distance from point 1, the
// second candidate first on a tie.
int nav_great_circle_parallel_crossings(double lat1, double lon1, double lat2, double lon2,
                                        double parallel, double* first_lon, double* second_lon) {
    const double dl = nav_fold(lon1 - lon2);
    const double sin1 = nav_sin_deg(lat1);
    const double cos1 = nav_cos_deg(lat1);
    const double sin2 = nav_sin_deg(lat2);
    const double cos2 = nav_cos_deg(lat2);
    const double cos_p = nav_cos_deg(parallel);
    const double sin_dl = nav_sin_deg(dl);
    const double cos_dl = nav_cos_deg(dl);
    const double u = sin1 * cos2 * cos_p * sin_dl;
    const double v = sin1 * cos2 * cos_p * cos_dl - cos1 * sin2 * cos_p;
    const double w = cos1 * cos2 * nav_sin_deg(parallel) * sin_dl;
    const double base = nav_atan2_deg(v, u);
    const double r = std::sqrt(u * u + v * v);
    if (!(r > 0.0) || std::fabs(w) > r) {  // r is 0, or not a number
        return 0;
    }
    const double delta = nav_acos_deg(w / r);
    const double l1 = nav_fold(lon1 + delta + base);
    const double l2 = nav_fold(lon1 - delta + base);
    const double e1 = nav_fold(lon1 - l1);
    const double e2 = nav_fold(lon1 - l2);
    const double ahead1 = e1 * dl;
    const double ahead2 = e2 * dl;
    if (ahead1 < 0.0 && ahead2 < 0.0) {
        return 0;
    }
    if (ahead1 > 0.0 && ahead2 < 0.0) {
        *first_lon = l1;
        *second_lon = l1;
        return 1;
    }
    if (ahead1 < 0.0 && ahead2 > 0.0) {
        *first_lon = l2;
        *second_lon = l2;
        return 1;
    }
    if (std::fabs(e1) < std::fabs(e2)) {
        *first_lon = l1;
        *second_lon = l2;
    } else {
        *first_lon = l2;
        *second_lon = l1;
    }
    return 2;
}

// The first crossing of the great circle that lies on the leg: nearer to
// point 1 than point 2 is, and within about 45.6 degrees (acos
// AHEAD_COSINE_MIN) of the course toward point 2.
int nav_leg_parallel_crossing(double lat1, double lon1, double lat2, double lon2, double parallel,
                              double* lon_out) {
    double la = 0.0;
    double lb = 0.0;
    if (nav_great_circle_parallel_crossings(lat1, lon1, lat2, lon2, parallel, &la, &lb) == 0) {
        return 0;
    }
    double ca = 0.0;
    double cb = 0.0;
    double c12 = 0.0;
    const double da = nav_distance_course(&ca, parallel, la, lat1, lon1);
    const double db = nav_distance_course(&cb, parallel, lb, lat1, lon1);
    const double d12 = nav_distance_course(&c12, lat2, lon2, lat1, lon1);
    if (d12 > da && nav_cos_deg(c12 - ca) > AHEAD_COSINE_MIN) {
        *lon_out = la;
        return 1;
    }
    if (d12 > db && nav_cos_deg(c12 - cb) > AHEAD_COSINE_MIN) {
        *lon_out = lb;
        return 1;
    }
    return 0;
}
