// Leg crossings of meridians and parallels, and the sun's elevation.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "navlib/crossings.h"
#include "navlib/great_circle.h"
#include "navlib/sun.h"
#include "tests/navlib/geometry.h"

namespace {

using navtest::kUntouched;

// lat is the expected latitude and is read only when count is 1; rows without a crossing hold a 0
// there that is not compared.
struct MeridianCase {
    const char* name;
    double lat1, lon1, lat2, lon2, meridian;
    int count;
    double lat;
};

// The leg from (0, 0) to (10, 20) can be worked by hand: tan(lat) = tan(10) * sin(10) / sin(20) =
// 0.0895, so lat is 5.1157 degrees at meridian 10. The date line row is the same leg turned by 170
// degrees. A meridian through either end does not count as a crossing.
TEST(NavLegMeridianCrossing, LatitudeWhereTheLegCrossesTheMeridian) {
    const MeridianCase cases[] = {
        {"oblique", 0, 0, 10, 20, 10, 1, 5.1157},
        {"reversed", 10, 20, 0, 0, 10, 1, 5.1157},
        {"along the equator", 0, 0, 0, 20, 10, 1, 0},
        {"over the date line", 0, 170, 10, -170, 180, 1, 5.1157},
        {"meridian at an end", 0, 0, 10, 20, 20, 0, 0},
        {"meridian at the start", 0, 0, 10, 20, 0, 0, 0},
        {"meridian outside", 0, 0, 10, 20, 30, 0, 0},
        {"along a meridian", 0, 5, 10, 5, 5, 0, 0},
        // The meridian lies between the two longitudes only on the longer
        // arc: the leg does not cross it.
        {"longer arc only", 0, 10, 10, 30, -160, 0, 0},
    };
    for (const MeridianCase& c : cases) {
        double lat = kUntouched;
        EXPECT_EQ(nav_leg_meridian_crossing(c.lat1, c.lon1, c.lat2, c.lon2, c.meridian, &lat),
                  c.count)
            << c.name;
        if (c.count == 1) {
            EXPECT_NEAR(lat, c.lat, 1e-4) << c.name;
        } else {
            // Without a crossing the output must be left as the caller set it, so it still holds
            // the start value exactly.
            EXPECT_EQ(lat, kUntouched) << c.name;
        }
    }
}

TEST(NavLegMeridianCrossing, TheCrossingLiesOnTheLeg) {
    const double legs[][5] = {
        {0, 0, 10, 20, 7},
        {-40, 100, 30, 170, 120},
        {50, -10, 55, 60, 0},
        {10, 170, 20, -150, 179},
    };
    for (const auto& l : legs) {
        double lat = 0;
        ASSERT_EQ(nav_leg_meridian_crossing(l[0], l[1], l[2], l[3], l[4], &lat), 1);
        const navtest::Vec a = navtest::point(l[0], l[1]);
        // The unit normal of the plane through both ends of the leg and the earth's centre.
        const navtest::Vec n = navtest::unit(navtest::cross(a, navtest::point(l[2], l[3])));
        // A point on the great circle is perpendicular to that normal, so the product is zero. The
        // meridian is fixed by the row, and a wrong latitude on it would leave the plane.
        EXPECT_NEAR(navtest::dot(n, navtest::point(lat, l[4])), 0.0, 1e-12) << l[4];
    }
}

// When count is 1, first and second hold the same longitude, because the function writes the
// single crossing to both outputs.
struct ParallelCase {
    const char* name;
    double lat1, lon1, lat2, lon2, parallel;
    int count;
    double first, second;
};

// The two longitudes of the first row add up to 180: that circle leaves the equator at longitude 0
// and is highest at 90, so it meets each parallel evenly on both sides. With sin(lon) = tan(5) *
// sin(20) / tan(10) = 0.1697 the first is 9.7704.
TEST(NavGreatCircleParallelCrossings, LongitudesOnTheParallel) {
    const ParallelCase cases[] = {
        {"two ahead", 0, 0, 10, 20, 5, 2, 9.7704, 170.2296},
        {"one ahead", 10, 0, 20, 40, 5, 1, 140.9379, 140.9379},
        {"above the highest latitude", 10, 0, 20, 40, 45, 0, 0, 0},
        {"both behind", 20, 0, 10, 40, 21, 0, 0, 0},
        {"along the equator", 0, 0, 0, 20, 0, 0, 0, 0},
        {"along a meridian", 0, 0, 10, 0, 5, 2, 0, -180},
    };
    for (const ParallelCase& c : cases) {
        double first = kUntouched;
        double second = kUntouched;
        EXPECT_EQ(nav_great_circle_parallel_crossings(c.lat1, c.lon1, c.lat2, c.lon2, c.parallel,
                                                      &first, &second),
                  c.count)
            << c.name;
        if (c.count == 0) {
            EXPECT_EQ(first, kUntouched) << c.name;
            EXPECT_EQ(second, kUntouched) << c.name;
        } else {
            EXPECT_NEAR(first, c.first, 1e-4) << c.name;
            EXPECT_NEAR(second, c.second, 1e-4) << c.name;
        }
    }
}

TEST(NavGreatCircleParallelCrossings, CrossingsLieOnTheGreatCircleAndTheParallel) {
    const double cases[][5] = {{0, 0, 10, 20, 5}, {-30, 100, 20, 150, -10}, {40, -70, 50, 10, 45}};
    for (const auto& c : cases) {
        double lons[2] = {};
        ASSERT_GT(
            nav_great_circle_parallel_crossings(c[0], c[1], c[2], c[3], c[4], &lons[0], &lons[1]),
            0);
        const navtest::Vec n =
            navtest::unit(navtest::cross(navtest::point(c[0], c[1]), navtest::point(c[2], c[3])));
        // Both outputs are checked whatever the count, which relies on a single crossing being
        // written twice; a second output left at its initial 0 would be tested as a longitude.
        for (double lon : lons) {
            EXPECT_NEAR(navtest::dot(n, navtest::point(c[4], lon)), 0.0, 1e-12) << lon;
        }
    }
}

// Legs 5 to 6 NM short of half the earth, the edge of the crossings'
// domain: nearer, the two points fix their great circle ever less well. The
// crossings stay within the stated accuracy of the great circle (which the
// check itself knows to some 3e-10 NM there).
TEST(CrossingsOfALegNearlyHalfTheEarthLong, StayOnItsGreatCircle) {
    std::mt19937_64 rng(20270104);
    std::uniform_real_distribution<> uniform(0.0, 1.0);
    double worst_meridian = 0;
    double worst_parallel = 0;
    int meridians = 0;
    int parallels = 0;
    for (int i = 0; i < 400; ++i) {
        const double lat1 = std::asin(2 * uniform(rng) - 1) * DEG_PER_RAD;
        const double lon1 = 360 * uniform(rng) - 180;
        double lat2 = 0;
        double lon2 = 0;
        nav_destination(-lat1, lon1 + 180, 360 * uniform(rng), 5 + uniform(rng), &lat2, &lon2);
        const navtest::Vec n =
            navtest::unit(navtest::cross(navtest::point(lat1, lon1), navtest::point(lat2, lon2)));
        const double meridian =
            lon1 + (0.01 + 0.98 * uniform(rng)) * nav_angle_difference(lon2, lon1);
        double lat = 0;
        if (nav_leg_meridian_crossing(lat1, lon1, lat2, lon2, meridian, &lat) == 1) {
            ++meridians;
            worst_meridian = std::fmax(worst_meridian,
                                       std::fabs(navtest::dot(n, navtest::point(lat, meridian))));
        }
        const double parallel = 160 * uniform(rng) - 80;
        double lons[2] = {};
        if (nav_great_circle_parallel_crossings(lat1, lon1, lat2, lon2, parallel, &lons[0],
                                                &lons[1]) > 0) {
            ++parallels;
            for (double lon : lons) {
                worst_parallel = std::fmax(
                    worst_parallel, std::fabs(navtest::dot(n, navtest::point(parallel, lon))));
            }
        }
    }
    EXPECT_GT(meridians, 100);
    EXPECT_GT(parallels, 100);
    EXPECT_LT(worst_meridian * NM_PER_RAD, 5.5e-5);
    EXPECT_LT(worst_parallel * NM_PER_RAD, 2.7e-9);
}

// Uses the great circle from (10, 0) to (20, 40) again. It meets parallel 5 at longitude 140.9379,
// which is past the end of the leg at 40, so here the count is 0. The field second is not used in
// this test.
TEST(NavLegParallelCrossing, FirstCrossingOnTheLeg) {
    const ParallelCase cases[] = {
        {"crossing on the leg", 10, 0, 20, 40, 15, 1, 16.0583, 0},
        {"crossing beyond point 2", 10, 0, 20, 40, 5, 0, 0, 0},
        {"no crossing", 10, 0, 20, 40, 45, 0, 0, 0},
    };
    for (const ParallelCase& c : cases) {
        double lon = kUntouched;
        EXPECT_EQ(nav_leg_parallel_crossing(c.lat1, c.lon1, c.lat2, c.lon2, c.parallel, &lon),
                  c.count)
            << c.name;
        // One check serves both outcomes: without a crossing the expected value is the start value
        // itself.
        EXPECT_NEAR(lon, c.count ? c.first : kUntouched, 1e-4) << c.name;
    }
}

TEST(NavEquationOfTime, MinutesAheadOfTheSun) {
    // The first two figures are given to two decimals, hence the wide tolerance; the third is
    // worked out from the formula and held to 1e-12.
    EXPECT_NEAR(nav_equation_of_time(45), 13.98, 0.005);
    EXPECT_NEAR(nav_equation_of_time(307), -16.13, 0.005);
    EXPECT_NEAR(nav_equation_of_time(80), 7.3 * std::sin(77.0 / 365 * 360 / DEG_PER_RAD), 1e-12);
}

// Universal time at which the apparent solar time at `lon` is `apparent`.
double ut_for(double apparent, double day, double lon) {
    // The equation of time is in minutes, so it is divided by 60 to give hours. Longitude counts
    // 24 hours to 360 degrees: at 15 east, solar time runs an hour ahead and the universal time is
    // an hour less.
    return apparent + nav_equation_of_time(day) / 60.0 - lon * 24.0 / 360.0;
}

TEST(NavSunElevation, NoonMidnightAndHemispheres) {
    EXPECT_NEAR(nav_sun_elevation(ut_for(12, 80, 0), 80, 0, 0), 90, 1e-9);
    EXPECT_NEAR(nav_sun_elevation(ut_for(12, 80, 0), 80, 45, 0), 45, 1e-9);
    EXPECT_NEAR(nav_sun_elevation(ut_for(12, 80, 0), 80, -45, 0), 45, 1e-9);
    const double declination = 23.5 * std::sin(92.0 / 365 * 360 / DEG_PER_RAD);
    EXPECT_NEAR(nav_sun_elevation(ut_for(12, 172, 0), 172, 45, 0) -
                    nav_sun_elevation(ut_for(12, 172, 0), 172, -45, 0),
                2 * declination, 1e-9);
    const double midnight = nav_sun_elevation(ut_for(0, 172, 0), 172, 70, 0);
    EXPECT_NEAR(midnight, 70 - 90 + declination, 1e-9);
    EXPECT_GT(midnight, 0);
    // Between the tropics the sun at noon stands north or south of the
    // zenith, never beyond it: the elevation is 90 less the angle between
    // latitude and declination, at noon and midnight alike.
    struct Fold {
        double apparent, day, lat, elevation;
    };
    const double june = 23.5 * std::sin(92.0 / 365 * 360 / DEG_PER_RAD);
    const double december = 23.5 * std::sin(275.0 / 365 * 360 / DEG_PER_RAD);
    const Fold folds[] = {
        {12, 172, 0, 90 - june},               // the equator at noon in June
        {12, 172, 10, 90 - (june - 10)},       // north of the equator, south of the sun
        {12, 355, -10, 90 + (december + 10)},  // the same in the south in December
        {0, 355, 0, -90 - december},           // the equator at midnight in December
    };
    for (const Fold& f : folds) {
        EXPECT_NEAR(nav_sun_elevation(ut_for(f.apparent, f.day, 0), f.day, f.lat, 0), f.elevation,
                    1e-9)
            << f.lat << " on day " << f.day;
    }
    // The case as typed, at 12:00 universal time on the meridian of
    // Greenwich: two minutes from apparent noon, 66.5 degrees up.
    EXPECT_NEAR(nav_sun_elevation(12, 172, 0, 0), 66.5, 0.1);
    // 15 degrees east is one hour ahead; a day later the sun is where it was.
    EXPECT_NEAR(nav_sun_elevation(10, 100, 30, 15), nav_sun_elevation(11, 100, 30, 0), 1e-9);
    EXPECT_NEAR(nav_sun_elevation(34, 100, 30, 0), nav_sun_elevation(10, 100, 30, 0), 1e-9);
}

}  // namespace
