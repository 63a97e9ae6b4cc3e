// Course intersections, course-circle crossings and circle intersections:
// the documented examples, the degenerate cases, and the geometric property
// of each answer (on both great circles, at the radius from the centre).
#include <gtest/gtest.h>

#include <cmath>

#include "navlib/great_circle.h"
#include "navlib/intersections.h"
#include "tests/navlib/geometry.h"

namespace {

using navtest::distance_nm;
using navtest::kUntouched;
using navtest::lon_gap;

struct Point {
    double lat, lon;
};

void expect_point(double lat, double lon, Point expected, double tolerance, const char* what) {
    EXPECT_NEAR(lat, expected.lat, tolerance) << what;
    EXPECT_NEAR(lon_gap(lon, expected.lon), 0.0, tolerance) << what << " lon " << lon;
}

// ---- nav_course_intersection ----

struct IntersectionCase {
    const char* name;
    double lat1, lon1, course1, lat2, lon2, course2;
    Point expected;
};

TEST(NavCourseIntersection, DocumentedExamplesAndDegenerateCases) {
    const IntersectionCase cases[] = {
        {"converging", 0, 0, 45, 0, 1, 315, {0.49998, 0.5}},
        {"behind fix 2", 0, 0, 135, 0, 1, 45, {-0.49998, 0.5}},
        {"north of the fixes", 10, 10, 30, 10, 12, 330, {11.6948, 11.0}},
        {"course 1 toward fix 2", 0, 0, 90, 0, 1, 0, {0, 1}},
        {"course 2 toward fix 1", 0, 0, 0, 0, 1, 270, {0, 0}},
        {"coincident fixes", 5, 6, 10, 5, 6, 200, {5, 6}},
        {"antipodal fixes", 10, 20, 30, -10, -160, 100, {10, 20}},
        // The great circles meet behind fix 1; the meeting point ahead is the
        // opposite point of the earth.
        {"meeting point behind fix 1", 0, 0, 225, 0, 1, 315, {-0.49998, -179.5}},
        // Course 1 along the line of the fixes answers fix 2, also leading away.
        {"course 1 away from fix 2", 0, 0, 270, 0, 1, 0, {0, 1}},
    };
    for (const IntersectionCase& c : cases) {
        double lat = kUntouched;
        double lon = kUntouched;
        EXPECT_EQ(nav_course_intersection(c.lat1, c.lon1, c.course1, c.lat2, c.lon2, c.course2,
                                          &lat, &lon),
                  1)
            << c.name;
        expect_point(lat, lon, c.expected, 5e-5, c.name);  // examples are given to 4-5 places
    }
}

TEST(NavCourseIntersection, TheAnswerLiesOnBothGreatCirclesAheadOfFix1) {
    // Meeting points near and far, ahead and behind, on either side.
    const double cases[][6] = {
        {0, 0, 45, 0, 1, 315},       {0, 0, 225, 0, 1, 315},    {10, 10, 30, 10, 12, 150},
        {-30, 40, 300, -35, 45, 10}, {60, -20, 10, 61, 0, 200}, {0, 0, 0, 10, 1, 358},
    };
    for (const auto& c : cases) {
        double lat = 0;
        double lon = 0;
        nav_course_intersection(c[0], c[1], c[2], c[3], c[4], c[5], &lat, &lon);
        EXPECT_LT(navtest::off_track_nm(c[0], c[1], c[2], lat, lon), 1e-8);
        EXPECT_LT(navtest::off_track_nm(c[3], c[4], c[5], lat, lon), 1e-8);
        EXPECT_GE(navtest::along_track_nm(c[0], c[1], c[2], lat, lon), -1e-8);
    }
}

TEST(NavCourseIntersection, MeetingPointMoreThan5400NmAhead) {
    // Course 0 from the equator meets the second great circle beyond the
    // north pole, 100 degrees of arc ahead, at (80, 180).
    double course2 = 0;
    nav_distance_course(&course2, 80, 180, 10, 1);
    double lat = 0;
    double lon = 0;
    nav_course_intersection(0, 0, 0, 10, 1, course2, &lat, &lon);
    expect_point(lat, lon, {80, 180}, 1e-9, "beyond the pole");
}

// ---- nav_order_by_distance ----

TEST(NavOrderByDistance, NearerFirstAndPoint2FirstOnATie) {
    double out[4];
    nav_order_by_distance(0, 1, 0, 3, 0, 0, &out[0], &out[1], &out[2], &out[3]);
    EXPECT_EQ(out[1], 1);
    EXPECT_EQ(out[3], 3);
    nav_order_by_distance(0, 3, 0, 1, 0, 0, &out[0], &out[1], &out[2], &out[3]);
    EXPECT_EQ(out[1], 1);
    EXPECT_EQ(out[3], 3);
    nav_order_by_distance(1, 0, -1, 0, 0, 0, &out[0], &out[1], &out[2], &out[3]);
    EXPECT_EQ(out[0], -1);
    EXPECT_EQ(out[2], 1);
}

// ---- nav_course_circle_crossings ----

struct CircleCase {
    const char* name;
    double lat, lon, course, centre_lat, centre_lon, radius;
    int count;
    Point first, second;
};

TEST(NavCourseCircleCrossings, DocumentedExamplesAndTheLineOfTheCentre) {
    const CircleCase cases[] = {
        {"outside, toward", 0, 0, 90, 0.5, 1, 40, 2, {0, 0.559036}, {0, 1.440964}},
        {"inside", 0, 0, 90, 0.2, 0.3, 40, 1, {0, 0.935961}, {0, -0.335961}},
        {"inside, oblique",
         0,
         0,
         45,
         0.1,
         0.05,
         30,
         1,
         {0.427664, 0.427676},
         {-0.277667, -0.277671}},
        {"at the centre", 0, 0, 45, 0, 0, 30, 1, {0.353551, 0.353558}, {0.353551, 0.353558}},
        {"line, outside, toward", 0, 0, 90, 0, 1, 20, 2, {0, 0.666667}, {0, 1.333333}},
        {"line, inside, away", 0, 0, 270, 0, 0.2, 20, 1, {0, -0.133333}, {0, 0.533333}},
        // Inside and heading straight at the centre: the crossing ahead lies
        // beyond the centre, the one behind on the reciprocal course.
        {"line, inside, toward", 0, 0, 90, 0, 0.2, 20, 1, {0, 0.533333}, {0, -0.133333}},
        {"negative radius", 0, 0, 90, 0.5, 1, -40, 2, {0, 0.559036}, {0, 1.440964}},
    };
    for (const CircleCase& c : cases) {
        double out[4] = {kUntouched, kUntouched, kUntouched, kUntouched};
        EXPECT_EQ(nav_course_circle_crossings(c.lat, c.lon, c.course, c.centre_lat, c.centre_lon,
                                              c.radius, &out[0], &out[1], &out[2], &out[3]),
                  c.count)
            << c.name;
        expect_point(out[0], out[1], c.first, 1e-6, c.name);
        expect_point(out[2], out[3], c.second, 1e-6, c.name);
    }
}

TEST(NavCourseCircleCrossings, NoCrossingLeavesTheOutputsAlone) {
    const CircleCase cases[] = {
        {"missed", 0, 0, 0, 0, 2, 60, 0, {}, {}},
        {"outside, leading away", 0, 0, 270, 0.5, 1, 40, 0, {}, {}},
        {"outside, abeam", 0, 0, 0, 0, 1, 40, 0, {}, {}},
        {"line, outside, away", 0, 0, 270, 0, 1, 20, 0, {}, {}},
        {"zero radius", 0, 0, 90, 0, 1, 0, 0, {}, {}},
    };
    for (const CircleCase& c : cases) {
        double out[4] = {kUntouched, kUntouched, kUntouched, kUntouched};
        EXPECT_EQ(nav_course_circle_crossings(c.lat, c.lon, c.course, c.centre_lat, c.centre_lon,
                                              c.radius, &out[0], &out[1], &out[2], &out[3]),
                  0)
            << c.name;
        for (double v : out) {
            EXPECT_EQ(v, kUntouched) << c.name;
        }
    }
}

// Circles larger than a quarter of the earth, where the sines of distance
// and radius no longer order them: each answer must lie on the circle, the
// first ahead and (from inside) the second behind.
TEST(NavCourseCircleCrossings, LargeCircles) {
    struct Case {
        double lat, lon, course, centre_lat, centre_lon, radius;
        int count;
    };
    const Case cases[] = {
        {0, 0, 60, 0, 100, 7000, 1},   // inside (6000 NM from the centre), sines say outside
        {0, 0, 10, 0, 100, 5000, 2},   // outside, toward
        {0, 0, 120, 20, 30, 8000, 1},  // inside
        {0, 0, 170, 0, 100, 5000, 2},  // outside, toward, far
        {0, 0, 200, 0, 100, 5000, 0},  // outside, leading away
    };
    for (const Case& c : cases) {
        double out[4] = {kUntouched, kUntouched, kUntouched, kUntouched};
        const int n =
            nav_course_circle_crossings(c.lat, c.lon, c.course, c.centre_lat, c.centre_lon,
                                        c.radius, &out[0], &out[1], &out[2], &out[3]);
        ASSERT_EQ(n, c.count) << c.course << " " << c.radius;
        if (n == 0) {
            continue;
        }
        for (int i = 0; i < 4; i += 2) {
            EXPECT_NEAR(distance_nm(c.centre_lat, c.centre_lon, out[i], out[i + 1]), c.radius,
                        1e-7);
            EXPECT_LT(navtest::off_track_nm(c.lat, c.lon, c.course, out[i], out[i + 1]), 1e-7);
        }
        // Going ahead from the start, the first output is met before the second.
        auto ahead = [&](double plat, double plon) {
            const double a = navtest::along_track_nm(c.lat, c.lon, c.course, plat, plon);
            return a < 0 ? a + 2 * HALF_CIRCUMFERENCE_NM : a;
        };
        EXPECT_LT(ahead(out[0], out[1]), ahead(out[2], out[3])) << c.course << " " << c.radius;
    }
}

// ---- nav_circle_intersections ----

struct CirclesCase {
    const char* name;
    double lat1, lon1, radius1, lat2, lon2, radius2, ref_lat, ref_lon;
    int count;
    Point near, far;
};

TEST(NavCircleIntersections, DocumentedExamplesAndContainedCircles) {
    double d = 0;
    {
        double course = 0;
        d = nav_distance_course(&course, 0, 1, 0, 0);
    }
    const CirclesCase cases[] = {
        {"two points", 0, 0, 40, 0, 1, 40, 1, 0.5, 2, {0.440964, 0.5}, {-0.440964, 0.5}},
        {"reference south", 0, 0, 40, 0, 1, 40, -1, 0.5, 2, {-0.440964, 0.5}, {0.440964, 0.5}},
        {"apart", 0, 0, 10, 0, 1, 10, 0, 0, 0, {}, {}},
        {"zero radius", 0, 0, 0, 0, 1, 70, 0, 0, 0, {}, {}},
        {"negative radius", 0, 0, 40, 0, 1, -40, 0, 0, 0, {}, {}},
        {"coincident centres", 3, 4, 40, 3, 4, 40, 0, 0, 0, {}, {}},
        {"one inside the other", 0, 0, 100, 0, 1, 10, 0, 0, 0, {}, {}},
        {"the other inside the one", 0, 0, 10, 0, 1, 100, 0, 0, 0, {}, {}},
        {"touching", 0, 0, d / 2, 0, 1, d / 2, 0, 0, 1, {0, 0.5}, {0, 0.5}},
        // Touching from inside: the common point lies beyond the smaller
        // circle's centre, seen from the larger one's.
        {"touching inside, circle 2 smaller", 0, 0, 2 * d, 0, 1, d, 0, 0, 1, {0, 2}, {0, 2}},
        {"touching inside, circle 1 smaller", 0, 0, d, 0, 1, 2 * d, 0, 0, 1, {0, -1}, {0, -1}},
        // Caps that cover the whole earth between them without meeting.
        {"covering", 0, 0, 10600, 0, 10, 10600, 0, 0, 0, {}, {}},
    };
    for (const CirclesCase& c : cases) {
        double out[4] = {kUntouched, kUntouched, kUntouched, kUntouched};
        EXPECT_EQ(
            nav_circle_intersections(c.lat1, c.lon1, c.radius1, c.lat2, c.lon2, c.radius2,
                                     c.ref_lat, c.ref_lon, &out[0], &out[1], &out[2], &out[3]),
            c.count)
            << c.name;
        if (c.count == 0) {
            for (double v : out) {
                EXPECT_EQ(v, kUntouched) << c.name;
            }
        } else {
            expect_point(out[0], out[1], c.near, 1e-6, c.name);
            expect_point(out[2], out[3], c.far, 1e-6, c.name);
        }
    }
}

// Small, unequal and large circles: both answers lie on both circles.
TEST(NavCircleIntersections, PointsLieOnBothCircles) {
    const double cases[][6] = {
        {0, 0, 40, 0, 1, 40},
        {50, 5, 0.02, 50.0002, 5.0003, 0.015},
        {-20, 30, 300, -22, 36, 150},
        {10, 10, 5000, 40, 100, 6000},
        {0, 0, 7000, 0, 90, 6000},
        {70, -60, 1200, 75, 100, 1000},
        // Centre 1 at a pole, the second centre on another meridian: the
        // points were turned about the pole by the longitudes' difference.
        {-90, 45, 5400, 60.25, -0.5, 5400},
        {90, 10, 600, 82, 100, 300},
        {90, -170, 3000, 50, 20, 2000},
    };
    for (const auto& c : cases) {
        double out[4] = {};
        ASSERT_EQ(nav_circle_intersections(c[0], c[1], c[2], c[3], c[4], c[5], 0, 0, &out[0],
                                           &out[1], &out[2], &out[3]),
                  2)
            << c[2] << " " << c[5];
        for (int i = 0; i < 4; i += 2) {
            EXPECT_NEAR(distance_nm(c[0], c[1], out[i], out[i + 1]), c[2], 1e-7 * (1 + c[2]));
            EXPECT_NEAR(distance_nm(c[3], c[4], out[i], out[i + 1]), c[5], 1e-7 * (1 + c[5]));
        }
    }
}

}  // namespace
