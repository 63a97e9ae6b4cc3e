// Fuzz target: every routine of the navigation and conversion library,
// called through navcalc's table of them, so that a routine added to the
// table is fuzzed too. The input picks the routine and its arguments, from
// every bit pattern of a double (NaN, infinities, subnormals) to the usual
// angles and distances, and the word the host holds for a module variable.
// Beyond the sanitizers it checks what every caller relies on:
// - a count is 0, 1 or 2, and a count of 0 leaves the outputs untouched;
// - an argument that is not a number never gives a finite answer that a
//   caller would take for a real one, except where the answer does not
//   depend on that argument;
// - for positions within range, latitudes come back within -90 to 90,
//   longitudes within -180 to 180 and courses within 0 to 360.
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "module/host_services.h"
#include "navlib/navlib.h"
#include "tests/fuzz/fuzz_checks.h"
#include "tools/navcalc/routines.h"

namespace {

using navcalc::Kind;
using navcalc::Routine;
using navcalc::Value;

// An output the routine leaves alone keeps this NaN payload.
constexpr uint64_t kUntouchedBits = 0x7FF8F0220F022000ull;

bool untouched(double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits == kUntouchedBits;
}

uint32_t module_word;

void DECK_HOST_CALL lookup_var(MODULE_VAR* var) {
    var->var_value.u32 = module_word ^ static_cast<uint32_t>(var->id);
}

double any_double(FuzzedDataProvider& in) {
    static const double kSpecial[] = {std::numeric_limits<double>::quiet_NaN(),
                                      std::numeric_limits<double>::infinity(),
                                      -std::numeric_limits<double>::infinity(),
                                      0.0,
                                      -0.0,
                                      90,
                                      -90,
                                      180,
                                      -180,
                                      360,
                                      NAV_EPSILON,
                                      HALF_CIRCUMFERENCE_NM,
                                      HALF_CIRCUMFERENCE_NM / 2};
    switch (in.ConsumeIntegralInRange<int>(0, 3)) {
        case 0: {
            const uint64_t bits = in.ConsumeIntegral<uint64_t>();
            double v;
            std::memcpy(&v, &bits, sizeof v);
            return v;
        }
        case 1:
            return kSpecial[in.ConsumeIntegralInRange<size_t>(0, std::size(kSpecial) - 1)];
        case 2:
            return in.ConsumeFloatingPointInRange<double>(-400, 400);
        default:
            return in.ConsumeFloatingPointInRange<double>(-20000, 20000);
    }
}

// The call as navcalc would take it, for the report of a failed check.
std::string call_text(const Routine& r, const std::vector<Value>& args) {
    std::string text = r.name;
    char buffer[64];
    for (const Value& v : args) {
        if (v.kind == Kind::Double) {
            std::snprintf(buffer, sizeof buffer, " %.17g", v.d);
        } else if (v.kind == Kind::Int) {
            std::snprintf(buffer, sizeof buffer, " %ld", static_cast<long>(v.i));
        } else {
            std::snprintf(buffer, sizeof buffer, " %lu", static_cast<unsigned long>(v.u));
        }
        text += buffer;
    }
    return text;
}

bool names(const std::string& name, const char* part) {
    return name.find(part) != std::string::npos;
}

// Whether the routine's answer is independent of its NaN arguments, by
// its documented rules. `nan[k]` tells which arguments are NaN.
bool answer_ignores_nan(const Routine& r, const std::vector<Value>& a,
                        const std::vector<bool>& nan) {
    const auto only = [&](std::initializer_list<size_t> allowed) {
        for (size_t k = 0; k < nan.size(); ++k) {
            bool listed = false;
            for (size_t j : allowed) {
                listed = listed || j == k;
            }
            if (nan[k] && !listed) {
                return false;
            }
        }
        return true;
    };
    if (r.name == "nav_order_by_distance") {
        return true;  // the outputs are the two points as given, in some order
    }
    if (r.name == "nav_circle_intersections") {
        return only({6, 7});  // the reference only orders the two points
    }
    if (r.name == "nav_destination") {
        return only({2}) && a[3].d == 0.0;  // no distance, no course needed
    }
    if (r.name == "nav_bank_for_radius") {
        return only({0}) && (a[1].d == 0.0 || std::fabs(a[1].d) >= HALF_CIRCUMFERENCE_NM);
    }
    if (r.name == "nav_course_intersection" && only({2, 5})) {
        // Coincident or antipodal fixes give fix 1, whatever the courses.
        const double d = nav_distance(a[3].d, a[4].d, a[0].d, a[1].d);
        return d < 1e-9 || d > HALF_CIRCUMFERENCE_NM - 1.0;
    }
    if (r.name == "nav_course_circle_crossings" && only({2})) {
        // A circle of no size round the start is the start itself.
        return a[5].d == 0.0 && nav_distance(a[3].d, a[4].d, a[0].d, a[1].d) < NAV_EPSILON;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static PANELS panels = [] {
        PANELS t = {};
        t.lookup_var = &lookup_var;
        return t;
    }();
    ImportTable.panels = &panels;

    FuzzedDataProvider in(data, size);
    const std::vector<Routine>& table = navcalc::routines();
    const Routine& r = table[in.ConsumeIntegralInRange<size_t>(0, table.size() - 1)];
    module_word = in.ConsumeIntegral<uint32_t>();
    std::vector<Value> args;
    std::vector<bool> nan;
    bool any_nan = false;
    bool in_range = true;
    for (const navcalc::Param& p : r.params) {
        switch (p.kind) {
            case Kind::Double: {
                // A NaN argument is given as the plain quiet NaN: a NaN passed
                // through keeps its payload, and the payload of the outputs'
                // "untouched" mark would pass for an output never written.
                double v = any_double(in);
                if (std::isnan(v)) {
                    v = std::numeric_limits<double>::quiet_NaN();
                }
                args.push_back(Value::of_double(v));
                nan.push_back(std::isnan(v));
                any_nan = any_nan || std::isnan(v);
                const double limit = names(p.name, "lat") || p.name == "parallel"   ? 90.0
                                     : names(p.name, "lon") || p.name == "meridian" ? 180.0
                                                                                    : 1e6;
                in_range = in_range && std::fabs(v) <= limit;
                break;
            }
            case Kind::Int:
                args.push_back(Value::of_int(in.ConsumeIntegral<int32_t>()));
                nan.push_back(false);
                break;
            case Kind::Unsigned:
                args.push_back(Value::of_unsigned(in.ConsumeIntegral<uint32_t>()));
                nan.push_back(false);
                break;
        }
    }

    double outputs[4];
    for (double& o : outputs) {
        std::memcpy(&o, &kUntouchedBits, sizeof o);
    }
    const Value result = r.call(args, outputs);
    const size_t n = r.outputs.size();
    // The call and its answer, written out only for a failed check.
    const auto call = [&] {
        std::string text = call_text(r, args) + " ->";
        char buffer[64];
        if (r.result) {
            std::snprintf(buffer, sizeof buffer, " result %.17g",
                          result.kind == Kind::Double ? result.d
                          : result.kind == Kind::Int  ? static_cast<double>(result.i)
                                                      : static_cast<double>(result.u));
            text += buffer;
        }
        for (size_t k = 0; k < n; ++k) {
            std::snprintf(buffer, sizeof buffer, " %s %.17g", r.outputs[k].c_str(), outputs[k]);
            text += buffer;
        }
        return text;
    };

    const bool counts = r.result == Kind::Int && n > 0;
    if (counts) {
        fuzzcheck::require_lazily(result.i >= 0 && result.i <= 2, "a count is 0, 1 or 2", call);
        for (size_t k = 0; result.i == 0 && k < n; ++k) {
            fuzzcheck::require_lazily(untouched(outputs[k]),
                                      "a count of 0 leaves the outputs alone", call);
        }
    }

    if (any_nan && r.name.rfind("nav_", 0) == 0) {
        bool finite = !(counts && result.i == 0);
        if (r.result == Kind::Double) {
            finite = finite && std::isfinite(result.d);
        }
        for (size_t k = 0; k < n; ++k) {
            finite = finite && (untouched(outputs[k]) || std::isfinite(outputs[k]));
        }
        fuzzcheck::require_lazily(!finite || answer_ignores_nan(r, args, nan),
                                  "an argument that is not a number gives no finite answer", call);
    }

    if (in_range && !any_nan) {
        for (size_t k = 0; k < n; ++k) {
            const std::string& name = r.outputs[k];
            const double v = outputs[k];
            if (untouched(v)) {
                continue;
            }
            if (names(name, "lat")) {
                fuzzcheck::require_lazily(std::fabs(v) <= 90.0, "a latitude within -90 to 90",
                                          call);
            } else if (names(name, "lon")) {
                fuzzcheck::require_lazily(std::fabs(v) <= 180.0, "a longitude within -180 to 180",
                                          call);
            } else if (names(name, "course") || names(name, "bearing")) {
                fuzzcheck::require_lazily(v >= 0.0 && v <= 360.0, "a course within 0 to 360", call);
            }
        }
    }
    return 0;
}
