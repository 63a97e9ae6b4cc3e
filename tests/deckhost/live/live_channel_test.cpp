// The channel between a live session's HTTP threads and its frame thread:
// what is queued comes out once and in order, a question is answered on the
// frame thread, and nothing is taken once the session has ended.
#include "deckhost/live/live_channel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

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

TEST(LiveChannel, AnswersAQuestionOnTheFrameThread) {
    LiveChannel channel(10);
    std::atomic<bool> done{false};
    std::thread::id answered_on;
    std::thread frame_thread([&] {
        while (!done) {
            channel.wait_until(std::chrono::steady_clock::now() + milliseconds(10));
            for (const auto& request : channel.take().requests) {
                request();
            }
        }
    });
    const std::optional<std::string> answer = channel.ask(
        [&] {
            answered_on = std::this_thread::get_id();
            return std::string("recorded");
        },
        milliseconds(5000));
    const std::thread::id frame_thread_id = frame_thread.get_id();
    done = true;
    frame_thread.join();
    EXPECT_EQ(answer, "recorded");
    EXPECT_EQ(answered_on, frame_thread_id);
}

TEST(LiveChannel, AQuestionNobodyAnswersGivesNothing) {
    LiveChannel channel(10);
    EXPECT_FALSE(channel.ask([] { return std::string("late"); }, milliseconds(20)));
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
    EXPECT_EQ(channel.recording(milliseconds(0)), "{\"timeline\": []}\n");
    // A stream waiting for a newer frame is woken by the end.
    EXPECT_EQ(channel.wait_newer(0, milliseconds(5000)).serial, 0u);
}

TEST(LiveChannel, PublishesTheLatestFrameAndWakesStreams) {
    LiveChannel channel(10);
    std::thread frame_thread([&] {
        std::this_thread::sleep_for(milliseconds(20));
        channel.publish("{\"frame\":1}");
    });
    const Publication got = channel.wait_newer(0, milliseconds(5000));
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
        ChartRow row{};
        row[0] = frame;
        channel.add_chart_row(row);
    }
    const std::vector<ChartRow> chart = channel.chart();
    ASSERT_EQ(chart.size(), 3u);
    EXPECT_EQ(chart.front()[0], 2.0);
    EXPECT_EQ(chart.back()[0], 4.0);
}

}  // namespace
