// navcalc's table of the navigation and conversion library: one entry per
// routine, with the parameter and output names the library uses.
#include "tools/navcalc/routines.h"

#include "navlib/navlib.h"

namespace navcalc {

namespace {

// Builds a fixed table that lets a library routine be picked by name at run time and called with
// parsed values. Each entry pairs a description (parameter names and kinds, result kind, output
// names) with a lambda that unpacks the values, calls the library and wraps what comes back. The
// table is built on the first call of routines() and shared read-only from then on; find_routine()
// searches that same table. The description and the lambda must agree, since nothing here compares
// them: a lambda reads the member its parameter's Kind implies and indexes its arguments and
// output slots unchecked.
constexpr Kind D = Kind::Double;
constexpr Kind I = Kind::Int;
constexpr Kind U = Kind::Unsigned;

// Wraps a double result. An entry whose lambda uses this must declare D as its result kind, so
// that the tag in the Value and the table agree.
Value dbl(double v) {
    return Value::of_double(v);
}
// The same for signed results, paired with I. Only the member i carries the number; d and u stay
// zero.
Value num(int32_t v) {
    return Value::of_int(v);
}
// The same for unsigned results, paired with U. Values with the top bit set stay positive:
// 0x80000000 is kept as 2147483648, where num() would turn it negative.
Value uns(uint32_t v) {
    return Value::of_unsigned(v);
}

// Parameters that are all doubles.
std::vector<Param> doubles(std::initializer_list<const char*> names) {
    // The order of the names becomes the order of the arguments: for {"speed", "bank"}, speed is
    // a[0] and bank is a[1] in the lambda.
    std::vector<Param> params;
    for (const char* name : names) {
        params.push_back({name, D});
    }
    return params;
}

// Each entry follows the field order of Routine: name, parameters, result kind or nullopt, output
// names, call. Adding a routine means adding one entry here; the lookup needs no change.
std::vector<Routine> build() {
    using A = const std::vector<Value>&;
    // Output names shared by several entries. Their order fixes the slots: o[0] and o[1] are the
    // near point, o[2] and o[3] the far one. Each entry gets its own copy, so these locals may go
    // when build() returns.
    const std::vector<std::string> near_far = {"near_lat", "near_lon", "far_lat", "far_lon"};
    const std::vector<std::string> first_second = {"first_lat", "first_lon", "second_lat",
                                                   "second_lon"};
    return {
        {"conv_round_decimals",
         {{"value", D}, {"decimals", I}},
         D,
         {},
         [](A a, double*) { return dbl(conv_round_decimals(a[0].d, a[1].i)); }},
        {"conv_clock_to_seconds",
         {{"clock", I}},
         I,
         {},
         [](A a, double*) { return num(conv_clock_to_seconds(a[0].i)); }},
        {"conv_seconds_to_clock",
         {{"seconds", I}},
         I,
         {},
         [](A a, double*) { return num(conv_seconds_to_clock(a[0].i)); }},
        {"conv_rebase_digits",
         {{"value", U}, {"from_base", U}, {"to_base", I}},
         U,
         {},
         [](A a, double*) { return uns(conv_rebase_digits(a[0].u, a[1].u, a[2].i)); }},
        {"conv_frequency_to_bcd",
         {{"mhz", I}, {"hundredths", I}},
         U,
         {},
         [](A a, double*) { return uns(conv_frequency_to_bcd(a[0].i, a[1].i)); }},
        {"conv_bcd_to_int",
         {{"bcd", I}},
         I,
         {},
         [](A a, double*) { return num(conv_bcd_to_int(a[0].i)); }},
        {"conv_int_to_bcd",
         {{"value", I}},
         I,
         {},
         [](A a, double*) { return num(conv_int_to_bcd(a[0].i)); }},
        {"conv_level_schedule",
         {{"value", I}, {"level", I}},
         I,
         {},
         [](A a, double*) { return num(conv_level_schedule(a[0].i, a[1].i)); }},

        {"nav_angle_difference",
         doubles({"a", "b"}),
         D,
         {},
         [](A a, double*) { return dbl(nav_angle_difference(a[0].d, a[1].d)); }},
        {"nav_relative_angle",
         doubles({"a", "b"}),
         D,
         {},
         [](A a, double*) { return dbl(nav_relative_angle(a[0].d, a[1].d)); }},
        {"nav_course_bisector",
         doubles({"course_a", "course_b"}),
         D,
         {},
         [](A a, double*) { return dbl(nav_course_bisector(a[0].d, a[1].d)); }},
        {"nav_flat_distance_bearing",
         doubles({"from_lat", "from_lon", "to_lat", "to_lon"}),
         D,
         {"bearing_out"},
         [](A a, double* o) {
             // The library takes the output pointer first here, yet a[] still starts at the first
             // input, from_lat.
             return dbl(nav_flat_distance_bearing(&o[0], a[0].d, a[1].d, a[2].d, a[3].d));
         }},
        {"nav_distance_course",
         doubles({"to_lat", "to_lon", "from_lat", "from_lon"}),
         D,
         {"course_out"},
         [](A a, double* o) {
             // The destination comes before the origin, the reverse of nav_flat_distance_bearing,
             // so arguments cannot be carried over from one to the other unchanged.
             return dbl(nav_distance_course(&o[0], a[0].d, a[1].d, a[2].d, a[3].d));
         }},
        {"nav_destination",
         doubles({"lat", "lon", "course", "distance"}),
         std::nullopt,
         {"dest_lat", "dest_lon"},
         [](A a, double* o) {
             nav_destination(a[0].d, a[1].d, a[2].d, a[3].d, &o[0], &o[1]);
             // A placeholder for a routine without a result. It is tagged Double with value 0.0,
             // so only the nullopt in the entry tells it from a real zero.
             return Value{};
         }},

        {"nav_course_intersection",
         doubles({"lat1", "lon1", "course1", "lat2", "lon2", "course2"}),
         I,
         {"out_lat", "out_lon"},
         [](A a, double* o) {
             // The integer result and the two output slots are separate: the result goes back in
             // the Value, the point through o.
             return num(nav_course_intersection(a[0].d, a[1].d, a[2].d, a[3].d, a[4].d, a[5].d,
                                                &o[0], &o[1]));
         }},
        {"nav_order_by_distance", doubles({"lat1", "lon1", "lat2", "lon2", "ref_lat", "ref_lon"}),
         std::nullopt, near_far,
         [](A a, double* o) {
             // Needs room for four doubles in o, one for each name in near_far.
             nav_order_by_distance(a[0].d, a[1].d, a[2].d, a[3].d, a[4].d, a[5].d, &o[0], &o[1],
                                   &o[2], &o[3]);
             return Value{};
         }},
        {"nav_course_circle_crossings",
         doubles({"lat", "lon", "course", "centre_lat", "centre_lon", "radius"}), I, first_second,
         [](A a, double* o) {
             return num(nav_course_circle_crossings(a[0].d, a[1].d, a[2].d, a[3].d, a[4].d, a[5].d,
                                                    &o[0], &o[1], &o[2], &o[3]));
         }},
        {"nav_circle_intersections",
         doubles({"lat1", "lon1", "radius1", "lat2", "lon2", "radius2", "ref_lat", "ref_lon"}), I,
         near_far,
         [](A a, double* o) {
             // Each radius follows its own centre, so the radii are a[2] and a[5]; the reference
             // point comes last, in a[6] and a[7].
             return num(nav_circle_intersections(a[0].d, a[1].d, a[2].d, a[3].d, a[4].d, a[5].d,
                                                 a[6].d, a[7].d, &o[0], &o[1], &o[2], &o[3]));
         }},

        {"nav_turn_radius",
         doubles({"speed", "bank"}),
         D,
         {},
         [](A a, double*) { return dbl(nav_turn_radius(a[0].d, a[1].d)); }},
        {"nav_bank_for_radius",
         doubles({"speed", "radius"}),
         D,
         {},
         [](A a, double*) { return dbl(nav_bank_for_radius(a[0].d, a[1].d)); }},

        {"nav_abeam_point",
         doubles({"ref_lat", "ref_lon", "course", "p_lat", "p_lon"}),
         std::nullopt,
         {"abeam_lat", "abeam_lon"},
         [](A a, double* o) {
             nav_abeam_point(a[0].d, a[1].d, a[2].d, a[3].d, a[4].d, &o[0], &o[1]);
             return Value{};
         }},
        {"nav_abeam_point_on_leg",
         doubles({"lat1", "lon1", "lat2", "lon2", "p_lat", "p_lon"}),
         std::nullopt,
         {"abeam_lat", "abeam_lon"},
         [](A a, double* o) {
             // The leg is given by two end points instead of a point and a course, which moves the
             // point p to a[4] and a[5], one place later than in nav_abeam_point.
             nav_abeam_point_on_leg(a[0].d, a[1].d, a[2].d, a[3].d, a[4].d, a[5].d, &o[0], &o[1]);
             return Value{};
         }},

        {"nav_leg_meridian_crossing",
         doubles({"lat1", "lon1", "lat2", "lon2", "meridian"}),
         I,
         {"lat_out"},
         [](A a, double* o) {
             return num(nav_leg_meridian_crossing(a[0].d, a[1].d, a[2].d, a[3].d, a[4].d, &o[0]));
         }},
        {"nav_great_circle_parallel_crossings",
         doubles({"lat1", "lon1", "lat2", "lon2", "parallel"}),
         I,
         {"first_lon", "second_lon"},
         [](A a, double* o) {
             // Both slots are longitudes, unlike first_second, where the slots alternate between
             // latitude and longitude.
             return num(nav_great_circle_parallel_crossings(a[0].d, a[1].d, a[2].d, a[3].d, a[4].d,
                                                            &o[0], &o[1]));
         }},
        {"nav_leg_parallel_crossing",
         doubles({"lat1", "lon1", "lat2", "lon2", "parallel"}),
         I,
         {"lon_out"},
         [](A a, double* o) {
             // Takes the same five arguments as the great circle entry above but fills a single
             // slot.
             return num(nav_leg_parallel_crossing(a[0].d, a[1].d, a[2].d, a[3].d, a[4].d, &o[0]));
         }},

        {"nav_equation_of_time",
         doubles({"day"}),
         D,
         {},
         [](A a, double*) { return dbl(nav_equation_of_time(a[0].d)); }},
        {"nav_sun_elevation",
         doubles({"hours", "day", "lat", "lon"}),
         D,
         {},
         [](A a, double*) { return dbl(nav_sun_elevation(a[0].d, a[1].d, a[2].d, a[3].d)); }},

        {"radio_com_mhz",
         {{"var_id", I}},
         D,
         {},
         [](A a, double*) { return dbl(radio_com_mhz(a[0].i)); }},
        {"radio_com_hundredths",
         {{"var_id", I}},
         D,
         {},
         [](A a, double*) { return dbl(radio_com_hundredths(a[0].i)); }},
        {"radio_nav_mhz",
         {{"var_id", I}},
         D,
         {},
         [](A a, double*) { return dbl(radio_nav_mhz(a[0].i)); }},
        {"radio_nav_hundredths",
         {{"var_id", I}},
         D,
         {},
         [](A a, double*) { return dbl(radio_nav_hundredths(a[0].i)); }},
        {"radio_adf_khz", {}, D, {}, [](A, double*) { return dbl(radio_adf_khz()); }},
        {"radio_adf_tenths", {}, D, {}, [](A, double*) { return dbl(radio_adf_tenths()); }},
        {"radio_bcd4_decimal",
         {{"var_id", I}},
         D,
         {},
         [](A a, double*) { return dbl(radio_bcd4_decimal(a[0].i)); }},
    };
}

}  // namespace

const std::vector<Routine>& routines() {
    // Initialised once, on the first call, even if several threads arrive together. Being const
    // and static, the table never reallocates, so references and pointers into it stay valid until
    // the program's static objects are destroyed.
    static const std::vector<Routine> table = build();
    return table;
}

// Scans the table in order for an exact, case-sensitive match. The caller must check for nullptr,
// which an unknown name yields, and must not delete the result, as the table owns it.
const Routine* find_routine(const std::string& name) {
    // Iterating by reference matters: a copy would make the returned address dangle.
    for (const Routine& r : routines()) {
        if (r.name == name) {
            return &r;
        }
    }
    return nullptr;
}

}  // namespace navcalc
