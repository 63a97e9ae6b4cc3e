// Comparisons of the navigation library with an independent reference over
// many random cases: GeographicLib's geodesics on a sphere of NM_PER_RAD
// nautical miles (flattening 0) for nav_distance_course and nav_destination,
// and the geometric property of each answer for the derived routines. The
// largest error met is printed with each test; the tolerances sit a little
// above what the arithmetic of each routine can give.
#include <gtest/gtest.h>
#include <GeographicLib/Geodesic.hpp>

#include <cmath>
#include <cstdio>
#include <random>

#include "navlib/navlib.h"
#include "tests/navlib/geometry.h"

namespace {

using navtest::distance_nm;
using navtest::lon_gap;

// Each loop draws this many cases before its filters. The comparisons with GeographicLib use this
// count, the pole and antipode test a tenth of it, and the property tests use kCases.
constexpr int kPairs = 200000;
constexpr int kCases = 50000;

// Each test makes its own Random, so its cases do not depend on which other tests ran. Within a
// test every draw advances the one engine: adding or removing a draw changes all the cases after
// it.
class Random {
  public:
    // Uniform over the sphere.
    void point(double* lat, double* lon) {
        *lat = std::asin(uniform(-1, 1)) * DEG_PER_RAD;
        *lon = uniform(-180, 180);
    }
    // The distribution is built anew for each call and keeps nothing between calls, so the engine
    // is the only state. The range includes lo and stops short of hi.
    double uniform(double lo, double hi) { return std::uniform_real_distribution<>(lo, hi)(rng_); }
    // Distances spread over every scale, from a few metres to the far side.
    double distance(double max_nm) { return max_nm * std::pow(10.0, uniform(-7, 0)); }

  private:
    // The fixed seed makes a failure repeat on the next run.
    std::mt19937_64 rng_{20240611};
};

// Courses are compared round the circle, like longitudes. GeographicLib gives azimuths from -180
// to 180 while the library's courses run from 0 to 360, so -90 and 270 must count as the same
// course.
double course_gap(double a, double b) {
    return lon_gap(a, b);
}

// Called ahead of the EXPECT lines, so the measured value is printed even when its tolerance
// fails. A failing ASSERT inside a loop leaves the test before any report.
void report(const char* what, double value) {
    std::printf("    %-58s %.3g\n", what, value);
    ::testing::Test::RecordProperty(what, std::to_string(value));
}

// Built on the first call and then shared by the tests. With a radius in nautical miles per
// radian, the distances it takes and returns are nautical miles and need no conversion.
const GeographicLib::Geodesic& sphere() {
    static const GeographicLib::Geodesic g(NM_PER_RAD, 0.0);
    return g;
}

// Away from the documented singular cases: coincident points, antipodes
// (every course leads there) and starts at a pole.
TEST(ReferenceGeographicLib, DistanceCourseAgreesWithInverse) {
    Random random;
    double worst_distance = 0;
    double worst_relative = 0;
    double worst_course = 0;
    double worst_course_short = 0;
    for (int i = 0; i < kPairs; ++i) {
        double from_lat, from_lon, to_lat, to_lon;
        random.point(&from_lat, &from_lon);
        random.point(&to_lat, &to_lon);
        if (i % 2) {  // half of the pairs close together
            // Points drawn over the whole sphere are hardly ever close, so odd cases move the
            // target to 0.0002 to 2000 NM from the start, a little over half of them below 1 NM.
            // The routine only places the point here; Inverse measures the resulting coordinates
            // afresh, so an error in the placing does not enter the comparison.
            nav_destination(from_lat, from_lon, random.uniform(0, 360), random.distance(2000),
                            &to_lat, &to_lon);
        }
        double s12, azi1, azi2;
        sphere().Inverse(from_lat, from_lon, to_lat, to_lon, s12, azi1, azi2);
        // Only the start is kept from the poles, because the course is measured there; the target
        // may lie at one. The limit of 89.999 degrees is about 0.06 NM from the pole.
        if (s12 > HALF_CIRCUMFERENCE_NM - 1.0 || s12 < 1e-6 || std::fabs(from_lat) > 89.999) {
            continue;
        }
        // A value outside the valid range, so a course that was never written fails the ASSERT_GE
        // below.
        double course = -1;
        // The target comes before the start here, the reverse of the order Inverse takes.
        const double d = nav_distance_course(&course, to_lat, to_lon, from_lat, from_lon);
        worst_distance = std::fmax(worst_distance, std::fabs(d - s12));
        // Short pairs get a looser course limit because the coordinates themselves are rounded.
        // Doubles near 180 degrees are 2.8e-14 apart, about 1.7e-12 NM; across 0.0002 NM that
        // alone turns the course by some 5e-7 degrees, far beyond the 1e-9 asked of longer pairs.
        if (s12 >= 1.0) {
            worst_relative = std::fmax(worst_relative, std::fabs(d - s12) / s12);
            worst_course = std::fmax(worst_course, course_gap(course, azi1));
        } else {
            worst_course_short = std::fmax(worst_course_short, course_gap(course, azi1));
        }
        ASSERT_GE(course, 0.0);
        // Exactly 360 is accepted as well as 0.
        ASSERT_LE(course, 360.0);
    }
    report("largest distance error, NM", worst_distance);
    report("largest relative distance error, 1 NM and more", worst_relative);
    report("largest course error, 1 NM and more, degrees", worst_course);
    report("largest course error, below 1 NM, degrees", worst_course_short);
    EXPECT_LT(worst_distance, 1e-9);
    EXPECT_LT(worst_relative, 1e-12);
    EXPECT_LT(worst_course, 1e-9);
    EXPECT_LT(worst_course_short, 1e-5);
}

TEST(ReferenceGeographicLib, DestinationAgreesWithDirect) {
    Random random;
    double worst_lat = 0;
    double worst_lon = 0;
    double worst_nm = 0;
    for (int i = 0; i < kPairs; ++i) {
        double lat, lon;
        random.point(&lat, &lon);
        const double course = random.uniform(0, 360);
        // Up to a full circumference, so some tracks pass the antipode and come back towards the
        // start.
        const double distance = random.distance(2 * HALF_CIRCUMFERENCE_NM);
        if (std::fabs(lat) > 89.999) {
            continue;
        }
        double ref_lat, ref_lon, azi2;
        sphere().Direct(lat, lon, course, distance, ref_lat, ref_lon, azi2);
        double dest_lat = 0;
        double dest_lon = 0;
        nav_destination(lat, lon, course, distance, &dest_lat, &dest_lon);
        // The distance between the two answers is meaningful everywhere, also at a pole where
        // longitude is not, so it has no latitude condition.
        worst_nm = std::fmax(worst_nm, distance_nm(dest_lat, dest_lon, ref_lat, ref_lon));
        worst_lat = std::fmax(worst_lat, std::fabs(dest_lat - ref_lat));
        // Near a pole a tiny displacement is a large change of longitude. At 89.999 degrees the
        // cosine is about 1.7e-5, so 1e-14 degrees sideways already shows as nearly 6e-10 degrees
        // of longitude.
        if (std::fabs(ref_lat) < 89.999) {
            worst_lon = std::fmax(worst_lon, lon_gap(dest_lon, ref_lon));
        }
        // The range is half open: the 180 degree meridian has to come back as -180.
        ASSERT_GE(dest_lon, -180.0);
        ASSERT_LT(dest_lon, 180.0);
    }
    report("largest position error, NM", worst_nm);
    report("largest latitude error, degrees", worst_lat);
    report("largest longitude error (below 89.999), degrees", worst_lon);
    EXPECT_LT(worst_nm, 1e-8);
    EXPECT_LT(worst_lat, 1e-10);
    EXPECT_LT(worst_lon, 1e-9);
}

// Where an arc sine would lose digits: destinations from starts within a
// metre or so of a pole, distances to points near the antipode, and the
// course of points a few metres apart, whose error grows as 1 / distance.
TEST(ReferenceGeographicLib, NearThePolesAndTheAntipodes) {
    Random random;
    double worst_destination = 0;
    double worst_distance = 0;
    double worst_course_times_distance = 0;
    for (int i = 0; i < kPairs / 10; ++i) {
        const double pole = random.uniform(0, 1) < 0.5 ? 90 : -90;
        // Starts 1e-9 to 0.1 degrees from the pole. copysign makes the step point to the equator
        // in both hemispheres: 90 with 0.1 gives 89.9, and -90 gives -89.9 instead of a latitude
        // below -90.
        const double lat = pole - std::copysign(std::pow(10.0, random.uniform(-9, -1)), pole);
        const double lon = random.uniform(-180, 180);
        const double course = random.uniform(0, 360);
        const double distance = std::pow(10.0, random.uniform(-6, 4.3));
        double ref_lat, ref_lon, azi2;
        sphere().Direct(lat, lon, course, distance, ref_lat, ref_lon, azi2);
        double dest_lat = 0;
        double dest_lon = 0;
        nav_destination(lat, lon, course, distance, &dest_lat, &dest_lon);
        worst_destination =
            std::fmax(worst_destination, distance_nm(dest_lat, dest_lon, ref_lat, ref_lon));

        double from_lat, from_lon, to_lat, to_lon;
        random.point(&from_lat, &from_lon);
        // The antipode of the start is (-lat, lon + 180); the target is then set 1e-8 to about 32
        // NM away from it. Only the distance is checked for these pairs, as the course is
        // ill-conditioned there.
        sphere().Direct(-from_lat, from_lon + 180, random.uniform(0, 360),
                        std::pow(10.0, random.uniform(-8, 1.5)), to_lat, to_lon, azi2);
        double s12, azi1;
        sphere().Inverse(from_lat, from_lon, to_lat, to_lon, s12, azi1, azi2);
        double ignored = 0;
        worst_distance = std::fmax(
            worst_distance,
            std::fabs(nav_distance_course(&ignored, to_lat, to_lon, from_lat, from_lon) - s12));

        random.point(&from_lat, &from_lon);
        sphere().Direct(from_lat, from_lon, random.uniform(0, 360),
                        std::pow(10.0, random.uniform(-6, 0)), to_lat, to_lon, azi2);
        // The reference is measured again from the rounded coordinates instead of reusing the
        // distance and course drawn. At 1e-6 NM, rounding the target's position can turn the true
        // course by about 1e-4 degrees.
        sphere().Inverse(from_lat, from_lon, to_lat, to_lon, s12, azi1, azi2);
        if (std::fabs(from_lat) < 89.999) {
            double course_out = -1;
            nav_distance_course(&course_out, to_lat, to_lon, from_lat, from_lon);
            // An error growing as 1 / distance gives a steady product, so one limit serves every
            // scale: 1e-10 allows 1e-4 degrees at 1e-6 NM but only 1e-10 degrees at 1 NM.
            worst_course_times_distance =
                std::fmax(worst_course_times_distance, course_gap(course_out, azi1) * s12);
        }
    }
    report("largest position error from near a pole, NM", worst_destination);
    report("largest distance error near the antipode, NM", worst_distance);
    report("largest course error times distance below 1 NM, degree NM",
           worst_course_times_distance);
    EXPECT_LT(worst_destination, 1.3e-10);
    EXPECT_LT(worst_distance, 1.3e-10);
    EXPECT_LT(worst_course_times_distance, 1e-10);
}

// The longitude change from atan2 against the one from its sine alone, for
// tracks whose longitude changes by less than 80 degrees between latitudes
// within 75 degrees, where the sine form is well conditioned. (Nearer to a
// change of 90 degrees or to a pole the sine form loses digits, its error
// growing as 1 / cos; there the two differ by up to some 1e-11 degrees.)
TEST(ReferenceGeographicLib, DestinationAgreesWithTheSineFormWhereThatHolds) {
    Random random;
    double worst = 0;
    int compared = 0;
    for (int i = 0; i < kPairs; ++i) {
        double lat, lon;
        random.point(&lat, &lon);
        const double course = random.uniform(0, 360);
        const double distance = random.distance(HALF_CIRCUMFERENCE_NM);
        double dest_lat = 0;
        double dest_lon = 0;
        nav_destination(lat, lon, course, distance, &dest_lat, &dest_lon);
        const double a = distance / NM_PER_RAD;
        // The sine rule on the sphere gives the sine of the longitude change. It uses the latitude
        // the routine returned, so this test checks the longitude only.
        const double r =
            std::sin(course / DEG_PER_RAD) * std::sin(a) / std::cos(dest_lat / DEG_PER_RAD);
        const double dlon = lon_gap(dest_lon, lon);
        // An arc sine answers only within 90 degrees, so a change of 120 would come out as 60;
        // such cases have to go. The test on r keeps the argument inside the domain of asin.
        if (dlon > 80 || std::fabs(lat) > 75 || std::fabs(dest_lat) > 75 || std::fabs(r) >= 1) {
            continue;
        }
        double x = lon + std::asin(r) * DEG_PER_RAD;
        // Brings the sum into -180 up to but not including 180: for 190 the floor is 1 and x
        // becomes -170.
        x -= 360 * std::floor(x / 360 + 0.5);
        worst = std::fmax(worst, lon_gap(dest_lon, x));
        ++compared;
    }
    report("cases compared", compared);
    report("largest difference, degrees", worst);
    // Guards against filters that discard nearly everything, when a small worst error would prove
    // little.
    EXPECT_GT(compared, kPairs / 4);
    EXPECT_LT(worst, 1e-12);
}

TEST(ReferenceProperties, CourseIntersectionLiesOnBothGreatCirclesAhead) {
    Random random;
    double worst_off = 0;
    double worst_behind = 0;
    for (int i = 0; i < kCases; ++i) {
        double lat1, lon1, lat2, lon2;
        random.point(&lat1, &lon1);
        nav_destination(lat1, lon1, random.uniform(0, 360), random.distance(8000), &lat2, &lon2);
        const double c1 = random.uniform(0, 360);
        const double c2 = random.uniform(0, 360);
        if (std::fabs(lat1) > 89.9 || std::fabs(lat2) > 89.9) {
            continue;
        }
        // Courses within a thousandth of a degree of each other's great
        // circle meet at a point that no double can place well.
        double crs12 = 0;
        // The course from each fix to the other. The sine below is near zero both towards the
        // other fix and directly away from it, so one test drops both directions.
        double crs21 = 0;
        nav_distance_course(&crs12, lat2, lon2, lat1, lon1);
        nav_distance_course(&crs21, lat1, lon1, lat2, lon2);
        if (std::fabs(std::sin((c1 - crs12) / DEG_PER_RAD)) < 1e-5 ||
            std::fabs(std::sin((c2 - crs21) / DEG_PER_RAD)) < 1e-5) {
            continue;
        }
        double lat = 0;
        double lon = 0;
        // Two different great circles always meet, so with the near-coincident ones dropped an
        // answer of 1 is required. They meet at two opposite points; the along-track check on fix
        // 1 settles which one is wanted. Nothing is asked about ahead or behind for fix 2.
        ASSERT_EQ(nav_course_intersection(lat1, lon1, c1, lat2, lon2, c2, &lat, &lon), 1);
        worst_off = std::fmax(worst_off, navtest::off_track_nm(lat1, lon1, c1, lat, lon));
        worst_off = std::fmax(worst_off, navtest::off_track_nm(lat2, lon2, c2, lat, lon));
        worst_behind = std::fmax(worst_behind, -navtest::along_track_nm(lat1, lon1, c1, lat, lon));
    }
    report("largest distance off either great circle, NM", worst_off);
    report("largest distance behind fix 1, NM", worst_behind);
    EXPECT_LT(worst_off, 1e-7);
    EXPECT_LT(worst_behind, 1e-7);
}

TEST(ReferenceProperties, CourseCircleCrossingsLieOnTheCircleInOrder) {
    Random random;
    double worst_radius = 0;
    double worst_track = 0;
    int counts[3] = {};
    for (int i = 0; i < kCases; ++i) {
        double lat, lon, clat, clon;
        random.point(&lat, &lon);
        nav_destination(lat, lon, random.uniform(0, 360), random.distance(10000), &clat, &clon);
        const double course = random.uniform(0, 360);
        const double radius = random.distance(10000);
        if (std::fabs(lat) > 89.9) {
            continue;
        }
        double out[4] = {};
        const int n = nav_course_circle_crossings(lat, lon, course, clat, clon, radius, &out[0],
                                                  &out[1], &out[2], &out[3]);
        ++counts[n];
        if (n == 0) {
            continue;
        }
        // Both pairs of outputs are checked for an answer of 1 as well as 2, so the routine has to
        // fill all four whenever it does not return 0.
        for (int k = 0; k < 4; k += 2) {
            worst_radius = std::fmax(
                worst_radius, std::fabs(distance_nm(clat, clon, out[k], out[k + 1]) - radius));
            worst_track =
                std::fmax(worst_track, navtest::off_track_nm(lat, lon, course, out[k], out[k + 1]));
        }
        // Distance to a point going forward along the course. A point 100 NM behind is reached
        // after a full circumference less 100 NM. The small margin keeps a crossing at the start,
        // computed a hair negative, from being sent all the way round.
        auto ahead = [&](double plat, double plon) {
            const double a = navtest::along_track_nm(lat, lon, course, plat, plon);
            return a < -1e-6 ? a + 2 * HALF_CIRCUMFERENCE_NM : a;
        };
        const double d = distance_nm(lat, lon, clat, clon);
        // From inside the circle one crossing lies ahead, and from outside two; the order check
        // then needs the first pair to be the one reached first.
        ASSERT_EQ(n, d < radius ? 1 : 2) << lat << " " << lon << " " << course;
        ASSERT_LE(ahead(out[0], out[1]), ahead(out[2], out[3]) + 1e-6);
    }
    report("calls answered 0", counts[0]);
    report("calls answered 1", counts[1]);
    report("calls answered 2", counts[2]);
    report("largest error in the distance from the centre, NM", worst_radius);
    report("largest distance off the course line, NM", worst_track);
    EXPECT_LT(worst_radius, 1e-7);
    EXPECT_LT(worst_track, 1e-7);
}

TEST(ReferenceProperties, CircleIntersectionsLieOnBothCircles) {
    Random random;
    double worst = 0;
    int found = 0;
    for (int i = 0; i < kCases; ++i) {
        double lat1, lon1, lat2, lon2;
        random.point(&lat1, &lon1);
        const double d = random.distance(10000);
        nav_destination(lat1, lon1, random.uniform(0, 360), d, &lat2, &lon2);
        // Radii scale with the separation, so circles meet often at every size. They meet when d
        // lies between the difference and the sum of the radii: 0.8 d and 0.6 d do, 0.3 d and 0.4
        // d do not reach each other.
        const double r1 = d * random.uniform(0.05, 1.5);
        const double r2 = d * random.uniform(0.05, 1.5);
        double out[4] = {};
        // Both points are tested against both circles, but which of them comes first is not
        // checked.
        if (nav_circle_intersections(lat1, lon1, r1, lat2, lon2, r2, 0, 0, &out[0], &out[1],
                                     &out[2], &out[3]) != 2) {
            continue;
        }
        ++found;
        for (int k = 0; k < 4; k += 2) {
            worst = std::fmax(worst, std::fabs(distance_nm(lat1, lon1, out[k], out[k + 1]) - r1));
            worst = std::fmax(worst, std::fabs(distance_nm(lat2, lon2, out[k], out[k + 1]) - r2));
        }
    }
    report("pairs of circles that meet", found);
    report("largest error in the distance from either centre, NM", worst);
    EXPECT_GT(found, kCases / 4);
    EXPECT_LT(worst, 1e-7);
}

TEST(ReferenceProperties, AbeamPointIsTheFootOfThePerpendicular) {
    Random random;
    double worst = 0;
    for (int i = 0; i < kCases; ++i) {
        double lat, lon, plat, plon;
        random.point(&lat, &lon);
        random.point(&plat, &plon);
        const double course = random.uniform(0, 360);
        if (std::fabs(lat) > 89.9) {
            continue;
        }
        double alat = 0;
        double alon = 0;
        nav_abeam_point(lat, lon, course, plat, plon, &alat, &alon);
        // The foot is the point of the route nearest to P.
        const double foot = distance_nm(alat, alon, plat, plon);
        // Two conditions together fix the foot: its distance from P equals P's distance off the
        // course line, and it lies on that line. Either alone would let other points pass.
        const double off = navtest::off_track_nm(lat, lon, course, plat, plon);
        worst = std::fmax(worst, std::fabs(foot - off));
        worst = std::fmax(worst, navtest::off_track_nm(lat, lon, course, alat, alon));
    }
    report("largest error, NM", worst);
    EXPECT_LT(worst, 1e-6);
}

TEST(ReferenceProperties, CrossingsLieOnTheirMeridianOrParallel) {
    Random random;
    double worst_meridian = 0;
    double worst_parallel = 0;
    int meridians = 0;
    int parallels = 0;
    for (int i = 0; i < kCases; ++i) {
        double lat1, lon1, lat2, lon2;
        random.point(&lat1, &lon1);
        // Legs of a mile and more: on shorter ones nearly along a meridian the
        // crossing latitude is ill-conditioned (a leg of a few metres can be
        // answered a few metres off its great circle).
        nav_destination(lat1, lon1, random.uniform(0, 360),
                        6000 * std::pow(10, random.uniform(-3.7, 0)), &lat2, &lon2);
        // The unit normal of the leg's plane. Its dot product with a point is the sine of the
        // angle off the great circle, which for small angles times NM_PER_RAD is nautical miles.
        // Without unit() the result would shrink with the leg, by about 3e-4 for 1 NM.
        const navtest::Vec n =
            navtest::unit(navtest::cross(navtest::point(lat1, lon1), navtest::point(lat2, lon2)));
        // Taken between the two longitudes as plain numbers. A leg from 170 to -170 therefore gets
        // a meridian on the long way round through 0, which it need not cross; only answers of 1
        // are checked and counted.
        const double meridian = lon1 + random.uniform(0, 1) * (lon2 - lon1);
        double lat = 0;
        if (nav_leg_meridian_crossing(lat1, lon1, lat2, lon2, meridian, &lat) == 1) {
            ++meridians;
            worst_meridian = std::fmax(worst_meridian,
                                       std::fabs(navtest::dot(n, navtest::point(lat, meridian))));
        }
        const double parallel = random.uniform(-80, 80);
        double lons[2] = {};
        // This concerns the whole great circle, not just the leg, so the same normal serves. A
        // parallel beyond the circle's highest latitude has no crossing, and after any positive
        // answer both longitudes are tested.
        if (nav_great_circle_parallel_crossings(lat1, lon1, lat2, lon2, parallel, &lons[0],
                                                &lons[1]) > 0) {
            ++parallels;
            for (double l : lons) {
                worst_parallel = std::fmax(worst_parallel,
                                           std::fabs(navtest::dot(n, navtest::point(parallel, l))));
            }
        }
    }
    report("meridian crossings found", meridians);
    report("parallel crossings found", parallels);
    report("largest meridian crossing off the great circle, NM", worst_meridian * NM_PER_RAD);
    report("largest parallel crossing off the great circle, NM", worst_parallel * NM_PER_RAD);
    // 1e-4 NM is about 19 cm, much wider than the other property tests allow, because short legs
    // fix their great circle less sharply.
    EXPECT_LT(worst_meridian * NM_PER_RAD, 1e-4);
    EXPECT_LT(worst_parallel * NM_PER_RAD, 1e-4);
}

}  // namespace
