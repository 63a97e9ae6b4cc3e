// A whole live session driven through its channel, as the page drives it:
// actions taken frame by frame, the state published, and the recording
// replayed by the scenario runner with the very same frame record.
#include "deckhost/live/live_session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "tests/deckhost/live/newer_publication.h"

#include "deckhost/live/page_state.h"
#include "deckhost/scenario/scenario.h"
#include "deckhost/scenario/scenario_runner.h"

namespace {

using namespace deckhost;
using std::chrono::milliseconds;

// The names read_action is given with each action. They are also what the state must list when
// start() is called without a scenario, so their order counts: TheStateShowsTheFrame compares the
// two lists element by element.
const std::vector<std::string> kPlacedGauges = {"SurGonflage", "VideVite", "AccelerationControl",
                                                "ReglageCarburant"};
// The four gauges, set up as the recording says.
const char* const kFourGauges =
    R"({"gauges": ["SurGonflage", "VideVite", "AccelerationControl", "ReglageCarburant"]})";

// A paused session on its own frame thread, stepped frame by frame.
class DrivenSession : public testing::Test {
  protected:
    // Fills options_ before the thread starts, since the session reads them from there; a test
    // that wants another option, such as a frame limit, sets it before calling this. Without a
    // scenario the gauges, initial values and setup stay at their defaults. It returns once frame
    // 0 is published, so state_ holds a frame number for step() to count from.
    void start(const std::string& scenario = "") {
        options_.session.module_path = DECK_MODULE_PATH;
        options_.paused = true;
        options_.keep_frame_record = true;
        if (!scenario.empty()) {
            const Scenario parsed = parse_scenario(scenario, "start.json");
            options_.gauges = parsed.gauges;
            options_.initial = parsed.initial;
            options_.setup = Json::parse(scenario);
        }
        // The session is built, run and destroyed on this one thread. It writes summary_ and
        // live_record_ without a lock, so a test may read them only after the thread is joined.
        frame_thread_ = std::thread([this] {
            LiveSession session(options_, channel_);
            summary_ = session.run(stop_);
            std::ostringstream out;
            session.frame_record().write_csv(out);
            live_record_ = out.str();
        });
        state_ = wait_for_frame(0);
    }

    // Also covers a test that left early on a failed ASSERT, with the session still running. After
    // end() the thread is no longer joinable and is skipped; destroying a thread that still is
    // would terminate the program.
    void TearDown() override {
        stop_ = true;
        if (frame_thread_.joinable()) {
            frame_thread_.join();
        }
    }

    // Waits for exactly this frame number, not for a later one, so it suits a session that stands
    // still after the frame. It gives up after 500 tries of up to 100 ms, about 50 seconds, then
    // records a failure and returns a null value.
    nlohmann::json wait_for_frame(uint64_t frame) {
        uint64_t serial = 0;
        for (int tries = 0; tries < 500; ++tries) {
            const Publication got = newer_than(channel_, serial, milliseconds(100));
            // Remembering the serial makes the next try wait for something newer. Once the channel
            // has ended, newer_than returns at once and the remaining tries run out quickly.
            serial = got.serial;
            if (got.state) {
                nlohmann::json state = nlohmann::json::parse(*got.state);
                if (state["frame"] == frame) {
                    return state;
                }
            }
        }
        ADD_FAILURE() << "frame " << frame << " was never published";
        return {};
    }

    // Queues the actions, then runs one frame with them.
    nlohmann::json step(const std::vector<std::string>& actions = {}) {
        // The actions go in ahead of the step control, so that the frame finds them waiting. A
        // true answer only means the channel queued the action; the session may still refuse it,
        // which shows in the state's "refused" count.
        for (const std::string& body : actions) {
            EXPECT_TRUE(channel_.queue_action(read_action(body, kPlacedGauges)));
        }
        channel_.queue_control({ControlKind::step, 1});
        // The expected frame is the one after state_, so state_ must hold the latest frame
        // whenever step() is called.
        state_ = wait_for_frame(state_["frame"].get<uint64_t>() + 1);
        return state_;
    }

    // Joining here is what makes summary_ and live_record_ ready to read. It may be called once
    // only, and not after a test has joined the thread itself.
    void end() {
        channel_.queue_control({ControlKind::end, 1});
        frame_thread_.join();
    }

    LiveOptions options_;
    LiveChannel channel_{100};
    // Set by the test's thread while the frame thread runs with it, hence atomic.
    std::atomic<bool> stop_{false};
    std::thread frame_thread_;
    LiveSummary summary_;
    // The live session's frame record as CSV, in the form replayed_record returns, so that the two
    // can be compared as plain strings.
    std::string live_record_;
    nlohmann::json state_;
};

// Replays a recording without a channel or a thread: the recorder captures the session at the end
// of each frame and its CSV is returned. The report is filled in before the return, so a caller
// can check both.
std::string replayed_record(const std::string& recording, RunReport* report) {
    FrameRecorder recorder;
    RunOptions options;
    options.module_path = DECK_MODULE_PATH;
    options.on_frame_end = [&recorder](const Session& session) { recorder.capture(session); };
    *report = run_scenario(parse_scenario(recording, "recording.json"), options);
    std::ostringstream out;
    recorder.write_csv(out);
    return out.str();
}

// Four steps, twenty empty ones and three more make the 27 frames. Of the nine actions sent, the
// second removal of the same gauge is refused, which leaves 8 taken.
TEST_F(DrivenSession, TheRecordingReplaysWithTheSameFrameRecord) {
    start(R"({"gauges": ["SurGonflage", "VideVite", "AccelerationControl", "ReglageCarburant"],
              "initial": {"tanks": {"MAIN": 15}, "L:CacheSwitch_VideVite": 1}})");
    // The second raw string needs the delimiter j because the script ends in a bracket followed by
    // a quote, which would close a plain raw string.
    step({R"({"phase": "Refuel"})",
          R"j({"script": "5 (>L:EXT_Tank_Level_Req,percent) 1 (>L:EXT_FuelSettingIsOn,bool)"})j"});
    step();
    step({R"({"phase": "Dump"})", R"({"set": "L:CacheSwitch_VideVite", "value": 0})"});
    // A fault set live is labelled as the replay will label it.
    step({R"({"fault": "failed_exchanges", "answer": 0, "count": 1})",
          R"({"send_event": "EVENT_DUMP_SWITCH"})"});
    for (int i = 0; i < 20; ++i) {
        step();
    }
    step({R"({"remove": "AccelerationControl"})"});
    // An action that cannot be taken is not recorded.
    step({R"({"remove": "AccelerationControl"})"});
    step({R"({"send_event": "EVENT_TARGET_NEXT"})"});
    EXPECT_EQ(state_["frame"], 27);
    EXPECT_EQ(state_["refused"], 1);
    // Taken while the session is still alive and paused. Its replay must match live_record_, which
    // is written after the end, so an end with nothing queued may not add a frame.
    const std::shared_ptr<const std::string> recording = channel_.recording();
    ASSERT_TRUE(recording);
    end();

    EXPECT_TRUE(summary_.passed());
    EXPECT_EQ(summary_.actions, 8u);
    RunReport report;
    const std::string replayed = replayed_record(*recording, &report);
    EXPECT_TRUE(report.passed()) << *recording;
    EXPECT_EQ(report.frames_run, 27u);
    EXPECT_GT(report.expectations_checked, 10u);
    EXPECT_EQ(replayed, live_record_);
    // Four actions were taken before the fault: a phase, a script, a second phase and a set.
    // Counted from 0, the fault is therefore entry 4 of the timeline.
    EXPECT_NE(live_record_.find("/timeline/4: exchange"), std::string::npos) << live_record_;
    ASSERT_EQ(report.phases.size(), 2u);
    EXPECT_EQ(report.phases[1].name, "Dump");
}

TEST_F(DrivenSession, ASecondPhaseInAFrameIsRefusedAndTheRecordingReplays) {
    start(kFourGauges);
    // The refused second phase does not take the rest of the frame with it: "Taxi" and the set are
    // taken, "Launch" is refused, and settled reaches 3 as 2 taken plus 1 refused.
    step({R"({"phase": "Taxi"})", R"({"phase": "Launch"})", R"({"set": "L:a", "value": 1})"});
    EXPECT_EQ(state_["phase"], "Taxi");
    EXPECT_EQ(state_["refused"], 1);
    EXPECT_EQ(state_["actions"], 2);
    // The page settles a control on the action's number, taken or refused.
    EXPECT_EQ(state_["settled"], 3);
    end();
    ASSERT_EQ(summary_.refused_actions.size(), 1u);
    EXPECT_NE(summary_.refused_actions[0].find("already starts the phase \"Taxi\""),
              std::string::npos)
        << summary_.refused_actions[0];
    RunReport report;
    EXPECT_EQ(replayed_record(*channel_.recording(), &report), live_record_);
    EXPECT_TRUE(report.passed());
}

// "end" takes what was queued before it, even paused, in one last frame.
TEST_F(DrivenSession, EndTakesWhatWasQueuedBeforeIt) {
    // Frame 1 is the empty step. The three actions then wait in the paused session until the end
    // runs them together as frame 2.
    start(kFourGauges);
    step();
    for (const char* body : {R"({"set": "L:a", "value": 1})", R"({"set": "L:a", "value": 2})",
                             R"({"tanks": {"EXT": 40}})"}) {
        ASSERT_TRUE(channel_.queue_action(read_action(body, kPlacedGauges)));
    }
    channel_.queue_control({ControlKind::end, 1});
    EXPECT_FALSE(channel_.queue_action(read_action(R"({"set": "L:b", "value": 1})", kPlacedGauges)))
        << "an action after \"end\" is refused at once";
    frame_thread_.join();
    EXPECT_EQ(summary_.frames, 2u);
    EXPECT_EQ(summary_.actions, 3u);
    // The action sent after "end" was turned away by the channel, so it never reached the session
    // and is not among its refusals.
    EXPECT_TRUE(summary_.refused_actions.empty());
    const Json recording = Json::parse(*channel_.recording());
    EXPECT_EQ(recording["frames"], 2);
    // Both sets of L:a are kept in their order; the later value does not replace the earlier
    // entry.
    EXPECT_EQ(recording["timeline"][1]["set"], "L:a");
    EXPECT_EQ(recording["timeline"][1]["value"], 2);
    RunReport report;
    EXPECT_EQ(replayed_record(*channel_.recording(), &report), live_record_);
    EXPECT_TRUE(report.passed());
}

// At the frame limit the session pauses and says why; what is queued then
// is refused and counted; the recording stops there and replays.
TEST_F(DrivenSession, PausesAtTheFrameLimit) {
    options_.frame_limit = 5;
    start();
    channel_.queue_control({ControlKind::speed, 0});
    channel_.queue_control({ControlKind::resume, 1});
    nlohmann::json state = wait_for_frame(5);
    // Frame 5 may be published before the pause is, so the state is read again for up to 100 times
    // 20 ms, about two seconds.
    for (int tries = 0; tries < 100 && state["session"] != "paused"; ++tries) {
        std::this_thread::sleep_for(milliseconds(20));
        state = nlohmann::json::parse(*channel_.latest().state);
    }
    EXPECT_EQ(state["session"], "paused");
    EXPECT_NE(state["stopped"].get<std::string>().find("frame 5 reached"), std::string::npos);
    channel_.queue_action(read_action(R"({"set": "L:a", "value": 1})", kPlacedGauges));
    // A step asked for at the limit runs no frame: the count stays 5, and the action queued before
    // it ends up refused.
    channel_.queue_control({ControlKind::step, 1});
    end();
    EXPECT_EQ(summary_.frames, 5u);
    EXPECT_EQ(summary_.refused_actions.size(), 1u);
    EXPECT_EQ(Json::parse(*channel_.recording())["frames"], 5);
}

// With a number of frames to run, the session ends by itself there, as
// "end" ends it, and its recording stops there.
TEST_F(DrivenSession, EndsByItselfAfterItsFrames) {
    options_.end_after = 7;
    start(kFourGauges);
    channel_.queue_action(read_action(R"({"set": "L:a", "value": 1})", kPlacedGauges));
    channel_.queue_control({ControlKind::speed, 0});
    channel_.queue_control({ControlKind::resume, 1});
    // Joined without queueing an end or setting stop_, so this returns only if the session stops
    // by itself.
    frame_thread_.join();
    EXPECT_EQ(summary_.frames, 7u);
    EXPECT_EQ(summary_.actions, 1u);
    EXPECT_TRUE(channel_.ended());
    RunReport report;
    EXPECT_EQ(replayed_record(*channel_.recording(), &report), live_record_);
    EXPECT_TRUE(report.passed());
}

// The speed the page shows in knots is a reference too.
TEST_F(DrivenSession, SpeedInKnotsIsAReference) {
    start(kFourGauges);
    step({R"({"set": "aircraft:speed_kt", "value": 140})"});
    // A knot is 1852 m an hour. Divided by 0.3048 m to the foot and 3600 s to the hour, 140 knots
    // come to about 236.29 feet a second, the unit of "speed".
    EXPECT_NEAR(state_["aircraft"]["speed"].get<double>(), 140 * 1852.0 / 0.3048 / 3600.0, 1e-9);
    EXPECT_NEAR(state_["aircraft"]["speed_kt"].get<double>(), 140, 1e-9);
    end();
    RunReport report;
    EXPECT_EQ(replayed_record(*channel_.recording(), &report), live_record_);
    EXPECT_TRUE(report.passed());
}

TEST_F(DrivenSession, TheStateShowsTheFrame) {
    start();
    EXPECT_EQ(state_["session"], "paused");
    EXPECT_EQ(state_["gauges"], kPlacedGauges);
    EXPECT_EQ(state_["traffic"]["exchanges"], 1);  // the handshake
    step({R"({"tanks": {"EXT": 50}})", R"({"set": "L:Total_Target", "value": 12})",
          R"({"send_event": "EVENT_TARGET_NEXT"})"});
    EXPECT_EQ(state_["frame"], 1);
    // A tank's entry is an array: EXT has two values, both set by the one action, while CENTRE has
    // a single one.
    EXPECT_EQ(state_["tanks"]["EXT"], nlohmann::json::array({50.0, 50.0}));
    EXPECT_EQ(state_["tanks"]["CENTRE"].size(), 1u);
    bool target_seen = false;
    for (const auto& local : state_["locals"]) {
        if (local["name"] == "Target_Id_VC") {
            target_seen = true;
            EXPECT_EQ(local["value"], 1.0);
            // "changed" holds the frame in which the value last changed, not a count. After the
            // next, empty step it must therefore still be 1.
            EXPECT_EQ(local["changed"], 1);
        }
    }
    EXPECT_TRUE(target_seen) << state_["locals"].dump();
    ASSERT_FALSE(state_["events"].empty());
    EXPECT_EQ(state_["events"][0]["name"], "EVENT_TARGET_NEXT");
    EXPECT_EQ(state_["events"][0]["sender"], "scenario");
    // The frame record's lines of the frame, as --trace-dir writes them.
    bool line_seen = false;
    for (const auto& line : state_["record"]) {
        line_seen = line_seen || (line[0] == "L:Target_Id_VC" && line[1] == "1");
    }
    EXPECT_TRUE(line_seen) << state_["record"].dump();
    // The strip chart's row of the frame, as its history keeps it, its
    // columns named by the tables the page reads.
    const std::vector<ChartRow> chart = channel_.chart();
    ASSERT_FALSE(chart.empty());
    EXPECT_EQ(state_["chart"], nlohmann::json(chart.back()));
    const std::vector<std::string>& columns = chart_columns();
    ASSERT_EQ(state_["chart"].size(), columns.size());
    // Looks a value up by its column's name, so the test does not depend on the columns' order. A
    // name that is not in the table gives the index just past the row, where the JSON array yields
    // null and the comparison fails.
    const auto column = [&](const char* name) {
        return state_["chart"][std::find(columns.begin(), columns.end(), name) - columns.begin()];
    };
    EXPECT_EQ(column("frame"), 1);
    EXPECT_EQ(column("EXT"), 50.0);
    EXPECT_EQ(column("MAIN"), state_["tanks"]["MAIN"][0]);
    EXPECT_EQ(column("speed"), state_["aircraft"]["speed"]);
    step();
    for (const auto& local : state_["locals"]) {
        if (local["name"] == "Target_Id_VC") {
            EXPECT_EQ(local["changed"], 1);  // unchanged since
        }
    }
    EXPECT_EQ(state_["allocations"], 0);
}

TEST_F(DrivenSession, EndsWithTheSessionAndRefusesWhatComesAfter) {
    start();
    step();
    end();
    EXPECT_TRUE(channel_.ended());
    EXPECT_FALSE(channel_.queue_action(read_action(R"({"place": "VideVite"})", kPlacedGauges)));
    // The last publication can still be read after the session is gone, and it is the one that
    // says "ended".
    const Publication last = channel_.latest();
    ASSERT_TRUE(last.state);
    EXPECT_EQ(nlohmann::json::parse(*last.state)["session"], "ended");
    EXPECT_EQ(summary_.frames, 1u);
    EXPECT_EQ(summary_.totals.module_allocations, 0u);
}

}  // namespace
