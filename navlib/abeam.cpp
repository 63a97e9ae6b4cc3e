// Abeam point: the foot of the perpendicular great circle from a point P onto
// a course line, given by a reference point and a course or by a leg.
#include "navlib/abeam.h"

#include <cmath>

#include "navlib/angles.h"
#include "navlib/great_circle.h"
#include "navlib/nav_constants.h"

// The along-track arc a to the foot satisfies tan a = tan d * cos r, d being
// the arc to P and r the angle between the course and P. Taken with atan2 of
// sin d * cos r over cos d, a is the foot nearer to P, with its sign: a foot
// behind the reference point (P more than 90 degrees off the course) is
// placed behind it, on the reciprocal course, and P more than 5400 NM away
// still gets its true foot.
void nav_abeam_point(double ref_lat, double ref_lon, double course, double p_lat, double p_lon,
                     double* abeam_lat, double* abeam_lon) {
    course = nav_reduce(course);
    double course_to_p = 0.0;
    const double d =
        nav_nm_to_arc(nav_distance_course(&course_to_p, p_lat, p_lon, ref_lat, ref_lon));
    const double r = nav_fold(course - course_to_p);
    const double along = nav_arc_to_nm(std::atan2(std::sin(d) * nav_cos_deg(r), std::cos(d)));
    if (along < 0.0) {
        nav_destination(ref_lat, ref_lon, nav_reduce(course + 180.0), -along, abeam_lat, abeam_lon);
    } else {
        nav_destination(ref_lat, ref_lon, course, along, abeam_lat, abeam_lon);
    }
}

void nav_abeam_point_on_leg(double lat1, double lon1, double lat2, double lon2, double p_lat,
                            double p_lon, double* abeam_lat, double* abeam_lon) {
    double course = 0.0;
    nav_distance_course(&course, lat2, lon2, lat1, lon1);
    nav_abeam_point(lat1, lon1, course, p_lat, p_lon, abeam_lat, abeam_lon);
}
