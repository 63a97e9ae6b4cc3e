// The soak: one host session with all four gauges on the panel, run for a
// great many frames in refuel-and-dump cycles, each cycle checked as it
// ends. It answers what a short scenario cannot: whether a long flight
// loses fuel or requests, whether the module ever allocates, and whether
// deckhost's own memory stays flat. It keeps no per-frame history: a
// cycle's checks read the world as it is, and memory is sampled a fixed
// number of times.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "deckhost/session/panel_services.h"

namespace deckhost {

struct SoakOptions {
    uint64_t frames = 1'000'000;
    std::optional<std::filesystem::path> module_path;  // else the default
    EventDelivery delivery = EventDelivery::immediate;
};

// Resident memory of this process at one frame.
struct MemorySample {
    uint64_t frame;
    uint64_t resident_kib;
};

struct SoakReport {
    uint64_t frames_run = 0;
    uint64_t cycles_checked = 0;  // refuel-and-dump cycles run to their end
    double seconds = 0.0;         // the frames alone, not loading the module
    uint64_t module_allocations = 0;
    std::vector<MemorySample> memory;   // from the start to the end
    uint64_t memory_growth_kib = 0;     // after warm-up
    std::vector<std::string> failures;  // the first ones, with their cycle and frame
    uint64_t failure_count = 0;
    std::vector<std::string> host_errors;

    // Memory counts as flat when it grows by no more than this after the
    // warm-up, the first tenth of the run.
    static constexpr uint64_t FLAT_MEMORY_KIB = 256;

    // Under AddressSanitizer freed memory waits in the sanitizer's
    // quarantine, so resident memory grows whatever deckhost does: it is
    // shown but not judged.
#if defined(__SANITIZE_ADDRESS__)
    static constexpr bool MEMORY_JUDGED = false;
#else
    static constexpr bool MEMORY_JUDGED = true;
#endif

    bool memory_flat() const {
        return !MEMORY_JUDGED || memory_growth_kib <= FLAT_MEMORY_KIB;
    }
    // A soak that ran no cycle to its end checked nothing, and does not pass.
    bool passed() const {
        return cycles_checked > 0 && failure_count == 0 && host_errors.empty() &&
               module_allocations == 0 && memory_flat();
    }
    double frames_per_second() const {
        return seconds > 0.0 ? frames_run / seconds : 0.0;
    }
};

SoakReport run_soak(const SoakOptions& options);

void print_soak_report(const SoakReport& report, std::ostream& out);

}  // namespace deckhost
