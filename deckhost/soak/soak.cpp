// The soak's cycles and their checks. See soak.h.
//
// One cycle, with levels that change from cycle to cycle:
//   refuel: the cockpit raises all five tank requests at once; after the
//           frame every tank holds the level asked for and every request
//           is lowered;
//   dump:   the pilot lifts the guard and sets the dump switch; frame by
//           frame the external, tip and auxiliary pairs are emptied until
//           the gauge turns the switch off itself; then those six tanks
//           are empty and the main and centre tanks hold their fuel.
// All along the launch bar is engaged and the catapult pulls, so the
// attitude and acceleration gauges write every frame too; each cycle's end
// checks what they wrote.
#include "deckhost/soak/soak.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iterator>
#include <string>

#include "deckhost/platform/resident_memory.h"
#include "deckhost/session/session.h"
#include "events/event_ids.h"
#include "offset_client/server_offsets.h"

namespace deckhost {

namespace {

constexpr size_t FAILURES_KEPT = 10;
constexpr uint64_t MEMORY_SAMPLES = 20;
constexpr int32_t DUMP_STEP = TANK_FULL_SCALE / 270;
// The ramp's last angle, -3.8 degrees, as the attitude offset holds it.
constexpr int32_t RAMP_END_VALUE = -45335765;

struct TankKind {
    const char* name;
    uint32_t offsets[2];
    int count;
    bool dumped;
};

const TankKind kKinds[] = {
    {"MAIN", {OFFSET_TANK_MAIN_1, OFFSET_TANK_MAIN_2}, 2, false},
    {"CENTRE", {OFFSET_TANK_CENTRE, 0}, 1, false},
    {"AUX", {OFFSET_TANK_AUX_1, OFFSET_TANK_AUX_2}, 2, true},
    {"TIP", {OFFSET_TANK_TIP_1, OFFSET_TANK_TIP_2}, 2, true},
    {"EXT", {OFFSET_TANK_EXT_1, OFFSET_TANK_EXT_2}, 2, true},
};

int32_t level_for_percent(int32_t percent) {
    return static_cast<int32_t>(int64_t{percent} * TANK_FULL_SCALE / 100);
}

class Soak {
  public:
    Soak(const SoakOptions& options, SoakReport& report)
        : options_(options), report_(report), session_(session_options(options)) {}

    void run();

  private:
    static SessionOptions session_options(const SoakOptions& options) {
        SessionOptions session;
        if (options.module_path) {
            session.module_path = *options.module_path;
        }
        session.delivery = options.delivery;
        return session;
    }

    // One frame, unless the run has had all its frames; false then.
    bool frame();
    void refuel(uint64_t cycle);
    void dump(uint64_t cycle);
    void check_cycle_end(uint64_t cycle);
    void fail(uint64_t cycle, const std::string& what);
    int32_t tank(uint32_t offset) const { return session_.server().space().s32(offset); }
    double local(const char* name) const { return session_.cockpit().local(name); }

    const SoakOptions& options_;
    SoakReport& report_;
    Session session_;
    uint64_t next_sample_ = 0;
    int32_t levels_[5] = {};  // the levels asked for in this cycle, per kind
    double acceleration_ = 0.0;
    bool out_of_frames_ = false;
};

bool Soak::frame() {
    if (session_.frame() >= options_.frames) {
        out_of_frames_ = true;
        return false;
    }
    session_.run_frame();
    if (session_.frame() >= next_sample_) {
        report_.memory.push_back({session_.frame(), resident_memory_kib()});
        next_sample_ += options_.frames / MEMORY_SAMPLES;
    }
    return true;
}

void Soak::fail(uint64_t cycle, const std::string& what) {
    if (report_.failures.size() < FAILURES_KEPT) {
        report_.failures.push_back("cycle " + std::to_string(cycle) + ", frame " +
                                   std::to_string(session_.frame()) + ": " + what);
    }
    ++report_.failure_count;
}

void Soak::refuel(uint64_t cycle) {
    Cockpit& cockpit = session_.cockpit();
    for (size_t k = 0; k < std::size(kKinds); ++k) {
        // Every level from 1 to 100 % comes round; the kinds differ.
        const int32_t percent = static_cast<int32_t>(1 + (cycle * 37 + k * 11) % 100);
        levels_[k] = level_for_percent(percent);
        const std::string kind = kKinds[k].name;
        cockpit.set_local(kind + "_Tank_Level_Req", percent);
        cockpit.set_local(kind + "_FuelSettingIsOn", 1);
    }
    acceleration_ = static_cast<double>(cycle % 97) + 0.5;
    cockpit.set_local("AccelerationRequired", acceleration_);
    if (!frame()) {
        return;
    }
    for (size_t k = 0; k < std::size(kKinds); ++k) {
        const TankKind& kind = kKinds[k];
        if (local((std::string(kind.name) + "_FuelSettingIsOn").c_str()) != 0.0) {
            fail(cycle, std::string(kind.name) + " request still raised after its frame");
        }
        for (int t = 0; t < kind.count; ++t) {
            if (tank(kind.offsets[t]) != levels_[k]) {
                fail(cycle, std::string(kind.name) + " tank " + std::to_string(t + 1) + " holds " +
                                std::to_string(tank(kind.offsets[t])) + ", asked for " +
                                std::to_string(levels_[k]));
            }
        }
    }
}

void Soak::dump(uint64_t cycle) {
    session_.services().send_event(EVENT_DUMP_SWITCH, 1, EventSender::scenario);
    if (local("switch_VideVite") != 1.0) {
        fail(cycle, "the dump switch did not go on");
        return;
    }
    // The fullest pair empties in level / step + 1 frames; the three pairs
    // one after the other, and one frame more to find them all empty.
    int64_t frames_left = 1;
    for (size_t k = 0; k < std::size(kKinds); ++k) {
        if (kKinds[k].dumped) {
            frames_left += levels_[k] / DUMP_STEP + 2;
        }
    }
    while (local("switch_VideVite") != 0.0) {
        if (frames_left-- == 0) {
            fail(cycle, "the dump did not switch itself off");
            return;
        }
        if (!frame()) {
            return;
        }
    }
    check_cycle_end(cycle);
}

void Soak::check_cycle_end(uint64_t cycle) {
    for (size_t k = 0; k < std::size(kKinds); ++k) {
        const TankKind& kind = kKinds[k];
        for (int t = 0; t < kind.count; ++t) {
            const int32_t expected = kind.dumped ? 0 : levels_[k];
            if (tank(kind.offsets[t]) != expected) {
                fail(cycle, std::string(kind.name) + " tank " + std::to_string(t + 1) + " holds " +
                                std::to_string(tank(kind.offsets[t])) + " after the dump, not " +
                                std::to_string(expected));
            }
        }
    }
    const OffsetSpace& space = session_.server().space();
    if (space.f64(OFFSET_ACCELERATION) != acceleration_ || local("Test1") != acceleration_) {
        fail(cycle, "the catapult's acceleration was not written every frame");
    }
    if (space.s32(OFFSET_ATTITUDE) != RAMP_END_VALUE) {
        fail(cycle, "the launch-bar attitude is not held at the ramp's end");
    }
    ++report_.cycles_checked;
}

void Soak::run() {
    for (const char* gauge :
         {"SurGonflage", "VideVite", "AccelerationControl", "ReglageCarburant"}) {
        session_.place(gauge);
    }
    Cockpit& cockpit = session_.cockpit();
    cockpit.set_local("CacheSwitch_VideVite", 0);  // the guard lifted for the whole run
    cockpit.set_local("Acceleration_Is_On", 1);
    session_.aircraft().set("LAUNCHBAR SWITCH", 0, 1, "bool");
    report_.memory.push_back({0, resident_memory_kib()});
    next_sample_ = options_.frames / MEMORY_SAMPLES;

    const auto start = std::chrono::steady_clock::now();
    for (uint64_t cycle = 1; !out_of_frames_; ++cycle) {
        // The event log would grow by every event of a long run; a cycle
        // checks the world, not the log.
        session_.services().clear_event_log();
        refuel(cycle);
        if (!out_of_frames_) {
            dump(cycle);
        }
    }
    report_.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    report_.frames_run = session_.frame();
    report_.memory.push_back({session_.frame(), resident_memory_kib()});

    session_.end();
    report_.module_allocations = session_.module_allocations();
    for (const HostError& error : session_.services().errors()) {
        report_.host_errors.push_back("frame " + std::to_string(error.frame) + ": " + error.what);
    }
    // Flat after warm-up: nothing above the first sample past a tenth of
    // the run.
    const MemorySample* warm = nullptr;
    for (const MemorySample& sample : report_.memory) {
        if (warm == nullptr && sample.frame >= report_.frames_run / 10) {
            warm = &sample;
        }
        if (warm != nullptr && sample.resident_kib > warm->resident_kib) {
            report_.memory_growth_kib =
                std::max(report_.memory_growth_kib, sample.resident_kib - warm->resident_kib);
        }
    }
}

}  // namespace

SoakReport run_soak(const SoakOptions& options) {
    SoakReport report;
    Soak(options, report).run();
    return report;
}

void print_soak_report(const SoakReport& report, std::ostream& out) {
    char line[200];
    std::snprintf(line, sizeof line, "%llu, %llu refuel-and-dump cycles checked",
                  static_cast<unsigned long long>(report.frames_run),
                  static_cast<unsigned long long>(report.cycles_checked));
    out << "frames      " << line << "\n";
    std::snprintf(line, sizeof line, "%.0f four-gauge frames/s (%.2f s)",
                  report.frames_per_second(), report.seconds);
    out << "speed       " << line << "\n";
    out << "heap allocations by the module: " << report.module_allocations << "\n";
    out << "memory      resident KiB by frame:";
    for (size_t i = 0; i < report.memory.size(); ++i) {
        out << (i % 6 == 0 ? "\n           " : "") << " " << report.memory[i].frame << ":"
            << report.memory[i].resident_kib;
    }
    out << "\n";
    out << "memory      " << report.memory_growth_kib << " KiB of growth after warm-up (";
    if (!SoakReport::MEMORY_JUDGED) {
        out << "not judged: the address sanitizer keeps freed memory)\n";
    } else {
        out << (report.memory_flat() ? "flat" : "NOT flat") << ", at most "
            << SoakReport::FLAT_MEMORY_KIB << " KiB allowed)\n";
    }
    for (const std::string& error : report.host_errors) {
        out << "ERROR " << error << "\n";
    }
    for (const std::string& failure : report.failures) {
        out << "FAILED " << failure << "\n";
    }
    if (report.failure_count > report.failures.size()) {
        out << "FAILED ... " << report.failure_count - report.failures.size() << " more\n";
    }
    if (report.module_allocations != 0) {
        out << "FAILED the module allocated on the heap\n";
    }
    if (report.cycles_checked == 0) {
        out << "FAILED no refuel-and-dump cycle ran to its end in " << report.frames_run
            << " frames, so nothing was checked: a cycle takes about 400 frames\n";
    }
    out << (report.passed() ? "PASS" : "FAIL") << "\n";
}

}  // namespace deckhost
