// Turn radius and bank, and the abeam point of a route.
#include <gtest/gtest.h>

#include <cmath>

#include "navlib/abeam.h"
#include "navlib/turn.h"
#include "tests/navlib/geometry.h"

namespace {

TEST(NavTurnRadius, RadiusAtSpeedAndBank) {
    // Rows are speed, bank and radius. The sign of the bank has no effect, and anything under 1
    // degree counts as 1, which keeps the division by its tangent finite: 0, 0.5 and 1 share one
    // radius.
    const double cases[][3] = {
        {300, 30, 2.2705725},  {300, -30, 2.2705725}, {300, 0, 75.102306},  // below 1 degree
        {300, 0.5, 75.102306}, {300, 1, 75.102306},   {120, 45, 0.2097465}, {0, 30, 0},
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(nav_turn_radius(c[0], c[1]), c[2], 1e-7) << c[0] << " " << c[1];
    }
}

TEST(NavBankForRadius, BankForARadiusWithItsSign) {
    // Rows are speed, radius and bank in degrees. For 250 and 1 the bank is atan(62500 /
    // 68654.304), or 42.3134. From a radius of 10800 either way the answer is 0, and so it is for
    // a zero radius or speed.
    const double cases[][3] = {
        {300, 2.2705725, 30}, {250, 1, 42.313415},       {250, -1, -42.313415}, {250, 10800, 0},
        {250, -10800, 0},     {250, 10799.9, 0.0048296}, {250, 0, 0},           {0, 5, 0},
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(nav_bank_for_radius(c[0], c[1]), c[2], 1e-6) << c[0] << " " << c[1];
    }
    EXPECT_NEAR(nav_bank_for_radius(300, nav_turn_radius(300, 30)), 30, 1e-12);
}

TEST(NavTurnRadius, TurnFactorIsTheLiteralSetting) {
    // radius * tan(45 degrees) * TURN_FACTOR gives back speed squared only
    // with the literal 68654.304.
    EXPECT_NEAR(nav_turn_radius(1000, 45) * 68654.304, 1e6, 1e-6);
}

// The reference point and course define the route; the last pair is the expected foot for P.
struct AbeamCase {
    const char* name;
    double ref_lat, ref_lon, course, p_lat, p_lon, abeam_lat, abeam_lon;
};

TEST(NavAbeamPoint, FootOfThePerpendicular) {
    const AbeamCase cases[] = {
        {"P on the reference", 10, 20, 45, 10, 20, 10, 20},
        {"P on the course line", 0, 0, 90, 0, 7, 0, 7},
        {"P abeam the reference", 0, 0, 90, 5, 0, 0, 0},
        {"600 NM along", 0, 0, 90, 5, 10, 0, 10},
        {"course 450", 0, 0, 450, 5, 10, 0, 10},
        {"course -270", 0, 0, -270, 5, 10, 0, 10},
        // P behind the reference: the true foot behind it, not its mirror ahead.
        {"P behind", 0, 0, 90, 5, -10, 0, -10},
        // P more than a quarter of the earth away.
        {"P beyond 5400 NM", 0, 0, 90, 10, 120, 0, 120},
    };
    for (const AbeamCase& c : cases) {
        double lat = navtest::kUntouched;
        double lon = navtest::kUntouched;
        nav_abeam_point(c.ref_lat, c.ref_lon, c.course, c.p_lat, c.p_lon, &lat, &lon);
        EXPECT_NEAR(lat, c.abeam_lat, 1e-9) << c.name;
        // Longitudes are compared as a gap, so values a full turn apart count as the same
        // meridian.
        EXPECT_NEAR(navtest::lon_gap(lon, c.abeam_lon), 0, 1e-9) << c.name;
    }
}

// P 5 degrees from a pole of the route's great circle, the edge of the
// domain, where the foot is ill-conditioned by a factor of 11 and still
// within the stated 5.3e-11 NM. The feet are the true ones for these inputs.
TEST(NavAbeamPoint, FiveDegreesFromThePoleOfTheRoute) {
    const AbeamCase cases[] = {
        {"north of the route", 10, 20, 70, 72.73125550470311, -95.50555026098256,
         22.268744495296881178, 84.494449739017416082},
        {"south of the route, behind", -35, 150, 200, 13.725336191936321, 76.24822458370853,
         -28.683815671885415808, 152.60372731710637877},
        {"beyond a quarter of the earth", 60, -100, 300, -27.273238021901218, -138.97697316811158,
         -17.956376231817789176, 127.3535742268783504},
        {"near the south pole, the route the equator", 0, 0, 90, -85, 135, 0, 135},
    };
    for (const AbeamCase& c : cases) {
        double lat = navtest::kUntouched;
        double lon = navtest::kUntouched;
        nav_abeam_point(c.ref_lat, c.ref_lon, c.course, c.p_lat, c.p_lon, &lat, &lon);
        EXPECT_LT(navtest::distance_nm(lat, lon, c.abeam_lat, c.abeam_lon), 5.3e-11) << c.name;
    }
}

TEST(NavAbeamPoint, TheLegToPIsPerpendicularToTheRoute) {
    const double cases[][5] = {
        {45, 7, 30, 46, 9},    {45, 7, 30, 44, 5},    {-30, 150, 250, -20, 140},
        {60, -10, 80, 75, 40}, {0, 0, 300, -40, 100},
    };
    for (const auto& c : cases) {
        double lat = 0;
        double lon = 0;
        nav_abeam_point(c[0], c[1], c[2], c[3], c[4], &lat, &lon);
        EXPECT_LT(navtest::off_track_nm(c[0], c[1], c[2], lat, lon), 1e-8);
        // From the foot, P lies straight off the track: no along-track part.
        const navtest::Vec foot = navtest::point(lat, lon);
        // Reference crossed with heading gives the normal of the route, and that crossed with the
        // foot gives the direction of travel there. P has no component along it when the leg from
        // the foot to P is square to the route.
        const navtest::Vec track = navtest::cross(
            navtest::cross(navtest::point(c[0], c[1]), navtest::heading(c[0], c[1], c[2])), foot);
        EXPECT_NEAR(navtest::dot(navtest::point(c[3], c[4]), track), 0.0, 1e-12);
    }
}

TEST(NavAbeamPointOnLeg, UsesTheLegsCourse) {
    double lat = 0;
    double lon = 0;
    nav_abeam_point_on_leg(0, 0, 0, 20, 5, 10, &lat, &lon);
    EXPECT_NEAR(lat, 0, 1e-9);
    EXPECT_NEAR(lon, 10, 1e-9);
    // P lies before the start of the leg, and the foot is expected at -3: the leg supplies only
    // the course, and its ends do not limit the answer.
    nav_abeam_point_on_leg(0, 0, 0, 20, 5, -3, &lat, &lon);
    EXPECT_NEAR(lat, 0, 1e-9);
    EXPECT_NEAR(lon, -3, 1e-9);
}

}  // namespace
