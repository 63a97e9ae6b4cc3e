// Speed of the navigation library. Every nav_ routine runs over the same set
// of random cases; nav_distance_course and nav_destination also run beside
// their floor (the same math-library calls on the same inputs, with nothing
// else) and beside GeographicLib's Inverse and Direct on a sphere of
// NM_PER_RAD nautical miles, the peer a user would otherwise pick. After the
// runs a comparison table is printed from the medians of the repetitions.
#include <benchmark/benchmark.h>

#include <GeographicLib/Geodesic.hpp>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "navlib/navlib.h"

namespace {

// Times each routine over one shared table of cases and turns the results into Markdown tables.
// Each BENCHMARK line registers a function before main starts; that function hands a small lambda
// or a floor function to over_cases, which calls it for every row of cases(). While the library
// runs them, Collector stores a time per call under the name the benchmark was registered with,
// and print_comparison looks those names up again as plain strings. A benchmark renamed in one
// place only would therefore show as nan in the comparison. The count below is also the divisor
// that turns an iteration's time into a call's time.
constexpr int kCases = 1024;

struct Case {
    double lat1, lon1, lat2, lon2, lat3, lon3;
    double course1, course2, distance, radius1, radius2, speed, bank, day, hours;
};

// The table is built once, on the first call, and shared by all benchmarks, so each routine and
// its floor or peer see equal inputs. The fixed seed repeats the same table on every run with the
// same standard library; the distributions may differ between libraries.
const std::vector<Case>& cases() {
    static const std::vector<Case> all = [] {
        std::mt19937_64 rng(7);
        auto u = [&](double lo, double hi) {
            return std::uniform_real_distribution<>(lo, hi)(rng);
        };
        // The arcsine of a uniform value spreads the points evenly over the sphere's surface;
        // uniform degrees would crowd them at the poles. For example 0.5 gives 30 degrees, and
        // half of the sphere lies between 30 south and 30 north.
        auto lat = [&] { return std::asin(u(-1, 1)) * DEG_PER_RAD; };
        std::vector<Case> v(kCases);
        for (Case& c : v) {
            // A braced list is evaluated from left to right, so the random draws reach the fields
            // in a fixed order. Adding, removing or moving a field here shifts all the draws after
            // it and changes the whole table. The draws for lat3 and lon3 are overwritten just
            // below but still advance the generator.
            c = {lat(),        u(-180, 180), lat(),      u(-180, 180), lat(),
                 u(-180, 180), u(0, 360),    u(0, 360),  u(1, 6000),   u(1, 3000),
                 u(1, 3000),   u(80, 600),   u(-60, 60), u(1, 365),    u(0, 24)};
            // Second points near the first for the routines of short legs.
            nav_destination(c.lat1, c.lon1, c.course2, c.distance / 4, &c.lat3, &c.lon3);
        }
        return v;
    }();
    return all;
}

// Runs `body` over every case per iteration; times are reported per call.
template <typename Body>
void over_cases(benchmark::State& state, Body body) {
    // Fetched before the timed loop, so that building the table is not counted in the first
    // benchmark's time.
    const std::vector<Case>& all = cases();
    double sink = 0;
    for (auto _ : state) {
        for (const Case& c : all) {
            // Each result goes into the sum, and the sum is handed to DoNotOptimize; without that
            // the compiler could drop calls whose results nobody uses.
            sink += body(c);
        }
        benchmark::DoNotOptimize(sink);
    }
    state.SetItemsProcessed(state.iterations() * kCases);
}

// The fastest of the repetitions: on a machine that runs other work too, the
// run least disturbed by it is the best estimate of the code's own speed.
double fastest(const std::vector<double>& v) {
    // Needs at least one value: on an empty vector min_element returns end(), which must not be
    // dereferenced.
    return *std::min_element(v.begin(), v.end());
}

double sin_deg(double x) {
    return std::sin(x / DEG_PER_RAD);
}
double cos_deg(double x) {
    return std::cos(x / DEG_PER_RAD);
}

// ---- the two core routines, their floors and GeographicLib ----

void nav_distance_course_bench(benchmark::State& state) {
    over_cases(state, [](const Case& c) {
        double course;
        // Point 2 comes before point 1 in the arguments. The distance and the course are added
        // only so that both count as used; the sum has no meaning of its own.
        const double d = nav_distance_course(&course, c.lat2, c.lon2, c.lat1, c.lon1);
        return d + course;
    });
}

// The math-library calls nav_distance_course makes, on the same arguments.
// Out of line, like the library routine.
__attribute__((noinline)) double floor_distance_course(const Case& c) {
    const double s1 = sin_deg((c.lat1 - c.lat2) * 0.5);
    const double s2 = sin_deg((c.lon1 - c.lon2) * 0.5);
    const double c2 = cos_deg((c.lon1 - c.lon2) * 0.5);
    const double sin_to = sin_deg(c.lat2);
    const double cos_to = cos_deg(c.lat2);
    const double sin_from = sin_deg(c.lat1);
    const double cos_from = cos_deg(c.lat1);
    // The haversine of the arc between the points. With both latitudes 0 and longitudes 90 degrees
    // apart, s2 * s2 is 0.5, so h is 0.5 and asin(sqrt(h)) is 45 degrees, half of the arc.
    const double h = s1 * s1 + cos_to * cos_from * s2 * s2;
    // The sine and cosine of the full longitude difference come from the half angle, as 2 * s2 *
    // c2 and 1 - 2 * s2 * s2, which saves two more library calls. The minus sign turns lon1 - lon2
    // around, so the course runs from point 1 to point 2.
    const double east = -2 * s2 * c2 * cos_to;
    const double north = cos_from * sin_to - sin_from * cos_to * (1 - 2 * s2 * s2);
    return std::asin(std::sqrt(h)) + std::atan2(east, north);
}

void floor_distance_course_bench(benchmark::State& state) {
    over_cases(state, floor_distance_course);
}

// Flattening 0 makes the ellipsoid a sphere, and a radius in nautical miles makes Inverse return,
// and Direct take, distances in that unit. The object is built on the first call and reused, so
// its construction is not paid on each call.
const GeographicLib::Geodesic& sphere() {
    static const GeographicLib::Geodesic g(NM_PER_RAD, 0.0);
    return g;
}

void geographiclib_inverse_bench(benchmark::State& state) {
    over_cases(state, [](const Case& c) {
        double s12, azi1, azi2;
        sphere().Inverse(c.lat1, c.lon1, c.lat2, c.lon2, s12, azi1, azi2);
        return s12 + azi1;
    });
}

void nav_destination_bench(benchmark::State& state) {
    over_cases(state, [](const Case& c) {
        double lat, lon;
        nav_destination(c.lat1, c.lon1, c.course1, c.distance, &lat, &lon);
        return lat + lon;
    });
}

// The math-library calls nav_destination makes, on the same arguments.
__attribute__((noinline)) double floor_destination(const Case& c) {
    const double course = c.course1;  // within [0, 360): no remainder is taken
    // The distance as an angle at the sphere's centre, in radians, which is why its sine and
    // cosine are taken without sin_deg and cos_deg.
    const double a = c.distance / NM_PER_RAD;
    const double sin_lat = sin_deg(c.lat1);
    const double cos_lat = cos_deg(c.lat1);
    const double sin_a = std::sin(a);
    const double cos_a = std::cos(a);
    const double sin_course = sin_deg(course);
    // The sine of the destination's latitude. From the equator on course 0 over an arc of 30
    // degrees it is 0 + 1 * 1 * 0.5, so the latitude is 30 degrees.
    const double s = sin_lat * cos_a + cos_deg(course) * cos_lat * sin_a;
    const double dlon = std::atan(sin_course * sin_a * cos_lat / (cos_a - sin_lat * s));
    // Stays in radians and is no position: the sum only keeps both results in use.
    return std::asin(s) + std::floor(dlon);
}

void floor_destination_bench(benchmark::State& state) {
    over_cases(state, floor_destination);
}

void geographiclib_direct_bench(benchmark::State& state) {
    over_cases(state, [](const Case& c) {
        double lat, lon;
        sphere().Direct(c.lat1, c.lon1, c.course1, c.distance, lat, lon);
        return lat + lon;
    });
}

// ---- the other nav_ routines ----

double out[4];

// Defines a benchmark for one routine and registers it under the routine's own name, which
// print_comparison finds by its "nav_" prefix. The expression sees the current case as `c`. One
// that uses the comma operator to end in out[0] needs parentheses around it, or the preprocessor
// would split it into two arguments. The cast gives over_cases a double whatever arithmetic type
// the routine returns. The label "min" is the one Collector looks for.
#define NAV_BENCH(name, expression)                                                       \
    void name##_bench(benchmark::State& state) {                                          \
        over_cases(state, [](const Case& c) { return static_cast<double>(expression); }); \
    }                                                                                     \
    BENCHMARK(name##_bench)->Name(#name)->ComputeStatistics("min", fastest);

// Some arguments are scaled from the shared fields to suit the routine: radius1 / 100 turns 1 to
// 3000 into 0.01 to 30, and lat3 / 2 stays within 45 degrees of the equator.
NAV_BENCH(nav_distance, nav_distance(c.lat2, c.lon2, c.lat1, c.lon1))
NAV_BENCH(nav_angle_difference, nav_angle_difference(c.course1, c.course2))
NAV_BENCH(nav_relative_angle, nav_relative_angle(c.course1, c.course2))
NAV_BENCH(nav_course_bisector, nav_course_bisector(c.course1, c.course2))
NAV_BENCH(nav_flat_distance_bearing,
          nav_flat_distance_bearing(&out[0], c.lat1, c.lon1, c.lat3, c.lon3))
NAV_BENCH(nav_course_intersection, nav_course_intersection(c.lat1, c.lon1, c.course1, c.lat2,
                                                           c.lon2, c.course2, &out[0], &out[1]) +
                                       out[0])
NAV_BENCH(nav_order_by_distance, (nav_order_by_distance(c.lat1, c.lon1, c.lat2, c.lon2, c.lat3,
                                                        c.lon3, &out[0], &out[1], &out[2], &out[3]),
                                  out[0]))
NAV_BENCH(nav_course_circle_crossings,
          nav_course_circle_crossings(c.lat1, c.lon1, c.course1, c.lat3, c.lon3, c.radius1, &out[0],
                                      &out[1], &out[2], &out[3]))
NAV_BENCH(nav_circle_intersections,
          nav_circle_intersections(c.lat1, c.lon1, c.radius1, c.lat3, c.lon3, c.radius2, c.lat2,
                                   c.lon2, &out[0], &out[1], &out[2], &out[3]))
NAV_BENCH(nav_turn_radius, nav_turn_radius(c.speed, c.bank))
NAV_BENCH(nav_bank_for_radius, nav_bank_for_radius(c.speed, c.radius1 / 100))
NAV_BENCH(nav_abeam_point,
          (nav_abeam_point(c.lat1, c.lon1, c.course1, c.lat3, c.lon3, &out[0], &out[1]), out[0]))
NAV_BENCH(nav_abeam_point_on_leg,
          (nav_abeam_point_on_leg(c.lat1, c.lon1, c.lat2, c.lon2, c.lat3, c.lon3, &out[0], &out[1]),
           out[0]))
NAV_BENCH(nav_leg_meridian_crossing,
          nav_leg_meridian_crossing(c.lat1, c.lon1, c.lat3, c.lon3, (c.lon1 + c.lon3) / 2, &out[0]))
NAV_BENCH(nav_great_circle_parallel_crossings,
          nav_great_circle_parallel_crossings(c.lat1, c.lon1, c.lat2, c.lon2, c.lat3 / 2, &out[0],
                                              &out[1]))
NAV_BENCH(nav_leg_parallel_crossing,
          nav_leg_parallel_crossing(c.lat1, c.lon1, c.lat2, c.lon2, c.lat3 / 2, &out[0]))
NAV_BENCH(nav_equation_of_time, nav_equation_of_time(c.day))
NAV_BENCH(nav_sun_elevation, nav_sun_elevation(c.hours, c.day, c.lat1, c.lon1))

BENCHMARK(nav_distance_course_bench)
    ->ComputeStatistics("min", fastest)
    ->Name("nav_distance_course");
// The name must be "floor/" followed by the routine's name, because print_comparison builds the
// key that way.
BENCHMARK(floor_distance_course_bench)
    ->ComputeStatistics("min", fastest)
    ->Name("floor/nav_distance_course");
// This name and the one for Direct are repeated in the pairs of print_comparison, which also
// relies on the length of the "GeographicLib/" prefix.
BENCHMARK(geographiclib_inverse_bench)
    ->ComputeStatistics("min", fastest)
    ->Name("GeographicLib/Inverse");
BENCHMARK(nav_destination_bench)->ComputeStatistics("min", fastest)->Name("nav_destination");
BENCHMARK(floor_destination_bench)
    ->ComputeStatistics("min", fastest)
    ->Name("floor/nav_destination");
BENCHMARK(geographiclib_direct_bench)
    ->ComputeStatistics("min", fastest)
    ->Name("GeographicLib/Direct");

// Collects the nanoseconds per call of every benchmark (the fastest
// repetition when the runs are repeated) while the console shows the usual
// table.
class Collector : public benchmark::ConsoleReporter {
  public:
    // With repetitions only the "min" aggregate is kept, so single repetitions, means and medians
    // do not overwrite it. Without them no aggregate is expected, and the plain iteration run is
    // taken instead. Runs that ended in an error leave no entry.
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const bool repeated = run.repetitions > 1;
            if (run.error_occurred || (repeated && run.aggregate_name != "min") ||
                (!repeated && run.run_type != Run::RT_Iteration)) {
                continue;
            }
            // One iteration runs the whole table, so 51200 ns per iteration becomes 50 ns per
            // call. The adjusted time is in the benchmark's own unit, and microseconds are brought
            // to nanoseconds. The function name leaves out suffixes such as the repetition count,
            // so the lookups work with or without repetitions.
            ns_per_call[run.run_name.function_name] =
                run.GetAdjustedCPUTime() / kCases *
                (run.time_unit == benchmark::kMicrosecond ? 1e3 : 1.0);
        }
    }
    std::map<std::string, double> ns_per_call;
};

void print_comparison(const std::map<std::string, double>& ns) {
    // A benchmark that did not run, for example because of a filter on the command line, gives
    // NAN, which printf shows as nan instead of stopping the report.
    auto at = [&](const std::string& name) {
        const auto it = ns.find(name);
        return it == ns.end() ? NAN : it->second;
    };
    std::printf("\nComparison (CPU nanoseconds per call, fastest of the repetitions):\n\n");
    std::printf(
        "| routine | ns/call | floor ns/call | routine / floor | GeographicLib | ns/call "
        "| GeographicLib / routine |\n");
    std::printf("|---|---:|---:|---:|---|---:|---:|\n");
    bool met = true;
    const char* pairs[][2] = {{"nav_distance_course", "GeographicLib/Inverse"},
                              {"nav_destination", "GeographicLib/Direct"}};
    for (const auto& p : pairs) {
        const double routine = at(p[0]);
        const double floor = at(std::string("floor/") + p[0]);
        const double peer = at(p[1]);
        const double ratio = routine / floor;
        const double speedup = peer / routine;
        // With a routine at 50 ns, its floor at 40 and the peer at 300, the ratio is 1.25 and the
        // speedup 6, so the targets hold; at 60 ns the ratio of 1.5 misses. Comparisons with NAN
        // are false, so a missing figure also counts as not met.
        met = met && ratio <= 1.3 && speedup >= 5.0;
        // Skipping 14 characters drops "GeographicLib/" and leaves "Inverse" or "Direct".
        std::printf("| %s | %.1f | %.1f | %.2f | %s | %.1f | %.1f |\n", p[0], routine, floor, ratio,
                    std::string(p[1]).substr(14).c_str(), peer, speedup);
    }
    std::printf("\nTargets (routine / floor at most 1.3, GeographicLib / routine at least 5): %s\n",
                met ? "met" : "NOT MET");
    std::printf("\nEvery nav_ routine (ns/call):\n\n| routine | ns/call |\n|---|---:|\n");
    for (const auto& [name, value] : ns) {
        // True only when the name starts with "nav_", which leaves out the floor/ and
        // GeographicLib/ entries. The map is sorted, so the rows come in alphabetical order.
        if (name.rfind("nav_", 0) == 0) {
            std::printf("| %s | %.1f |\n", name.c_str(), value);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Takes the library's own flags out of argv, so whatever is left afterwards is unknown and
    // ends the program with status 1.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    benchmark::Shutdown();
    // The verdict on the targets is only printed: the exit status is 0 even when they are not met.
    print_comparison(collector.ns_per_call);
    return 0;
}
