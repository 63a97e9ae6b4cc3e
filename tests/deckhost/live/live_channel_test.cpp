// The channel between a live session's HTTP threads and its frame thread:
// what is queued comes out once and in order, nothing queued before "end"
// is lost and nothing after it taken, and the recording is made off the
// frame thread.
#include "deckhost/live/live_channel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "tests/deckhost/live/newer_publication.h"

namespace {

using namespace deckhost;
using std::chrono::milliseconds;

const std::vector<std::string> kOneGauge = {"VideVite"};

ActionRequest action(const std::string& body) {
    return read_action(body, kOneGauge);
}

TEST(LiveChannel, HandsOverWhatWasQueuedOnceInOrder) {
    LiveChannel channel(10);
    EXPECT_EQ(channel.queue_action(action(R"({"set": "L:a", "value": 1})")), 1u);
    EXPECT_EQ(channel.queue_action(action(R"({"set": "L:b", "value": 2})")), 2u);
    EXPECT_TRUE(channel.queue_control({ControlKind::pause, 1}));
    LiveChannel::Queued first = channel.take();
    ASSERT_EQ(first.actions.size(), 2u);
    EXPECT_EQ(first.actions[0].json["set"], "L:a");
    EXPECT_EQ(first.actions[1].json["set"], "L:b");
    ASSERT_EQ(first.controls.size(), 1u);
    const LiveChannel::Queued second = channel.take();
    EXPECT_TRUE(second.actions.empty());
    EXPECT_TRUE(second.controls.empty());
    // The count of actions taken goes on across takes.
    EXPECT_EQ(channel.queue_action(action(R"({"place": "VideVite"})")), 3u);
}

// Nothing queued is lost at the end: what came before "end" is handed over
// once, what comes after is refused.
TEST(LiveChannel, EndClosesTheQueueAndHandsOverWhatCameBefore) {
    LiveChannel channel(10);
    ASSERT_TRUE(channel.queue_action(action(R"({"set": "L:a", "value": 1})")));
    ASSERT_TRUE(channel.queue_control({ControlKind::end, 1}));
    EXPECT_FALSE(channel.queue_action(action(R"({"set": "L:b", "value": 1})")));
    EXPECT_FALSE(channel.queue_control({ControlKind::resume, 1}));
    const LiveChannel::Queued last = channel.close();
    ASSERT_EQ(last.actions.size(), 1u);
    EXPECT_EQ(last.actions[0].json["set"], "L:a");
    EXPECT_TRUE(channel.close().actions.empty());
}

// The recording is made from what the frame thread handed over, up to its
// last publication, without asking the frame thread; asked again with
// nothing new, it is the same text.
TEST(LiveChannel, MakesTheRecordingFromWhatWasHandedOver) {
    LiveChannel channel(10);
    EXPECT_FALSE(channel.recording());
    channel.open_recording(Json{{"name", "Live session"}});
    channel.record(std::make_shared<const Json>(Json{{"frame", 1}, {"set", "L:a"}, {"value", 1}}));
    auto expectations = std::make_shared<const std::vector<Json>>(
        std::vector<Json>{Json{{"expect", "L:a"}, {"equals", 1}}});
    channel.publish("{}", RecordingEnd{1, 1, expectations});
    // A step recorded after the last publication is not in it yet.
    channel.record(std::make_shared<const Json>(Json{{"frame", 2}, {"set", "L:a"}, {"value", 2}}));
    const std::shared_ptr<const std::string> first = channel.recording();
    ASSERT_TRUE(first);
    const Json recording = Json::parse(*first);
    EXPECT_EQ(recording["frames"], 1);
    ASSERT_EQ(recording["timeline"].size(), 2u);
    EXPECT_EQ(recording["timeline"][1]["expect"], "L:a");
    EXPECT_EQ(channel.recording(), first);
    channel.publish("{}", RecordingEnd{2, 2, expectations});
    EXPECT_EQ(Json::parse(*channel.recording())["timeline"].size(), 3u);
}

TEST(LiveChannel, RefusesEverythingOnceEnded) {
    LiveChannel channel(10);
    channel.queue_action(action(R"({"set": "L:a", "value": 1})"));
    channel.end("{\"timeline\": []}\n");
    EXPECT_TRUE(channel.ended());
    EXPECT_FALSE(channel.queue_action(action(R"({"set": "L:a", "value": 1})")));
    EXPECT_FALSE(channel.queue_control({ControlKind::resume, 1}));
    EXPECT_TRUE(channel.take().actions.empty());
    // The recording is the one the session ended with, without asking.
    EXPECT_EQ(*channel.recording(), "{\"timeline\": []}\n");
    // A stream waiting for a newer frame is woken by the end.
    EXPECT_EQ(newer_than(channel, 0, milliseconds(5000)).serial, 0u);
}

TEST(LiveChannel, PublishesTheLatestFrameAndWakesStreams) {
    LiveChannel channel(10);
    std::thread frame_thread([&] {
        std::this_thread::sleep_for(milliseconds(20));
        channel.publish("{\"frame\":1}", RecordingEnd{});
    });
    const Publication got = newer_than(channel, 0, milliseconds(5000));
    frame_thread.join();
    EXPECT_EQ(got.serial, 1u);
    ASSERT_TRUE(got.state);
    EXPECT_EQ(*got.state, "{\"frame\":1}");
}

TEST(LiveChannel, KeepsEveryLogEntryAndTheChartsLastRows) {
    LiveChannel channel(3);
    channel.add_log({{1, 0x11100, 0, true}, {2, 0x10485, 0, false}});
    channel.add_log({{3, 0x11100, 0, true}});
    uint64_t total = 0;
    const std::vector<LogEntry> since = channel.log_since(1, &total);
    EXPECT_EQ(total, 3u);
    ASSERT_EQ(since.size(), 2u);
    EXPECT_EQ(since[0].frame, 2u);
    EXPECT_TRUE(channel.log_since(7, &total).empty());
    for (int frame = 0; frame < 5; ++frame) {
        channel.add_chart_row(ChartRow{static_cast<double>(frame)});
    }
    const std::vector<ChartRow> chart = channel.chart();
    ASSERT_EQ(chart.size(), 3u);
    EXPECT_EQ(chart.front()[0], 2.0);
    EXPECT_EQ(chart.back()[0], 4.0);
}

}  // namespace
