// The frame record, the line-by-line account of a run that two platforms'
// runs are compared by: every frame's traffic, each event in its frame with
// its sender, and each value in the frame it changed, once.
#include "deckhost/drive/frame_record.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "deckhost/scenario/scenario_runner.h"

namespace {

using namespace deckhost;

std::vector<std::string> record_lines(const std::string& json) {
    FrameRecorder recorder;
    RunOptions options;
    options.module_path = DECK_MODULE_PATH;
    options.on_frame_end = [&recorder](const Session& session) { recorder.capture(session); };
    const RunReport report = run_scenario(parse_scenario(json, "run.json"), options);
    EXPECT_TRUE(report.passed());
    std::ostringstream out;
    recorder.write_csv(out);
    std::vector<std::string> lines;
    std::istringstream in(out.str());
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

size_t count_of(const std::vector<std::string>& lines, const std::string& fragment) {
    return std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
        return line.find(fragment) != std::string::npos;
    });
}

TEST(FrameRecord, EachChangeOnceInItsFrame) {
    const std::vector<std::string> lines = record_lines(R"json({
        "frames": 6,
        "initial": {"L:Test1": 2.5},
        "timeline": [
            {"frame": 2, "set": "L:Test1", "value": 0.1},
            {"frame": 3, "send_event": "EVENT_ALTERNATOR_LINE_SWITCH"},
            {"frame": 4, "set": "offset:0x0B7C:s32", "value": -2}
        ]
    })json");
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "frame,reference,value");
    const char* const kLines[] = {
        R"(0,"L:Test1","2.5")",
        R"(2,"L:Test1","0.1")",
        R"(3,"event","scenario EVENT_ALTERNATOR_LINE_SWITCH=0")",
        R"(3,"L:Alternator_line_on","1")",
        R"(4,"offset:0x0B7C:u32","0xFFFFFFFE")",
    };
    for (const char* line : kLines) {
        EXPECT_EQ(std::count(lines.begin(), lines.end(), line), 1) << line;
    }
    EXPECT_EQ(count_of(lines, "\"L:Test1\""), 2u);
    EXPECT_EQ(count_of(lines, "\"offset:0x0B7C"), 1u);
    // The traffic of every frame, 0 to 6, even without an exchange.
    EXPECT_EQ(count_of(lines, ",\"exchanges\",\"0\""), 7u);
    EXPECT_EQ(count_of(lines, ",\"reads\","), 7u);
    EXPECT_EQ(count_of(lines, ",\"writes\","), 7u);
}

TEST(FrameRecord, TheModulesTrafficAndAnswersInTheirFrames) {
    const std::vector<std::string> lines = record_lines(R"json({
        "frames": 2,
        "gauges": ["AccelerationControl"],
        "timeline": [{"frame": 2, "send_event": "EVENT_DUMP_SWITCH"}]
    })json");
    // Frame 0 holds the handshake of the gauge placed.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), R"(0,"exchanges","1")"), 1);
    EXPECT_EQ(count_of(lines, R"(2,"event","scenario EVENT_DUMP_SWITCH=0")"), 1u);
    // The handler's answer, in the same frame: the switch goes on.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), R"(2,"L:switch_VideVite","1")"), 1);
}

}  // namespace

namespace {

// Every fault a step sets is reported in the frame where it acted, with
// the step that set it and what it did: the exchange it answered, the
// record and field it damaged, the script it kept from running.
TEST(FrameRecord, EachFaultInTheFrameWhereItActed) {
    FrameRecorder recorder;
    RunOptions options;
    options.module_path = DECK_MODULE_PATH;
    options.on_frame_end = [&recorder](const Session& session) { recorder.capture(session); };
    const RunReport report =
        run_scenario(load_scenario(DECK_SCENARIOS_DIR "/aimed_faults.json"), options);
    EXPECT_TRUE(report.passed());
    std::ostringstream out;
    recorder.write_csv(out);
    std::vector<std::string> faults;
    std::istringstream in(out.str());
    for (std::string line; std::getline(in, line);) {
        if (line.find(",\"fault\",") != std::string::npos) {
            faults.push_back(line);
        }
    }
    const std::vector<std::string> kFaults = {
        R"(1,"fault","/timeline/2: exchange 4: answered 0")",
        R"(3,"fault","/timeline/8: exchange 4, record 0 (write 0x125C): kind set to 0x7")",
        R"(4,"fault","/timeline/12: exchange 1, record 0 (read 0x1254): destination set to 0x1000")",
        R"x(8,"fault","/timeline/26: script not run: (L:MAIN_FuelSettingIsOn,bool)")x",
        R"x(10,"fault","/timeline/33: script not run: 0 (>L:MAIN_FuelSettingIsOn,bool)")x",
    };
    EXPECT_EQ(faults, kFaults);
}

}  // namespace
