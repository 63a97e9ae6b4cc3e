// Great-circle core: angle folds, the bisector, the flat and spherical
// distance and course, and the destination, with the documented examples and
// the behaviour at and over the poles.
#include <gtest/gtest.h>

#include <cmath>

#include "navlib/great_circle.h"
#include "tests/navlib/geometry.h"

namespace {

using navtest::lon_gap;

struct AngleCase {
    double a, b, expected;
};

TEST(NavAngleDifference, FoldsOnceEachWayKeepingBothEnds) {
    // The expected value is a minus b, moved by 360 at most once. 10 - 350 = -340 becomes 20,
    // while 700 - 0 becomes 340 and stays there, since there is no second fold. Differences of
    // exactly 180 and -180 are left as they are.
    const AngleCase cases[] = {{10, 350, 20},  {350, 10, -20}, {180, 0, 180},
                               {0, 180, -180}, {0, 540, -180}, {700, 0, 340}};
    for (const AngleCase& c : cases) {
        EXPECT_EQ(nav_angle_difference(c.a, c.b), c.expected) << c.a << " " << c.b;
    }
}

TEST(NavRelativeAngle, TurnsMinus180Into180) {
    // Same inputs as the table above, with one answer changed: 0 - 180 = -180 now gives 180. For 0
    // and 540 the raw difference is -540, and the -180 it folds to is kept.
    const AngleCase cases[] = {{10, 350, 20}, {350, 10, -20}, {180, 0, 180},
                               {0, 180, 180}, {0, 540, -180}, {700, 0, 340}};
    for (const AngleCase& c : cases) {
        EXPECT_EQ(nav_relative_angle(c.a, c.b), c.expected) << c.a << " " << c.b;
    }
}

TEST(NavCourseBisector, BisectsTheSmallerAngle) {
    // A bisector pointing north is expected as 360, not 0, in either order of 350 and 10. For
    // opposite courses the two halves are equal and the plain mean is expected, 90 for 0 and 180.
    const AngleCase cases[] = {{10, 30, 20},    {350, 10, 360}, {10, 350, 360}, {300, 60, 360},
                               {200, 220, 210}, {0, 180, 90},   {180, 0, 90},   {90, 270, 180}};
    for (const AngleCase& c : cases) {
        EXPECT_DOUBLE_EQ(nav_course_bisector(c.a, c.b), c.expected) << c.a << " " << c.b;
    }
}

TEST(NavFlatDistanceBearing, LocallyFlatEarth) {
    struct Case {
        double from_lat, from_lon, to_lat, to_lon, distance, bearing;
    };
    // A degree of latitude is 60 NM, and a degree of longitude shrinks with the cosine of the
    // latitude, to 30 NM at 60 north. 179.5 to -179.5 must count as one degree east, not 359 west.
    const Case cases[] = {
        {0, 0, 1, 0, 60, 0},    {0, 0, 0, 1, 60, 90},          {0, 0, -1, -1, 84.8528, 225},
        {60, 0, 60, 1, 30, 90}, {0, 179.5, 0, -179.5, 60, 90}, {10, 20, 10, 20, 0, 0},
    };
    for (const Case& c : cases) {
        double bearing = -1;
        const double d =
            nav_flat_distance_bearing(&bearing, c.from_lat, c.from_lon, c.to_lat, c.to_lon);
        EXPECT_NEAR(d, c.distance, 1e-4) << c.to_lat << " " << c.to_lon;
        EXPECT_NEAR(bearing, c.bearing, 1e-9) << c.to_lat << " " << c.to_lon;
    }
}

TEST(NavFlatDistanceBearing, BearingNeverReaches360) {
    double bearing = -1;
    // Adding 360 to an angle this small rounds to exactly 360.0 in a double, which the strict
    // upper bound below rejects.
    nav_flat_distance_bearing(&bearing, 0, 0, 1, -1e-20);  // atan2 gives a tiny negative angle
    EXPECT_GE(bearing, 0.0);
    EXPECT_LT(bearing, 360.0);
}

// Rows hold the destination before the start, the argument order of nav_distance_course and the
// reverse of nav_flat_distance_bearing.
struct DistanceCase {
    double to_lat, to_lon, from_lat, from_lon, distance, course;
};

TEST(NavDistanceCourse, DistanceAndInitialCourse) {
    // Ten degrees of arc are 600 NM and half way round is 180 * 60 = 10800. Coincident points have
    // no direction; the answer pinned for them is 180.
    const DistanceCase cases[] = {
        {0, 10, 0, 0, 600, 90},
        {0, 0, 0, 10, 600, 270},
        {10, 0, 0, 0, 600, 0},
        {0, 0, 10, 0, 600, 180},
        {50, 5, 45, 0, 361.8626, 32.2224},
        {20, 30, 20, 30, 0, 180},  // coincident
        {0, 180, 0, 0, 10800, 90},
    };
    for (const DistanceCase& c : cases) {
        double course = -1;
        const double d = nav_distance_course(&course, c.to_lat, c.to_lon, c.from_lat, c.from_lon);
        EXPECT_NEAR(d, c.distance, 1e-4) << c.to_lat << " " << c.to_lon;
        if (c.distance != 10800) {  // the course to an antipode is any course
            EXPECT_NEAR(course, c.course, 1e-4) << c.to_lat << " " << c.to_lon;
        }
    }
}

TEST(NavDistanceCourse, AlongAMeridianTheCourseIsNorthOrSouth) {
    for (double lon : {-170.0, -45.5, 0.0, 33.3, 179.0}) {
        double north = -1;
        double south = -1;
        nav_distance_course(&north, 40, lon, 10, lon);
        nav_distance_course(&south, -40, lon, 10, lon);
        // Due north may come out just above 0 or just below 360. Adding 180 modulo 360 brings both
        // next to 180, so one tolerance covers them: 359.9999999 becomes 179.9999999.
        EXPECT_NEAR(std::fmod(north + 180.0, 360.0), 180.0, 1e-6) << lon;
        EXPECT_NEAR(south, 180.0, 1e-6) << lon;
    }
}

TEST(NavDistanceCourse, FromAPoleEveryCourseIsTheOnlyDirection) {
    for (double to_lon : {-179.0, -90.0, -1.0, 0.0, 45.0, 123.0, 180.0}) {
        for (double from_lon : {0.0, 77.0, -150.0}) {
            double course = -1;
            // Every direction from the north pole is south, so neither longitude may affect the
            // course, and the distance is 77.5 * 60 = 4650 NM.
            const double d = nav_distance_course(&course, 12.5, to_lon, 90, from_lon);
            EXPECT_EQ(course, 180.0) << to_lon << " " << from_lon;
            EXPECT_NEAR(d, (90 - 12.5) * 60, 1e-9);
            nav_distance_course(&course, 12.5, to_lon, -90, from_lon);
            EXPECT_EQ(course, 0.0) << to_lon << " " << from_lon;
        }
    }
}

// Near the antipode the distance keeps its digits (the arc sine of the
// haversine's root gave the first one 6e-5 NM short), and longitudes a whole
// turn apart add no rounding of 2 pi to the course of two points a few
// metres apart (it was turned by 0.002 degrees). The distances are the true
// ones for these inputs, to 17 digits.
TEST(NavDistanceCourse, NearTheAntipodeAndOverWholeTurnsOfLongitude) {
    const DistanceCase cases[] = {
        {1e-9, 0, 1e-9, -179.999999, 10799.99993999988015, -1},
        {30, 10, -30.001, -170.0005, 10799.934616567861884, -1},
        {30, 10, -29.9, -170, 10793.999999999999915, -1},
        {-60.5, 33, 60.5000001, -147, 10799.99999399999993, -1},
        {0, 540, 1e-9, -180, 6e-8, 180},
        {30, -180, 30.000001, 540, 6e-5, 180},
    };
    for (const DistanceCase& c : cases) {
        double course = -1;
        const double d = nav_distance_course(&course, c.to_lat, c.to_lon, c.from_lat, c.from_lon);
        EXPECT_NEAR(d, c.distance, 1.3e-10) << c.to_lat << " " << c.to_lon;
        EXPECT_EQ(nav_distance(c.to_lat, c.to_lon, c.from_lat, c.from_lon), d);
        if (c.course >= 0) {
            EXPECT_NEAR(course, c.course, 1e-10 / d) << c.to_lat << " " << c.to_lon;
        }
    }
}

struct DestinationCase {
    double lat, lon, course, distance, dest_lat, dest_lon;
};

void expect_destination(const DestinationCase& c, double tolerance) {
    double lat = navtest::kUntouched;
    double lon = navtest::kUntouched;
    nav_destination(c.lat, c.lon, c.course, c.distance, &lat, &lon);
    EXPECT_NEAR(lat, c.dest_lat, tolerance)
        << "from " << c.lat << " " << c.lon << " course " << c.course << " " << c.distance;
    // At a pole any longitude names the same point, so just the latitude is checked there.
    if (std::fabs(c.dest_lat) < 90) {
        EXPECT_NEAR(lon_gap(lon, c.dest_lon), 0.0, tolerance)
            << "from " << c.lat << " " << c.lon << " course " << c.course << " " << c.distance
            << " got " << lon;
    }
}

TEST(NavDestination, DocumentedExamples) {
    const DestinationCase cases[] = {
        {45, 0, 45, 100, 46.166052, 1.701658},
        {10, 20, 180, 600, 0, 20},
        {0, 0, -90, 60, 0, 1},  // a negative course counts by its magnitude
        {0, 0, 90, 60, 0, 1},
        {45, 0, 45, -100, 46.166052, 1.701658},  // and so does a negative distance
        {45, 7, 45, 0, 45, 7},
    };
    for (const DestinationCase& c : cases) {
        expect_destination(c, 1e-6);
    }
}

TEST(NavDestination, DueNorthIsExactAndTheCoursesOf0And360Agree) {
    for (double course : {0.0, 360.0, -360.0}) {
        double lat = 0;
        double lon = 0;
        nav_destination(10, 20, course, 600, &lat, &lon);
        EXPECT_EQ(lat, 20.0);
        EXPECT_EQ(lon, 20.0);
    }
}

TEST(NavDestination, MeridianTracksReachAndPassThePoles) {
    // Rows trace as latitude plus distance / 60. 80 + 20 = 100 passes the pole and comes down to
    // 80 on the opposite meridian, 10 + 180 = 190, which is -170.
    const DestinationCase cases[] = {
        {30, 10, 0, 3600, 90, 10},  // ends exactly on the pole: +90, not -90
        {89, -40, 0, 60, 90, -40},
        {80, 10, 0, 1200, 80, -170},  // over the pole and down the other side
        {80, 170, 0, 1200, 80, -10},
        {0, 0, 0, 10800, 0, 180},    // half way round
        {0, 0, 0, 16200, -90, 0},    // on to the south pole
        {10, 20, 0, 21600, 10, 20},  // all the way round
        {-80, 0, 0, 1200, -60, 0},
    };
    for (const DestinationCase& c : cases) {
        expect_destination(c, 1e-9);
    }
    // expect_destination skips the longitude at a pole, so the first row is repeated here to pin
    // it: the start's longitude is kept, exactly.
    double lat = 0;
    double lon = 0;
    nav_destination(30, 10, 0, 3600, &lat, &lon);
    EXPECT_EQ(lat, 90.0);
    EXPECT_EQ(lon, 10.0);
}

// Tracks whose longitude changes by 90 degrees or more, where a longitude
// change taken from its sine alone would mirror the track (or give NaN at
// exactly 90); the expected points come from vector geometry.
TEST(NavDestination, LongitudeChangesBeyond90Degrees) {
    // 5400 NM along the equator is the exact 90 degrees; 7200 NM is 120 degrees, whose sine is
    // also that of 60.
    const double tracks[][4] = {
        {0, 0, 90, 5400},      {0, 0, 90, 7200},      {80, 0, 80, 1200},   {60, 10, 30, 4000},
        {-70, 100, 200, 2500}, {10, -170, 270, 9000}, {20, 20, 180, 9000}, {45, 0, 300, 12000},
    };
    for (const auto& t : tracks) {
        DestinationCase c = {t[0], t[1], t[2], t[3], 0, 0};
        navtest::travel(c.lat, c.lon, c.course, c.distance, &c.dest_lat, &c.dest_lon);
        expect_destination(c, 1e-9);
    }
}

// Starts and ends a metre or less from a pole keep the stated accuracy: the
// latitude no longer comes from an arc sine, whose answers lie 8.5e-7
// degrees apart there (the second track ended 8.8e-6 NM off). The expected
// points are the true ones for these inputs.
TEST(NavDestination, AMetreFromAPole) {
    const DestinationCase cases[] = {
        {-89.999999, 45, 270, 1.2e-5, -89.999998980196099758, 33.690067498160951899},
        {89.999999, 180, 90, 10800, -89.999999000000002525, 0},
        {89.9999999, -30, 135, 0.003, 89.999949929239396721, 14.919086019864133363},
        {10, 20, 0.001, 4800, 89.999015192246988169, 109.9999131759111644},
        {-45, 100, 180.0004, 2700.01, -89.999671704385508303, -20.508780995919428449},
    };
    for (const DestinationCase& c : cases) {
        double lat = navtest::kUntouched;
        double lon = navtest::kUntouched;
        nav_destination(c.lat, c.lon, c.course, c.distance, &lat, &lon);
        EXPECT_LT(navtest::distance_nm(lat, lon, c.dest_lat, c.dest_lon), 1.3e-10)
            << "from " << c.lat << " " << c.lon << " course " << c.course << " got " << lat << " "
            << lon;
    }
}

TEST(NavDestination, RoundTripsThroughDistanceCourse) {
    const double tracks[][4] = {{45, 0, 45, 100}, {-33, 151, 250, 3000}, {51.5, -0.1, 290, 2999}};
    for (const auto& t : tracks) {
        double lat = 0;
        double lon = 0;
        nav_destination(t[0], t[1], t[2], t[3], &lat, &lon);
        double course = -1;
        // Destination first, then start, so the course returned is the one at the start. The
        // tracks stay below 10800 NM, beyond which the shorter way would lead round the other
        // side.
        const double d = nav_distance_course(&course, lat, lon, t[0], t[1]);
        EXPECT_NEAR(d, t[3], 1e-9);
        EXPECT_NEAR(course, t[2], 1e-9);
    }
}

}  // namespace
