// Course intersections, course-circle crossings and circle intersections on
// the sphere, built from nav_distance_course and nav_destination. A routine
// that returns 0 leaves its outputs untouched.
#include "navlib/intersections.h"

#include <cmath>

#include "navlib/angles.h"
#include "navlib/great_circle.h"
#include "navlib/nav_constants.h"

namespace {

// Products of sines that can only be negative by rounding. A product that
// is not a number stays one.
double non_negative(double x) {
    return x < 0.0 ? 0.0 : x;
}

void set_point(double* lat_out, double* lon_out, double lat, double lon) {
    *lat_out = lat;
    *lon_out = lon;
}

// Whether two points are opposite points of the earth. Near the antipode the
// haversine distance is only good to about 5e-5 NM (the arc sine of a number
// next to 1), so the test measures the distance from point 1 to point 2's
// antipode instead, which is exact for exact antipodes. It is asked only
// when the points are within a mile of it.
bool nav_antipodal(double lat1, double lon1, double lat2, double lon2, double d12) {
    if (HALF_CIRCUMFERENCE_NM - d12 > 1.0) {
        return false;
    }
    return nav_distance(-lat2, nav_fold(lon2 + 180.0), lat1, lon1) < NAV_EPSILON;
}

}  // namespace

// The point where course 1, flown from fix 1, meets the great circle of
// course 2 (whichever way course 2 leads from fix 2). Two great circles meet
// twice, at opposite points of the earth; the answer is the meeting point
// ahead of fix 1, also when the nearer one lies behind it. The distance comes
// from the triangle fix 1, fix 2, meeting point by the four-part formula with
// atan2, which also serves meeting points more than 5400 NM ahead.
//
// Degenerate cases: coincident or antipodal fixes give fix 1; course 2 along
// the line of the fixes gives fix 1 (its great circle passes there); course 1
// along that line gives fix 2, whichever way it leads: its great circle is
// then the line of the fixes, which meets course 2 at fix 2 itself.
// A course or position that is not a number gives NaN. Always returns 1.
int nav_course_intersection(double lat1, double lon1, double course1, double lat2, double lon2,
                            double course2, double* out_lat, double* out_lon) {
    double crs12 = 0.0;
    double crs21 = 0.0;
    const double d12 = nav_distance_course(&crs12, lat2, lon2, lat1, lon1);
    nav_distance_course(&crs21, lat1, lon1, lat2, lon2);
    course1 = nav_reduce(course1);
    course2 = nav_reduce(course2);
    const double ang1 = nav_fold(course1 - crs12);
    const double ang2 = nav_fold(crs21 - course2);
    const double sin1 = nav_sin_deg(ang1);
    const double sin2 = nav_sin_deg(ang2);
    const double cos1 = nav_cos_deg(ang1);
    const double sin_d12 = std::sin(nav_nm_to_arc(d12));

    if (d12 < NAV_EPSILON || sin_d12 < NAV_EPSILON || nav_antipodal(lat1, lon1, lat2, lon2, d12)) {
        set_point(out_lat, out_lon, lat1, lon1);
        return 1;
    }
    if (std::fabs(sin1 * sin2) < NAV_EPSILON) {
        if (std::fabs(sin2) < NAV_EPSILON) {
            set_point(out_lat, out_lon, lat1, lon1);
        } else {
            set_point(out_lat, out_lon, lat2, lon2);
        }
        return 1;
    }
    const double cos2 = nav_cos_deg(ang2);
    const double c3 = -cos1 * cos2 + sin1 * sin2 * std::cos(nav_nm_to_arc(d12));
    if (c3 >= 1.0) {
        set_point(out_lat, out_lon, lat1, lon1);
        return 1;
    }
    // With the meeting point on the side of the fixes' line that course 1
    // turns to, the triangle's angle at fix 2 is |ang2| when course 2 turns
    // the same way and 180 - |ang2| otherwise; `side` carries that choice.
    const double side = sin1 * sin2 > 0.0 ? 1.0 : -1.0;
    const double d13 =
        nav_arc_to_nm(std::atan2(sin_d12 * std::fabs(sin1 * sin2), side * (cos2 + cos1 * c3)));
    nav_destination(lat1, lon1, course1, d13, out_lat, out_lon);
    return 1;
}

// Equal distances put point 2 first.
void nav_order_by_distance(double lat1, double lon1, double lat2, double lon2, double ref_lat,
                           double ref_lon, double* near_lat, double* near_lon, double* far_lat,
                           double* far_lon) {
    const double d1 = nav_distance(ref_lat, ref_lon, lat1, lon1);
    const double d2 = nav_distance(ref_lat, ref_lon, lat2, lon2);
    if (d1 < d2) {
        set_point(near_lat, near_lon, lat1, lon1);
        set_point(far_lat, far_lon, lat2, lon2);
    } else {
        set_point(near_lat, near_lon, lat2, lon2);
        set_point(far_lat, far_lon, lat1, lon1);
    }
}

// Where a course from a start crosses the circle of `radius` round a centre
// (a negative radius counts by its magnitude). Results:
// - start outside or on the circle, course leading toward it (cos(ang) > 0):
//   2, the nearer crossing first, then the farther one, both ahead;
// - start outside or on the circle, course leading away (cos(ang) <= 0), or
//   its great circle missing the circle: 0;
// - start inside: 1, the crossing ahead first, then the one behind (on the
//   reciprocal course);
// - start at the centre: 1, both outputs the crossing ahead.
// Inside and outside are decided by the distance to the centre against the
// radius; their sines would answer wrongly for circles beyond 5400 NM.
//
// The crossings lie symmetrically about the course line's nearest approach
// to the centre: at along-track arcs a - h and a + h, where x is the cross-
// track arc of the centre, a the along-track arc to its foot, and cos h =
// cos R / cos x (right spherical triangles). This holds for circles and
// distances of any size, and on the line of the centre it gives |d - R| and
// d + R. h is taken in its half-angle form, which keeps small circles
// precise.
int nav_course_circle_crossings(double lat, double lon, double course, double centre_lat,
                                double centre_lon, double radius, double* first_lat,
                                double* first_lon, double* second_lat, double* second_lon) {
    const double r = std::fabs(radius);
    course = nav_reduce(course);
    double crs_c = 0.0;
    const double d = nav_distance_course(&crs_c, centre_lat, centre_lon, lat, lon);
    if (d < NAV_EPSILON) {
        nav_destination(lat, lon, course, r, first_lat, first_lon);
        set_point(second_lat, second_lon, *first_lat, *first_lon);
        return 1;
    }
    const double ang = nav_fold(course - crs_c);
    const double sin_ang = nav_sin_deg(ang);
    const double cos_ang = nav_cos_deg(ang);
    const double arc_d = nav_nm_to_arc(d);
    const double sin_d = std::sin(arc_d);
    const double sin_r = std::sin(nav_nm_to_arc(r));
    // The great circle misses the circle when the radius falls short of its
    // nearest approach x, or (for a circle beyond a quarter of the earth)
    // reaches past its farthest point, pi - x: both when sin R < sin x.
    const double sin_x = std::fabs(sin_ang) * sin_d;
    if (sin_r < sin_x || r < NAV_EPSILON) {
        return 0;
    }
    const bool inside = d < r;
    if (!inside && !(cos_ang > 0.0)) {
        return 0;
    }
    const double x = std::asin(sin_x);
    const double arc_r = nav_nm_to_arc(r);
    const double along = std::atan2(sin_d * cos_ang, std::cos(arc_d));
    const double s = non_negative(std::sin((arc_r + x) / 2.0) * std::sin((arc_r - x) / 2.0));
    const double c = non_negative(std::cos((arc_r + x) / 2.0) * std::cos((arc_r - x) / 2.0));
    const double h = 2.0 * std::atan2(std::sqrt(s), std::sqrt(c));
    const double nearer = nav_arc_to_nm(along - h);
    const double farther = nav_arc_to_nm(along + h);
    if (!inside) {
        nav_destination(lat, lon, course, nearer, first_lat, first_lon);
        nav_destination(lat, lon, course, farther, second_lat, second_lon);
        return 2;
    }
    nav_destination(lat, lon, course, farther, first_lat, first_lon);
    nav_destination(lat, lon, nav_reduce(course + 180.0), -nearer, second_lat, second_lon);
    return 1;
}

// The points common to two circles, nearer to the reference first (equal
// distances put the second candidate first). Results:
// - 0: a radius below NAV_EPSILON (negative included); coincident centres;
//   circles apart (radius1 + radius2 < d, no tolerance); one circle inside
//   the other without meeting it; or, for circles larger than a quarter of
//   the earth, circles that cover the sphere between them without meeting;
// - 1: circles that touch, from outside or from inside, with the common
//   point in both outputs;
// - 2: two intersection points.
// The angle t at centre 1 between centre 2 and an intersection point follows
// from the spherical law of cosines, cos t = (cos r2 - cos r1 cos d) /
// (sin r1 sin d). It is evaluated in its half-angle form, t = 2 atan2(sqrt(S),
// sqrt(C)) with S and C products of sines, so that circles a few miles across
// keep their precision where cos r2 - cos r1 cos d would cancel.
//
// From a centre 1 at a pole, nav_distance_course gives the one direction
// there is, while nav_destination measures a course there from the meridian
// of centre 1's longitude; the course toward centre 2 is then taken in that
// frame, along centre 2's meridian, or the points would be turned about the
// pole by the difference of the two longitudes.
int nav_circle_intersections(double lat1, double lon1, double radius1, double lat2, double lon2,
                             double radius2, double ref_lat, double ref_lon, double* near_lat,
                             double* near_lon, double* far_lat, double* far_lon) {
    double crs12 = 0.0;
    const double d = nav_distance_course(&crs12, lat2, lon2, lat1, lon1);
    if (std::fabs(nav_cos_deg(lat1)) < NAV_EPSILON) {
        const double dlon = nav_fold(lon2 - lon1);
        crs12 = nav_reduce(lat1 > 0.0 ? 180.0 - dlon : dlon);
    }
    if (radius1 < NAV_EPSILON || radius2 < NAV_EPSILON || radius1 + radius2 < d) {
        return 0;
    }
    if (d < NAV_EPSILON) {
        return 0;
    }
    double touch_course = crs12;
    bool touching = radius1 + radius2 - d < NAV_EPSILON;
    const double difference = std::fabs(radius1 - radius2);
    if (!touching && d < difference + NAV_EPSILON) {
        if (d < difference - NAV_EPSILON) {
            return 0;
        }
        // Touching from inside: the common point lies beyond the smaller
        // circle's centre, seen from the larger one's.
        touching = true;
        touch_course = radius1 >= radius2 ? crs12 : nav_reduce(crs12 + 180.0);
    }
    if (!touching && radius1 + radius2 + d > 2.0 * HALF_CIRCUMFERENCE_NM) {
        return 0;
    }
    double t = 0.0;
    if (!touching) {
        const double half_sum = nav_nm_to_arc(radius1 + radius2) / 2.0;
        const double half_d = nav_nm_to_arc(d) / 2.0;
        const double half_diff = nav_nm_to_arc(radius2 - radius1) / 2.0;
        const double s = non_negative(std::sin(half_sum - half_d) * std::sin(half_d + half_diff));
        const double c = non_negative(std::sin(half_sum + half_d) * std::sin(half_d - half_diff));
        t = 2.0 * nav_atan2_deg(std::sqrt(s), std::sqrt(c));
        if (std::fabs(nav_sin_deg(t)) < NAV_EPSILON) {
            touching = true;
            touch_course = nav_reduce(crs12 + t);
        }
    }
    if (touching) {
        nav_destination(lat1, lon1, touch_course, radius1, near_lat, near_lon);
        set_point(far_lat, far_lon, *near_lat, *near_lon);
        return 1;
    }
    double lat_a = 0.0;
    double lon_a = 0.0;
    double lat_b = 0.0;
    double lon_b = 0.0;
    nav_destination(lat1, lon1, nav_reduce(crs12 + t), radius1, &lat_a, &lon_a);
    nav_destination(lat1, lon1, nav_reduce(crs12 - t), radius1, &lat_b, &lon_b);
    nav_order_by_distance(lat_a, lon_a, lat_b, lon_b, ref_lat, ref_lon, near_lat, near_lon, far_lat,
                          far_lon);
    return 2;
}
