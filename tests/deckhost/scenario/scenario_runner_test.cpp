// The runner's result as other readers of a run take it: the phases of the
// sortie with their frames and time, and gauge names refused before the
// module runs.
#include "deckhost/scenario/scenario_runner.h"

#include <gtest/gtest.h>

#include <iterator>
#include <sstream>
#include <string>

#include "deckhost/platform/resident_memory.h"
#include "deckhost/scenario/run_report.h"
#include "deckhost/session/session.h"

namespace {

using namespace deckhost;

RunReport run(const std::string& json) {
    RunOptions options;
    options.module_path = DECK_MODULE_PATH;
    return run_scenario(parse_scenario(json, "run.json"), options);
}

struct PhaseRow {
    const char* name;
    uint64_t first_frame;
    uint64_t frames;
};

TEST(ScenarioRun, PhasesRunFromTheirFrameToTheNext) {
    const RunReport report = run(R"json({
        "frame_rate": 10,
        "gauges": ["AccelerationControl"],
        "timeline": [
            {"frame": 0, "phase": "Ground", "note": "chocks in"},
            {"frame": 3, "phase": "Taxi"},
            {"frame": 7, "phase": "Launch"}
        ],
        "frames": 10
    })json");
    const PhaseRow kPhases[] = {{"Ground", 0, 2}, {"Taxi", 3, 4}, {"Launch", 7, 4}};
    ASSERT_EQ(report.phases.size(), std::size(kPhases));
    uint64_t frames = 0;
    for (size_t i = 0; i < report.phases.size(); ++i) {
        const PhaseRecord& phase = report.phases[i];
        SCOPED_TRACE(phase.name);
        EXPECT_EQ(phase.name, kPhases[i].name);
        EXPECT_EQ(phase.first_frame, kPhases[i].first_frame);
        EXPECT_EQ(phase.frames, kPhases[i].frames);
        EXPECT_DOUBLE_EQ(phase.seconds, kPhases[i].frames / 10.0);
        frames += phase.frames;
    }
    EXPECT_EQ(report.phases[0].note, "chocks in");
    EXPECT_EQ(frames, report.frames_run);  // the phases cover the run
    EXPECT_TRUE(report.passed());
}

TEST(ScenarioRun, APhaseAtTheLastFrameHoldsItsUpdate) {
    const RunReport report = run(R"json({
        "timeline": [{"frame": 5, "phase": "Recovery"}]
    })json");
    ASSERT_EQ(report.phases.size(), 1u);
    EXPECT_EQ(report.phases[0].first_frame, 5u);
    EXPECT_EQ(report.phases[0].frames, 1u);
}

// 80 % is the level 6710886, which reads back as 79.99999523 %: a tank is
// compared at one unit of the level scale unless the step gives a tolerance.
TEST(ScenarioRun, TanksCompareAtTheLevelScalesResolution) {
    const RunReport report = run(R"json({
        "initial": {"tanks": {"MAIN": 80, "EXT": {"raw": [100000, 0]}}},
        "timeline": [
            {"frame": 1, "expect": "tank:MAIN:2", "equals": 80},
            {"frame": 1, "expect": "tank:EXT:1", "equals": 1.1921},
            {"frame": 1, "expect": "tank:EXT:1", "equals": 1.1920929, "tolerance": 0},
            {"frame": 1, "expect": "tank:EXT:2", "equals": 0.0000119},
            {"frame": 1, "expect": "tank:MAIN:1", "equals": 79.99998}
        ]
    })json");
    ASSERT_EQ(report.failures.size(), 2u);
    EXPECT_NE(report.failures[0].text.find(", /timeline/2)"), std::string::npos);
    EXPECT_NE(report.failures[1].text.find(", /timeline/4)"), std::string::npos);
}

TEST(ScenarioRun, NoPhasesNamedNoneReported) {
    EXPECT_TRUE(run(R"json({"frames": 3})json").phases.empty());
}

TEST(ScenarioRun, GaugeNamesAreRefusedBeforeTheModuleRuns) {
    try {
        run(R"json({"timeline": [{"frame": 2, "place": "Videvite"}]})json");
        ADD_FAILURE() << "ran";
    } catch (const ReadError& error) {
        EXPECT_EQ(
            std::string(error.what())
                .rfind(
                    "run.json:1: /timeline/0/place: the module has no gauge \"Videvite\": did you "
                    "mean \"VideVite\"?",
                    0),
            0u)
            << error.what();
    }
    const std::vector<std::string> names = module_gauge_names(DECK_MODULE_PATH);
    EXPECT_EQ(names, (std::vector<std::string>{"SurGonflage", "VideVite", "AccelerationControl",
                                               "ReglageCarburant"}));
}

}  // namespace

namespace {

// A fault aimed at an exchange of its frame that has already been made
// cannot hit anything: the step fails instead of waiting silently. So does
// one aimed past the frame's last exchange, when the frame ends: it does
// not fall on the next frame's first.
TEST(ScenarioRun, FaultAimedAtAPastExchangeFails) {
    const RunReport report = run(R"json({
        "timeline": [
            {"frame": 0, "place": "VideVite"},
            {"frame": 0, "fault": "failed_exchanges", "exchange": 1},
            {"frame": 0, "fault": "failed_exchanges", "exchange": 2, "count": 1}
        ]
    })json");
    ASSERT_EQ(report.failures.size(), 2u);
    EXPECT_EQ(report.failures[0].text,
              "frame 0: exchange 1 of frame 0 has already been made (line 4, /timeline/1)");
    EXPECT_EQ(report.failures[1].text,
              "frame 0: the fault hit nothing: frame 0 ended after 1 exchange(s) (line 5, "
              "/timeline/2)");
}

// The trace keeps the frame's exchanges beside the traced values, and the
// carried expectation tells what differed.
TEST(ScenarioRun, TraceListsEachFramesExchanges) {
    RunOptions options;
    options.module_path = DECK_MODULE_PATH;
    options.keep_trace = true;
    options.extra_trace.push_back(
        parse_scenario(R"json({"trace": ["L:Test1"]})json", "t.json").trace[0]);
    const RunReport report = run_scenario(parse_scenario(R"json({
        "gauges": ["AccelerationControl"],
        "initial": {"L:Acceleration_Is_On": 1},
        "timeline": [
            {"frame": 1, "fault": "failed_exchanges", "count": 1, "answer": -3},
            {"frame": 2, "carried": ["read 0x3070"]}
        ]
    })json",
                                                         "run.json"),
                                          options);
    ASSERT_EQ(report.trace.exchanges.size(), 3u);
    EXPECT_EQ(report.trace.exchanges[0], "read 0x3304 + read 0x3308 + write 0x330A");
    EXPECT_EQ(report.trace.exchanges[1], "write 0x3070 (answered -3)");
    EXPECT_EQ(report.trace.exchanges[2], "write 0x3070");
    ASSERT_EQ(report.failures.size(), 1u);
    EXPECT_EQ(report.failures[0].text,
              "frame 2: exchanges carried: expected [read 0x3070], actual [write 0x3070] "
              "(line 6, /timeline/1)");

    std::ostringstream csv;
    write_trace_csv(report, csv);
    EXPECT_NE(csv.str().find("frame,time,\"L:Test1\",exchanges,faults\n"), std::string::npos);
    EXPECT_NE(csv.str().find(
                  ",\"write 0x3070 (answered -3)\",\"/timeline/0: exchange 1: answered -3\"\n"),
              std::string::npos);
}

}  // namespace

namespace {

// A fault that refuses every exchange of a long run: the story counts every
// failed exchange, but tells only the first of them.
TEST(ScenarioRun, StoryTellsTheFirstFailedExchangesAndCountsTheRest) {
    const RunReport report = run(R"json({
        "frames": 30,
        "gauges": ["ReglageCarburant"],
        "initial": {"tanks": {"MAIN": 50, "CENTRE": 0, "AUX": 0, "TIP": 0, "EXT": 0}},
        "timeline": [
            {"frame": 1, "phase": "Refused"},
            {"frame": 1, "fault": "failed_exchanges"},
            {"frame": 1, "script": "1 (>L:EXT_Tank_Level_Req,percent) 1 (>L:EXT_FuelSettingIsOn,bool)"}
        ]
    })json");
    ASSERT_EQ(report.story.size(), 2u);
    const StoryPart& refused = report.story[1];
    EXPECT_EQ(refused.failed_exchange_count, 30u);
    ASSERT_EQ(refused.failed_exchanges.size(), FAILED_EXCHANGES_TOLD);
    EXPECT_EQ(refused.failed_exchanges.front().frame, 1u);
    EXPECT_EQ(refused.failed_exchanges.back().frame, FAILED_EXCHANGES_TOLD);
}

// A run keeps nothing frame by frame that no report asked for: the longest
// scenario needs no more memory than a short one. (Resident memory is
// sampled during the run, at its 1000th frame and at its last.)
TEST(ScenarioRun, MemoryDoesNotGrowWithTheFrames) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer keeps freed memory: resident memory grows anyway";
#endif
    constexpr uint64_t kFrames = 200'000;
    uint64_t at_start = 0;
    uint64_t at_end = 0;
    RunOptions options;
    options.module_path = DECK_MODULE_PATH;
    options.on_frame_end = [&](const Session& session) {
        if (session.frame() == 1000) {
            at_start = resident_memory_kib();
        } else if (session.frame() == kFrames) {
            at_end = resident_memory_kib();
        }
    };
    const RunReport report =
        run_scenario(parse_scenario(R"json({"frames": 200000, "gauges": ["SurGonflage"],
                               "timeline": [{"frame": 10, "phase": "Cruise"}]})json",
                                    "long.json"),
                     options);
    EXPECT_TRUE(report.passed());
    ASSERT_GT(at_start, 0u) << "resident memory cannot be told here";
    EXPECT_LT(at_end, at_start + 4096) << "KiB at frame 1000: " << at_start;
}

}  // namespace

// Expectations over frames, on the dump's switch: the guard lifted, a dump of
// the last few percent, the switch turning itself off.
constexpr const char* kShortDump = R"json({
  "initial": {"L:CacheSwitch_VideVite": 0, "tanks": {"EXT": 1, "TIP": 1, "AUX": 1}},
  "timeline": [
    {"frame": 0, "unset": "L:OffsetLink", "until": 1},
    {"frame": 2, "place": "VideVite"},
    {"frame": 3, "send_event": "EVENT_DUMP_SWITCH"},
    {"frame": 3, "expect": "L:switch_VideVite", "equals": 1, "until": 5},
    %s
  ]})json";

std::string with_step(const std::string& step) {
    char text[1024];
    std::snprintf(text, sizeof text, kShortDump, step.c_str());
    return text;
}

TEST(ScenarioRun, ExpectationsOverFrames) {
    struct Case {
        const char* step;
        std::vector<std::string> failures;  // empty: it holds
    };
    const Case cases[] = {
        {R"({"frame": 3, "expect": "L:switch_VideVite", "equals": 0, "by": 60})", {}},
        {R"({"frame": 3, "expect": "L:switch_VideVite", "equals": 0, "by": 6})",
         {"frame 6: L:switch_VideVite: expected 0 by frame 6, actual 1 at frame 6, the last "
          "tried (line 8, /timeline/4)"}},
        {R"({"frame": 3, "expect": "L:switch_VideVite", "equals": 1, "until": 60})",
         {"L:switch_VideVite: expected 1 until frame 60, actual 0 at frame "}},
        {R"({"frame": 3, "unset": "L:OffsetLink", "until": 4})",
         {"frame 3: L:OffsetLink: expected unset until frame 4, actual "}},
        {R"({"frame": 3, "unset": "L:Never_Set"})", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        const RunReport report = run(with_step(c.step));
        ASSERT_EQ(report.failures.size(), c.failures.size());
        for (size_t i = 0; i < c.failures.size(); ++i) {
            EXPECT_NE(report.failures[i].text.find(c.failures[i]), std::string::npos)
                << report.failures[i].text;
        }
    }
}

TEST(ScenarioRun, AnUntilBreaksAtItsFirstFalseFrame) {
    const RunReport report =
        run(with_step(R"({"frame": 3, "expect": "L:switch_VideVite", "equals": 1, "until": 60})"));
    ASSERT_EQ(report.failures.size(), 1u);
    const Failure& broken = report.failures[0];
    EXPECT_GT(broken.frame, 6u);
    EXPECT_LT(broken.frame, 60u);
    EXPECT_EQ(broken.text.find("frame " + std::to_string(broken.frame) + ": "), 0u);
    EXPECT_EQ(broken.actual, "0 at frame " + std::to_string(broken.frame));
    EXPECT_EQ(report.frames_run, 60u) << "the run reaches the span's end";
}

// The summary's first line names the file and, when it has one, the
// scenario's own name, as a reader of many reports tells them apart by.
TEST(ScenarioRun, TheSummaryNamesTheScenario) {
    struct Case {
        const char* json;
        const char* first_line;
    };
    const Case cases[] = {
        {R"json({"name": "Short dump", "timeline": []})json",
         "scenario    run.json  (Short dump)\n"},
        {R"json({"timeline": []})json", "scenario    run.json\n"},
    };
    for (const Case& c : cases) {
        std::ostringstream out;
        print_report(run(c.json), out);
        EXPECT_EQ(out.str().substr(0, out.str().find('\n') + 1), c.first_line) << c.json;
    }
}
