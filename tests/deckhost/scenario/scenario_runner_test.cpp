// The runner's result as other readers of a run take it: the phases of the
// sortie with their frames and time, and gauge names refused before the
// module runs.
#include "deckhost/scenario/scenario_runner.h"

#include <gtest/gtest.h>

#include <iterator>
#include <sstream>
#include <string>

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
    } catch (const ScenarioError& error) {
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
// cannot hit anything: the step fails instead of waiting silently.
TEST(ScenarioRun, FaultAimedAtAPastExchangeFails) {
    const RunReport report = run(R"json({
        "timeline": [
            {"frame": 0, "place": "VideVite"},
            {"frame": 0, "fault": "failed_exchanges", "exchange": 1},
            {"frame": 0, "fault": "failed_exchanges", "exchange": 2, "count": 1}
        ]
    })json");
    ASSERT_EQ(report.failures.size(), 1u);
    EXPECT_EQ(report.failures[0].text,
              "frame 0: exchange 1 of frame 0 has already been made (line 4, /timeline/1)");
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
    EXPECT_NE(csv.str().find("frame,time,\"L:Test1\",exchanges\n"), std::string::npos);
    EXPECT_NE(csv.str().find(",\"write 0x3070 (answered -3)\"\n"), std::string::npos);
}

}  // namespace
