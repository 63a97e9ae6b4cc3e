// Inputs that are not numbers: every routine that computes a position, a
// course or a crossing answers NaN or "nothing found" for them, never a
// finite answer that a caller would take for a real one. And the small
// helpers every routine shares: the reductions and the distance-only call.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "navlib/angles.h"
#include "navlib/navlib.h"
#include "tests/navlib/geometry.h"

namespace {

using navtest::kUntouched;

const double kNan = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

TEST(NavReductions, NaNAndInfinitiesHaveNoDirection) {
    // Infinite angles must give NaN as well, since no whole number of turns brings them into
    // range.
    for (double x : {kNan, kInf, -kInf}) {
        EXPECT_TRUE(std::isnan(nav_reduce(x))) << x;
        EXPECT_TRUE(std::isnan(nav_fold(x))) << x;
    }
    struct Case {
        double x, reduced, folded;
    };
    // The reduced value lies from 0 up to but not including 360, the folded one from -180 up to
    // but not including 180: 540 less one turn is 180, which folds to -180, and 725 less two turns
    // is 5. Adding 360 to -1e-20 would round to 360 itself, outside the range, so 0 is expected
    // there, while the fold keeps the tiny negative value.
    const Case cases[] = {
        {0, 0, 0},
        {360, 0, 0},
        {-90, 270, -90},
        {540, 180, -180},
        {-1e-20, 0, -1e-20},
        {725, 5, 5},
        // A rounding step below 180 stays below 180, not a step below -180.
        {179.99999999999997, 179.99999999999997, 179.99999999999997},
        {-5e-322, 0, -5e-322},  // a subnormal below 0 is the direction 0
    };
    for (const Case& c : cases) {
        EXPECT_EQ(nav_reduce(c.x), c.reduced) << c.x;
        EXPECT_EQ(nav_fold(c.x), c.folded) << c.x;
    }
}

TEST(NavDistance, IsTheDistanceOfDistanceCourseBitForBit) {
    const double points[][4] = {
        {50, 5, 45, 0},
        {0, 180, 0, 0},
        {20, 30, 20, 30},
        {-89.9, 10, 89.9, -170},
        {10, 20, 10, 20.000000001},
        {0, 0, 90, 0},
        {kNan, 0, 0, 0},
    };
    for (const auto& p : points) {
        double course = 0;
        const double expected = nav_distance_course(&course, p[0], p[1], p[2], p[3]);
        const double d = nav_distance(p[0], p[1], p[2], p[3]);
        // NaN is unequal to itself, so EXPECT_EQ would reject two matching NaN answers; the last
        // row needs its own branch.
        if (std::isnan(expected)) {
            EXPECT_TRUE(std::isnan(d));
        } else {
            EXPECT_EQ(d, expected) << p[0] << " " << p[1] << " " << p[2] << " " << p[3];
        }
    }
}

// One call of a routine with one of its inputs replaced by `x`; it reports
// whether the answer could be taken for a real one: a count above 0, or a
// result, with every written output finite.
struct Routine {
    const char* name;
    // Number of leading inputs the NaN test replaces in turn. It may not exceed 6, the size of
    // that test's working array, nor the length of the array good_inputs returns for this name.
    int inputs;
    std::function<bool(const double* in)> finite_answer;
};

bool finite(std::initializer_list<double> values) {
    for (double v : values) {
        if (!std::isfinite(v)) {
            return false;
        }
    }
    return true;
}

const Routine kRoutines[] = {
    {"nav_course_bisector", 2,
     [](const double* a) { return finite({nav_course_bisector(a[0], a[1])}); }},
    {"nav_flat_distance_bearing", 4,
     [](const double* a) {
         double bearing = 0;
         const double d = nav_flat_distance_bearing(&bearing, a[0], a[1], a[2], a[3]);
         return finite({d, bearing});
     }},
    {"nav_distance_course", 4,
     [](const double* a) {
         double course = 0;
         const double d = nav_distance_course(&course, a[0], a[1], a[2], a[3]);
         // Stricter than the other entries: either output being finite counts as an answer, so a
         // NaN input must spoil both the distance and the course.
         return finite({d}) || finite({course});
     }},
    {"nav_destination", 4,
     [](const double* a) {
         double lat = 0;
         double lon = 0;
         nav_destination(a[0], a[1], a[2], a[3], &lat, &lon);
         // No count comes back here, so the position alone decides. Both values start at a finite
         // 0, and a call that left them unwritten would be taken for one that answered.
         return finite({lat, lon});
     }},
    {"nav_course_intersection", 6,
     [](const double* a) {
         double lat = 0;
         double lon = 0;
         nav_course_intersection(a[0], a[1], a[2], a[3], a[4], a[5], &lat, &lon);
         return finite({lat, lon});
     }},
    {"nav_course_circle_crossings", 6,
     [](const double* a) {
         double o[4] = {kUntouched, kUntouched, kUntouched, kUntouched};
         // The outputs are looked at only when the count is above 0, and then the four must be
         // finite together.
         return nav_course_circle_crossings(a[0], a[1], a[2], a[3], a[4], a[5], &o[0], &o[1], &o[2],
                                            &o[3]) > 0 &&
                finite({o[0], o[1], o[2], o[3]});
     }},
    {"nav_circle_intersections (centres and radii)", 6,
     [](const double* a) {
         double o[4] = {kUntouched, kUntouched, kUntouched, kUntouched};
         // The two arguments of 10 are fixed and never become NaN; the six replaced inputs are
         // just the centres and radii.
         return nav_circle_intersections(a[0], a[1], a[2], a[3], a[4], a[5], 10, 10, &o[0], &o[1],
                                         &o[2], &o[3]) > 0 &&
                finite({o[0], o[1], o[2], o[3]});
     }},
    {"nav_turn_radius", 2, [](const double* a) { return finite({nav_turn_radius(a[0], a[1])}); }},
    {"nav_bank_for_radius", 2,
     [](const double* a) { return finite({nav_bank_for_radius(a[0], a[1])}); }},
    {"nav_abeam_point", 5,
     [](const double* a) {
         double lat = 0;
         double lon = 0;
         nav_abeam_point(a[0], a[1], a[2], a[3], a[4], &lat, &lon);
         return finite({lat, lon});
     }},
    {"nav_abeam_point_on_leg", 6,
     [](const double* a) {
         double lat = 0;
         double lon = 0;
         nav_abeam_point_on_leg(a[0], a[1], a[2], a[3], a[4], a[5], &lat, &lon);
         return finite({lat, lon});
     }},
    {"nav_leg_meridian_crossing", 5,
     [](const double* a) {
         double lat = kUntouched;
         return nav_leg_meridian_crossing(a[0], a[1], a[2], a[3], a[4], &lat) > 0 && finite({lat});
     }},
    {"nav_great_circle_parallel_crossings", 5,
     [](const double* a) {
         double l1 = kUntouched;
         double l2 = kUntouched;
         return nav_great_circle_parallel_crossings(a[0], a[1], a[2], a[3], a[4], &l1, &l2) > 0 &&
                finite({l1, l2});
     }},
    {"nav_leg_parallel_crossing", 5,
     [](const double* a) {
         double lon = kUntouched;
         return nav_leg_parallel_crossing(a[0], a[1], a[2], a[3], a[4], &lon) > 0 && finite({lon});
     }},
    {"nav_equation_of_time", 1,
     [](const double* a) { return finite({nav_equation_of_time(a[0])}); }},
    {"nav_sun_elevation", 4,
     [](const double* a) { return finite({nav_sun_elevation(a[0], a[1], a[2], a[3])}); }},
};

// Inputs under which every routine above finds a real answer: two fixes a
// degree apart with converging courses, a circle the course crosses, a leg
// across meridian 10 and parallel 5, a turn at 250 knots, a track of 60 NM.
const double kGood[] = {0, 0, 45, 0, 1, 315};
// The course runs along the equator and the centre lies half a degree, 30 NM, to its side: less
// than the radius of 40, so the line cuts the circle.
const double kGoodCircle[] = {0, 0, 90, 0.5, 1, 40};
// Centres 60 NM apart with radii of 40: the sum, 80, exceeds the distance, so the circles meet.
const double kGoodCircles[] = {0, 0, 40, 0, 1, 40};
// The final 5 is a meridian to one routine and a parallel to the others; the leg spans longitudes
// 0 to 20 and latitudes 0 to 10, so it crosses both.
const double kGoodLeg[] = {0, 0, 10, 20, 5};
const double kGoodTurn[] = {250, 30};
const double kGoodTrack[] = {0, 0, 45, 60};

const double* good_inputs(const std::string& name) {
    if (name == "nav_destination") {
        return kGoodTrack;
    }
    if (name == "nav_course_circle_crossings") {
        return kGoodCircle;
    }
    if (name.rfind("nav_circle_intersections", 0) == 0) {
        return kGoodCircles;
    }
    // Must stay below the test for nav_course_circle_crossings, whose name also contains
    // "crossing" but which takes six inputs; kGoodLeg holds five.
    if (name.find("crossing") != std::string::npos) {
        return kGoodLeg;
    }
    if (name.rfind("nav_turn", 0) == 0 || name.rfind("nav_bank", 0) == 0) {
        return kGoodTurn;
    }
    return kGood;
}

TEST(NotANumber, NoRoutineTurnsANaNInputIntoAFiniteAnswer) {
    for (const Routine& r : kRoutines) {
        const double* good = good_inputs(r.name);
        // Without this check a routine that never finds anything would pass the NaN loop below.
        ASSERT_TRUE(r.finite_answer(good)) << r.name << " finds nothing for its good inputs";
        for (int k = 0; k < r.inputs; ++k) {
            double in[6];
            // A fresh copy for each k keeps exactly one input NaN at a time, so a failure names
            // the input that was let through.
            std::copy(good, good + r.inputs, in);
            in[k] = kNan;
            EXPECT_FALSE(r.finite_answer(in)) << r.name << " with input " << k << " NaN";
        }
    }
}

TEST(NotANumber, ANaNCourseGivesNoIntersection) {
    double lat = kUntouched;
    double lon = kUntouched;
    // The count is still 1 for a NaN course; only the position shows that there is no answer, so a
    // caller cannot rely on the count alone.
    EXPECT_EQ(nav_course_intersection(0, 0, kNan, 0, 1, 315, &lat, &lon), 1);
    EXPECT_TRUE(std::isnan(lat) || std::isnan(lon)) << lat << " " << lon;
    double course = 0;
    EXPECT_TRUE(std::isnan(nav_distance_course(&course, kNan, 0, 0, 0)));
    EXPECT_TRUE(std::isnan(course));
}

}  // namespace
