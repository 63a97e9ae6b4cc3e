// Host sessions with the module loaded: the host's order of calls when a
// gauge is placed, run and removed; the module's shutdown; a fresh copy of
// the module per session, which leaves nothing on disk; no heap allocation
// by module code; the same outcome in both event-delivery modes; a failure
// inside an exchange reported; and a heap that stays flat over a long run.
#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "deckhost/platform/allocation_count.h"
#include "deckhost/platform/process.h"
#include "deckhost/session/module_library.h"
#include "deckhost/session/session.h"
#include "resources/version.h"

namespace {

using namespace deckhost;

SessionOptions options(EventDelivery delivery = EventDelivery::immediate) {
    SessionOptions o;
    o.module_path = DECK_MODULE_PATH;
    o.delivery = delivery;
    return o;
}

std::vector<std::string> services_called(const Session& session, uint64_t from = 0) {
    std::vector<std::string> names;
    for (const ElementCall& call : session.services().element_calls_since(from)) {
        names.emplace_back(element_service_name(call.service));
    }
    return names;
}

TEST(Session, PlacingAGaugeFollowsTheHostsOrder) {
    Session session(options());
    ASSERT_EQ(session.services().handlers().size(), 1u);  // module_init registered its handler

    session.place("VideVite");
    EXPECT_EQ(services_called(session),
              (std::vector<std::string>{"element_list_query", "element_list_install",
                                        "element_list_initialize"}));
    const ElementCall install = session.services().element_calls_since(1).at(0);
    EXPECT_EQ(install.argument, reinterpret_cast<uintptr_t>(session.module().handle()));
    // Service 14 opened the offset connection: the handshake exchange.
    EXPECT_EQ(session.server().totals().exchanges, 1u);
    EXPECT_EQ(session.server().announced_word(), 1200);
    EXPECT_TRUE(session.services().errors().empty());
}

TEST(Session, EachFrameRunsTheElementUpdatesOfEveryGaugeInPlacementOrder) {
    Session session(options());
    session.place("AccelerationControl");
    session.place("SurGonflage");
    const uint64_t before = session.services().element_call_count();
    session.run_frame();
    EXPECT_EQ(session.frame(), 1u);
    EXPECT_EQ(services_called(session, before),
              (std::vector<std::string>{"element_list_update", "element_list_generate",
                                        "element_list_plot", "element_list_update",
                                        "element_list_generate", "element_list_plot"}));
    const std::vector<ElementCall> calls = session.services().element_calls_since(before);
    ASSERT_EQ(calls.size(), 6u);
    EXPECT_EQ(calls[1].argument, Session::GENERATE_PHASE);
    // The two gauges hand over different elements.
    EXPECT_NE(calls[0].element, calls[3].element);
    EXPECT_EQ(session.placed_gauges(),
              (std::vector<std::string>{"AccelerationControl", "SurGonflage"}));
}

TEST(Session, RemovingAndEnding) {
    Session session(options());
    session.place("ReglageCarburant");
    session.place("VideVite");
    session.run_frame();
    const uint64_t before = session.services().element_call_count();
    session.remove("ReglageCarburant");
    EXPECT_EQ(services_called(session, before), (std::vector<std::string>{"element_list_kill"}));
    EXPECT_FALSE(session.has_gauge("ReglageCarburant"));
    EXPECT_THROW(session.remove("ReglageCarburant"), std::invalid_argument);
    EXPECT_THROW(session.place("NoSuchGauge"), std::invalid_argument);

    session.end();
    EXPECT_TRUE(session.ended());
    EXPECT_TRUE(session.placed_gauges().empty());
    EXPECT_TRUE(session.services().handlers().empty());  // module_deinit removed it
    EXPECT_THROW(session.run_frame(), std::logic_error);
    EXPECT_TRUE(session.services().errors().empty());
}

// A gauge that leaves and comes back is one placement; two copies at once
// are two, told "×2" and warned of, since each copy runs every frame.
TEST(Session, GaugesPlacedAreCountedByTheCopiesPlacedAtOnce) {
    Session session(options());
    session.place("SurGonflage");
    session.place("VideVite");
    session.remove("VideVite");
    session.place("VideVite");
    EXPECT_EQ(placement_text(session.gauges_ever_placed()), "SurGonflage, VideVite");
    EXPECT_TRUE(placement_warnings(session.gauges_ever_placed()).empty());

    session.place("SurGonflage");
    session.remove("SurGonflage");
    session.place("SurGonflage");
    EXPECT_EQ(placement_text(session.gauges_ever_placed()), "SurGonflage ×2, VideVite");
    EXPECT_EQ(placement_warnings(session.gauges_ever_placed()),
              (std::vector<std::string>{
                  "SurGonflage was placed 2 times at once: each copy runs every frame"}));
    EXPECT_EQ(placement_text({}), "none");
}

// The fuel-dump switch turned on in one session is off in the next: each
// session has its own copy of the module, its state zero at load.
TEST(Session, EverySessionLoadsAFreshModule) {
    {
        Session session(options());
        session.services().send_event(0x11100, 0, EventSender::scenario);
        EXPECT_EQ(session.cockpit().local("switch_VideVite"), 1.0);
    }
    Session session(options());
    session.server().space().set_s32(0x1254, 0x800000);
    session.place("VideVite");
    session.run_frame();
    EXPECT_EQ(session.server().space().s32(0x1254), 0x800000);
}

// A sortie that touches every gauge and every handled event: the module's
// own code must not touch the heap, and the outcome is the same whichever
// way events are delivered.
struct Outcome {
    std::vector<double> values;
    uint64_t allocations;
};

Outcome fly(EventDelivery delivery) {
    Session session(options(delivery));
    Cockpit& cockpit = session.cockpit();
    session.server().space().set_s32(0x1254, 100000);
    session.aircraft().set("SPOILERS LEFT POSITION", 0, 60, "percent");
    session.aircraft().set("GEAR LEFT POSITION", 0, 100, "percent");
    session.aircraft().set("LAUNCHBAR SWITCH", 0, 1, "bool");
    cockpit.set_local("Acceleration_Is_On", 1);
    cockpit.set_local("AccelerationRequired", 32.2);
    cockpit.set_local("Config_Moteur", 1);
    cockpit.set_local("Total_Target", 5);
    cockpit.set_local("MAIN_FuelSettingIsOn", 1);
    cockpit.set_local("MAIN_Tank_Level_Req", 50);
    for (const char* gauge :
         {"SurGonflage", "VideVite", "AccelerationControl", "ReglageCarburant"}) {
        session.place(gauge);
    }
    for (uint32_t event :
         {0x10022u, 0x10035u, 0x10211u, 0x10356u, 0x10485u, 0x10486u, 0x1049Fu, 0x11100u}) {
        session.services().send_event(event, 0, EventSender::scenario);
        session.run_frame();
    }
    session.end();
    EXPECT_TRUE(session.services().errors().empty());
    return {{cockpit.local("SpoilersOFF_Button"), cockpit.local("Spoiler_Is_Off"),
             cockpit.local("Target_Id_VC"), cockpit.local("Config_Validation"),
             cockpit.local("switch_VideVite"), cockpit.local("Test1"),
             static_cast<double>(session.server().space().s32(0x0B7C)),
             static_cast<double>(session.server().space().s32(0x1254)), session.aircraft().speed(),
             session.aircraft().attitude()},
            session.module_allocations()};
}

TEST(Session, TheModuleAllocatesNothingAndDeliveryModeChangesNothing) {
    const Outcome immediate = fly(EventDelivery::immediate);
    const Outcome deferred = fly(EventDelivery::deferred);
    EXPECT_EQ(immediate.allocations, 0u);
    EXPECT_EQ(deferred.allocations, 0u);
    EXPECT_EQ(immediate.values, deferred.values);
}

// An exception raised while the offset server handled an exchange cannot
// cross the module's frames: the exchange fails, and the session reports
// the exception as a host error of its frame.
TEST(Session, AFailureInsideAnExchangeIsAHostError) {
    Session session(options());
    session.cockpit().set_local("Acceleration_Is_On", 1);
    session.cockpit().set_local("AccelerationRequired", 32.2);
    session.place("AccelerationControl");
    session.server().set_write_observer(
        [](uint32_t, uint32_t) { throw std::runtime_error("observer failed"); });
    session.run_frame();
    const std::vector<HostError>& errors = session.services().errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].frame, 1u);
    EXPECT_EQ(errors[0].what, "offset server: observer failed");
}

// What deckhost keeps of every frame is bounded, so that a long run holds
// its heap flat. All four gauges call their element-list services every
// frame.
TEST(Session, ALongRunKeepsTheHostsHeapFlat) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's allocator owns the heap";
#endif
    const auto heap_in_use = [] {
        const struct mallinfo2 heap = mallinfo2();
        return static_cast<int64_t>(heap.uordblks + heap.hblkhd);
    };
    Session session(options());
    for (const char* gauge :
         {"SurGonflage", "VideVite", "AccelerationControl", "ReglageCarburant"}) {
        session.place(gauge);
    }
    for (int frame = 0; frame < 100; ++frame) {
        session.run_frame();
    }
    const int64_t warm = heap_in_use();
    for (int frame = 0; frame < 4000; ++frame) {
        session.run_frame();
    }
    EXPECT_LT(heap_in_use() - warm, 16 * 1024) << "bytes held after 4000 more frames";
    EXPECT_TRUE(session.services().errors().empty());
}

// The private copy of the library is off the disk once loaded, so that a
// run killed by a signal leaves nothing behind.
TEST(ModuleLibrary, TheLoadedCopyLeavesNothingOnDisk) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "deckhost-test-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const std::filesystem::path temp = pattern;
    const char* const previous = std::getenv("TMPDIR");
    const std::string saved = previous != nullptr ? previous : "";
    setenv("TMPDIR", temp.c_str(), 1);
    {
        ModuleLibrary library(DECK_MODULE_PATH);
        EXPECT_NE(library.find_gauge("VideVite"), nullptr);
        EXPECT_TRUE(std::filesystem::is_empty(temp));
    }
    if (previous != nullptr) {
        setenv("TMPDIR", saved.c_str(), 1);
    } else {
        unsetenv("TMPDIR");
    }
    std::filesystem::remove_all(temp);
}

// A module not found where deckhost looks by itself names every place it
// looked and the option that names another; one given is named alone.
TEST(ModuleLibrary, AMissingModuleNamesWhereItWasLookedFor) {
    auto message = [](const std::filesystem::path& path) {
        try {
            ModuleLibrary library(path);
        } catch (const std::runtime_error& error) {
            return std::string(error.what());
        }
        return std::string("loaded");
    };
    const char* const previous = std::getenv("DECKGAUGE_MODULE");
    const std::string saved = previous != nullptr ? previous : "";
    unsetenv("DECKGAUGE_MODULE");
    const std::filesystem::path here = executable_path().parent_path();
    EXPECT_EQ(message(default_module_path()),
              "module library not found: " + (here / "libdeckgauge.so").string() +
                  " (beside deckhost), nor " +
                  (here.parent_path() / ("deckgauge-" DECK_VERSION) / "libdeckgauge.so").string() +
                  " (in the module's folder beside deckhost's folder); name the module's file "
                  "with --module");
    setenv("DECKGAUGE_MODULE", "/nowhere/libdeckgauge.so", 1);
    EXPECT_EQ(message(default_module_path()),
              "module library not found: /nowhere/libdeckgauge.so (named by DECKGAUGE_MODULE); "
              "name the module's file with --module");
    EXPECT_EQ(message("/elsewhere/deckgauge.so"),
              "module library not found: /elsewhere/deckgauge.so");
    if (previous != nullptr) {
        setenv("DECKGAUGE_MODULE", saved.c_str(), 1);
    } else {
        unsetenv("DECKGAUGE_MODULE");
    }
}

// The counting itself: only allocations made while module code runs count,
// not those of a host service it called.
void* volatile kept;
// One plain and one aligned allocation.
__attribute__((noinline)) void allocate() {
    kept = std::malloc(24);
    std::free(kept);
    kept = std::aligned_alloc(64, 64);
    std::free(kept);
}

TEST(AllocationCount, CountsModuleCodeButNotTheServicesItCalls) {
    const uint64_t start = module_allocation_count();
    allocate();
    EXPECT_EQ(module_allocation_count(), start);
    {
        ModuleCallScope module;
        allocate();
        {
            HostServiceScope service;
            allocate();
            {
                ModuleCallScope handler;  // the service calls back into the module
                allocate();
            }
            EXPECT_FALSE(module_code_running());
        }
        EXPECT_TRUE(module_code_running());
    }
    EXPECT_EQ(module_allocation_count(), start + 4);
    EXPECT_FALSE(module_code_running());
}

}  // namespace
