// The runner's result as other readers of a run take it: the phases of the
// sortie with their frames and time, and gauge names refused before the
// module runs.
#include "deckhost/scenario/scenario_runner.h"

#include <gtest/gtest.h>

#include <iterator>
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
                .rfind("run.json: /timeline/0/place: the module has no gauge \"Videvite\"", 0),
            0u)
            << error.what();
    }
    const std::vector<std::string> names = module_gauge_names(DECK_MODULE_PATH);
    EXPECT_EQ(names, (std::vector<std::string>{"SurGonflage", "VideVite", "AccelerationControl",
                                               "ReglageCarburant"}));
}

}  // namespace
