// Great-circle core on a sphere of NM_PER_RAD nautical miles per radian.
// Positions are degrees north and east, courses degrees clockwise from true
// north, distances nautical miles.
#include "navlib/great_circle.h"

#include <cmath>

#include "navlib/angles.h"
#include "navlib/nav_constants.h"

// One fold each way: a difference of exactly 180 stays 180, of exactly -180
// stays -180.
double nav_angle_difference(double a, double b) {
    double d = a - b;
    if (d > 180.0) {
        d -= 360.0;
    }
    if (d < -180.0) {
        d += 360.0;
    }
    return d;
}

// As nav_angle_difference, except that exactly -180 becomes 180.
double nav_relative_angle(double a, double b) {
    double d = a - b;
    if (d > 180.0) {
        return d - 360.0;
    }
    if (d <= -180.0) {
        d += 360.0;
    }
    return d;
}

// The mean when it lies less than 90 degrees from course_a, else the opposite
// direction. A result of exactly 360 is kept; two exactly opposite courses
// give the mean, cos(90 degrees) being a tiny positive number in binary.
double nav_course_bisector(double course_a, double course_b) {
    const double m = (course_a + course_b) / 2.0;
    double o = m + 180.0;
    if (o > 360.0) {
        o -= 360.0;
    }
    return nav_cos_deg(m - course_a) > 0.0 ? m : o;
}

// The longitude difference is scaled by the cosine of the start latitude,
// not of a mean latitude. Coincident points give distance 0 and bearing 0.
double nav_flat_distance_bearing(double* bearing_out, double from_lat, double from_lon,
                                 double to_lat, double to_lon) {
    const double north = nav_angle_difference(to_lat, from_lat);
    const double east = nav_cos_deg(from_lat) * nav_angle_difference(to_lon, from_lon);
    *bearing_out = nav_reduce(nav_atan2_deg(east, north));
    return std::hypot(north, east) * NM_PER_DEGREE;
}

namespace {

// The haversine of the central angle between two points, from the sines of
// half their latitude and longitude differences and the cosines of their
// latitudes.
double haversine(double sin_half_dlat, double sin_half_dlon, double cos_to, double cos_from) {
    return sin_half_dlat * sin_half_dlat + cos_to * cos_from * sin_half_dlon * sin_half_dlon;
}

// The distance of a positive haversine h between points at latitudes with
// these cosines, whose latitudes add up to twice half_lat_sum and whose
// longitudes differ by twice half_dlon. Up to a
// quarter of the earth it is the arc sine of sqrt(h). Beyond, that arc sine
// loses digits, its slope growing without bound toward the antipode (a few
// metres from it the distance came out 6e-5 NM short), so the distance is
// taken from the haversine of the arc to the antipode of the first point,
// 1 - h, which is a sum of positive terms and keeps its digits: the square
// of the sine of the mean latitude plus the cosines' product times the
// square of the cosine of half_dlon. Antipodes give HALF_CIRCUMFERENCE_NM.
// Latitudes far beyond 90 degrees, whose sines and cosines no longer agree
// with each other, can put that sum outside 0 to 1/2 (negative cosines, or
// above 1); it is held there, so that a distance beyond a quarter of the
// earth stays beyond it, and a number.
double haversine_distance(double h, double half_lat_sum, double half_dlon, double cos_to,
                          double cos_from) {
    if (h <= 0.5) {
        return nav_arc_to_nm(2.0 * std::asin(std::sqrt(h)));
    }
    const double sin_mean = nav_sin_deg(half_lat_sum);
    const double cos_half_dlon = nav_cos_deg(half_dlon);
    const double to_antipode =
        sin_mean * sin_mean + cos_to * cos_from * cos_half_dlon * cos_half_dlon;
    const double held = to_antipode > 0.5 ? 0.5 : (to_antipode < 0.0 ? 0.0 : to_antipode);
    return HALF_CIRCUMFERENCE_NM - nav_arc_to_nm(2.0 * std::asin(std::sqrt(held)));
}

}  // namespace

// Haversine distance and the initial course at the start. Coincident points
// give distance 0 and course 180; antipodes give HALF_CIRCUMFERENCE_NM. A
// coordinate that is not a number (or an infinite one) gives NaN for both:
// no course is given for a distance that could not be measured.
//
// The course is taken with atan2 from the two points' coordinates, not as
// the arc cosine of its cosine: the two agree to rounding where the arc
// cosine is well conditioned, but near courses of 0 and 180 and over short
// distances the arc cosine loses up to half the digits (a course of 0 along
// a meridian came out as 1e-6 degrees), and atan2 does not. It also needs
// no further sine or cosine, which keeps the routine at its floor of calls.
//
// The longitude difference is folded into -180 to 180 before it becomes
// radians: whole turns would otherwise reach the sine as 2 pi rounded, whose
// sine is not 0, and between points a few metres apart with longitudes of,
// say, -180 and 540 that error alone turned the course by 0.002 degrees.
//
// From a pole every direction is the same one: from the north pole the
// course is 180, from the south pole 0 ("at a pole" meaning cos(latitude)
// below NAV_EPSILON, within about 6e-14 degrees of it).
double nav_distance_course(double* course_out, double to_lat, double to_lon, double from_lat,
                           double from_lon) {
    const double half_dlon = nav_fold(from_lon - to_lon) * 0.5;
    const double half_dlat = (from_lat - to_lat) * 0.5;
    const double sin_half_dlat = nav_sin_deg(half_dlat);
    const double sin_half_dlon = nav_sin_deg(half_dlon);
    const double cos_half_dlon = nav_cos_deg(half_dlon);
    const double sin_to = nav_sin_deg(to_lat);
    const double cos_to = nav_cos_deg(to_lat);
    const double sin_from = nav_sin_deg(from_lat);
    const double cos_from = nav_cos_deg(from_lat);
    const double h = haversine(sin_half_dlat, sin_half_dlon, cos_to, cos_from);
    if (!(h > 0.0)) {
        *course_out = std::isnan(h) ? h : 180.0;
        return h;
    }
    const double distance =
        haversine_distance(h, (from_lat + to_lat) * 0.5, half_dlon, cos_to, cos_from);
    if (std::fabs(cos_from) < NAV_EPSILON) {
        *course_out = from_lat > 0.0 ? 180.0 : 0.0;
        return distance;
    }
    // Sine and cosine of the longitude difference from its half angle.
    const double sin_dlon = 2.0 * sin_half_dlon * cos_half_dlon;
    const double cos_dlon = 1.0 - 2.0 * sin_half_dlon * sin_half_dlon;
    const double east = -sin_dlon * cos_to;
    const double north = cos_from * sin_to - sin_from * cos_to * cos_dlon;
    *course_out = nav_reduce(nav_atan2_deg(east, north));
    return distance;
}

// The distance of nav_distance_course alone, bit for bit, without the work
// of the course.
double nav_distance(double to_lat, double to_lon, double from_lat, double from_lon) {
    const double half_dlon = nav_fold(from_lon - to_lon) * 0.5;
    const double cos_to = nav_cos_deg(to_lat);
    const double cos_from = nav_cos_deg(from_lat);
    const double h =
        haversine(nav_sin_deg((from_lat - to_lat) * 0.5), nav_sin_deg(half_dlon), cos_to, cos_from);
    if (!(h > 0.0)) {
        return h;
    }
    return haversine_distance(h, (from_lat + to_lat) * 0.5, half_dlon, cos_to, cos_from);
}

// A negative course counts by its magnitude (-90 is 90), and so does a
// negative distance.
//
// A course of exactly 0 runs up the meridian: the latitude grows by the
// distance in degrees of arc. A track that passes the pole comes down the
// other side, at latitude 180 - x on the opposite meridian; one that ends
// exactly on the pole gives +90 with the start longitude.
//
// Otherwise the longitude change comes from atan2 rather than from its sine
// alone, so a track whose longitude changes by more than 90 degrees (over or
// near a pole, or longer than a quarter of the earth) lands where it should.
// For changes below 90 degrees the two forms agree to about 1e-13 degrees.
void nav_destination(double lat, double lon, double course, double distance, double* dest_lat,
                     double* dest_lon) {
    distance = std::fabs(distance);
    course = std::fabs(course);
    if (course >= 360.0) {
        course = std::fmod(course, 360.0);
    }
    *dest_lat = lat;
    *dest_lon = lon;
    if (distance == 0.0) {
        return;
    }
    const double sin_course = nav_sin_deg(course);
    const double cos_course = nav_cos_deg(course);
    if (sin_course == 0.0) {
        const double arc = cos_course > 0.0 ? distance / NM_PER_DEGREE : -distance / NM_PER_DEGREE;
        const double x = nav_fold(lat + arc);
        if (x > 90.0) {
            *dest_lat = 180.0 - x;
            *dest_lon = nav_fold(lon + 180.0);
        } else if (x < -90.0) {
            *dest_lat = -180.0 - x;
            *dest_lon = nav_fold(lon + 180.0);
        } else {
            *dest_lat = x;
        }
        return;
    }
    const double a = nav_nm_to_arc(distance);
    const double sin_lat = nav_sin_deg(lat);
    const double cos_lat = nav_cos_deg(lat);
    const double sin_a = std::sin(a);
    const double cos_a = std::cos(a);
    // The destination as a unit vector: up the earth's axis, out along the
    // start meridian's plane and east of it. Each part is a sum of products
    // of sines and cosines, accurate to a few units of 1e-16 of the earth's
    // radius, so both angles below are as accurate as the point itself,
    // however near a pole it lies.
    const double up = sin_lat * cos_a + cos_course * cos_lat * sin_a;
    const double out = cos_lat * cos_a - cos_course * sin_lat * sin_a;
    const double east = sin_course * sin_a;
    const double across = std::sqrt(out * out + east * east);
    if (across == 0.0) {
        *dest_lat = up > 0.0 ? 90.0 : -90.0;
        return;
    }
    // The latitude is the arc tangent of up over across, not the arc sine of
    // up: near a pole the arc sine magnifies the last bit of its argument a
    // hundred million times, by its slope 1 / cos(latitude), and the
    // latitudes it gives lie some 8.5e-7 degrees apart there.
    *dest_lat = nav_atan_deg(up / across);
    // The longitude change is the angle of (east, out), taken as the arc
    // tangent of their quotient with the quadrant restored: the same angle
    // as atan2 gives, at about half the cost of atan2 in the math library,
    // which matters in the library's most used routine.
    double dlon;
    if (out != 0.0) {
        dlon = nav_atan_deg(east / out);
        if (out < 0.0) {
            dlon += east < 0.0 ? -180.0 : 180.0;
        }
    } else {
        dlon = east > 0.0 ? 90.0 : (east < 0.0 ? -90.0 : 0.0);
    }
    *dest_lon = nav_fold(lon + dlon);
}
