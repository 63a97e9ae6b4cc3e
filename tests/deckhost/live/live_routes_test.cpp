// The live server's routes, without a socket: the event log given a page at
// a time, the recording made in pieces that add up to the recording made
// whole, Range left unread, and the stream's message made from its parts.
#include "deckhost/live/live_routes.h"

#include <gtest/gtest.h>

#include "deckhost/live/page_files.h"
#include "deckhost/live/recorder.h"

namespace {

using namespace deckhost;

const OriginPolicy kPolicy(1);

// Builds the head as the scanner would leave it: path and query already split, without the "?",
// and header names in lower case. The headers in `more` follow the host.
RequestHead get(const std::string& path, const std::string& query = "", Headers more = {}) {
    RequestHead head;
    head.method = "GET";
    head.path = path;
    head.query = query;
    head.headers = {{"host", "127.0.0.1:1"}};
    head.headers.insert(head.headers.end(), more.begin(), more.end());
    return head;
}

// The whole body of an answer, its pieces checked against their bound.
std::string body_of(Answer& answer) {
    std::string out = answer.body;
    if (answer.source) {
        // The call to next that returns false may still have filled a piece, so the piece is added
        // before the loop ends. Reading uses up the source, so an answer's body can be taken this
        // way only once.
        bool more = true;
        while (more) {
            std::string piece;
            more = answer.source->next(piece);
            EXPECT_LE(piece.size(), kAnswerPiece);
            out += piece;
        }
    }
    return out;
}

// The channel is declared before the routes because members are built in that order and the routes
// take the channel. Tests fill the channel afterwards and expect the routes to see it.
class LiveRoutesTest : public ::testing::Test {
  protected:
    LiveChannel channel{10};
    LiveRoutes routes{channel, {"VideVite"}};

    Answer answer(const RequestHead& head) { return routes.answer(head, "", kPolicy); }
};

TEST_F(LiveRoutesTest, GivesTheLogAPageAtATime) {
    // 12000 entries are more than the largest page of 10000. Each entry's value equals its index,
    // so a page shows whether it holds the right entries and not just the right number.
    std::vector<LogEntry> entries;
    for (uint32_t n = 0; n < 12000; ++n) {
        entries.push_back({n / 10, 0x11000 + n % 7, n, n % 2 == 0});
    }
    channel.add_log(entries);
    struct Row {
        const char* query;
        uint64_t since, next, count;
    };
    // `next` is where the following request should start: 10 with a limit of 3 gives entries 10 to
    // 12 and next 13. A start beyond the end is brought back to 12000, and a limit of 0 leaves
    // next at since, so nothing is skipped.
    const Row rows[] = {
        {"since=10&limit=3", 10, 13, 3},     {"", 0, 2000, 2000},  // the default page
        {"since=11000", 11000, 12000, 1000},                       // the last page, short
        {"limit=50000", 0, 10000, 10000},                          // the most a page gives
        {"since=99999", 12000, 12000, 0},  // beyond the end: none, and the end
        {"since=5&limit=0", 5, 5, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.query);
        Answer page = answer(get("/api/log", row.query));
        ASSERT_EQ(page.status, 200);
        const nlohmann::json json = nlohmann::json::parse(body_of(page));
        EXPECT_EQ(json["total"], 12000);
        EXPECT_EQ(json["since"], row.since);
        EXPECT_EQ(json["next"], row.next);
        ASSERT_EQ(json["log"].size(), row.count);
        // An empty log has no front or back to look at.
        if (row.count > 0) {
            EXPECT_EQ(json["log"].front()["index"], row.since);
            EXPECT_EQ(json["log"].back()["index"], row.next - 1);
            EXPECT_EQ(json["log"].back()["value"], row.next - 1);
        }
    }
    // A number must be digits throughout: 1e3 is not read as 1, and an empty value is refused,
    // although leaving the parameter out gives the default.
    for (const char* query : {"since=x", "since=-1", "limit=1e3", "since="}) {
        SCOPED_TRACE(query);
        EXPECT_EQ(answer(get("/api/log", query)).status, 400);
    }
}

TEST_F(LiveRoutesTest, MakesTheRecordingInPiecesAsItIsMadeWhole) {
    Json setup = {{"name", "Pieces"}, {"frame_rate", 18}, {"gauges", {"VideVite"}}};
    // Until open_recording is called there is nothing to give, and the answer is 503.
    EXPECT_EQ(answer(get("/api/recording")).status, 503);
    channel.open_recording(setup);
    std::vector<std::shared_ptr<const Json>> steps;
    for (int n = 0; n < 3000; ++n) {
        // The notes run from 0 to 49 letters, so steps differ in length. The line feed and quotes
        // need escaping, and the empty list and nested object test the indentation. The same
        // pointers are kept in `steps` for the comparison below.
        steps.push_back(std::make_shared<const Json>(
            Json{{"frame", n},
                 {"set", "L:x"},
                 {"value", n},
                 {"note", std::string(static_cast<size_t>(n % 50), 'n') + "\n\"q\""},
                 {"list", Json::array()},
                 {"tanks", {{"TIP", {25, 75}}}}}));
        channel.record(steps.back());
    }
    RecordingEnd end;
    end.frame = 3000;
    // The recording reaches only as far as the last publication says, so this must count all 3000
    // steps or the later ones would be left out.
    end.steps = steps.size();
    const std::vector<Json> expectations = {{{"expect", "L:x"}, {"equals", 2999}}};
    end.expectations = std::make_shared<const std::vector<Json>>(expectations);
    channel.publish("{}", end);
    Answer made = answer(get("/api/recording"));
    ASSERT_TRUE(made.source);
    // Compared as text, so indentation, member order and the final line feed must match too.
    EXPECT_EQ(body_of(made), recording_scenario(setup, steps, 3000, expectations).dump(2) + "\n");

    // With nothing in its timeline.
    LiveChannel empty(10);
    // With neither steps nor expectations, the pieces must still add up to the same text, with no
    // stray comma or line break around the empty timeline.
    empty.open_recording(setup);
    end.steps = 0;
    end.expectations = std::make_shared<const std::vector<Json>>();
    empty.publish("{}", end);
    LiveRoutes empty_routes(empty, {});
    Answer none = empty_routes.answer(get("/api/recording"), "", kPolicy);
    EXPECT_EQ(body_of(none), recording_scenario(setup, {}, 3000, {}).dump(2) + "\n");
}

// Range and the conditional headers are not read: the answer is the whole
// file, once, whatever they ask.
TEST_F(LiveRoutesTest, LeavesRangeUnread) {
    const PageFile* index = find_page_file("index.html");
    if (index == nullptr) {
        GTEST_SKIP() << "built without the page";
    }
    // Several overlapping ranges, one range with a condition, and two conditions alone: a partial
    // answer (206) or a "not modified" (304) would fail the check for 200.
    for (const Headers& asked :
         {Headers{{"range", "bytes=0-,0-,0-,0-"}},
          Headers{{"range", "bytes=5-10"}, {"if-range", "x"}}, Headers{{"if-none-match", "*"}},
          Headers{{"if-modified-since", "Mon, 01 Jan 2024 00:00:00 GMT"}}}) {
        Answer file = answer(get("/index.html", "", asked));
        EXPECT_EQ(file.status, 200);
        EXPECT_EQ(file.length, index->content.size());
        EXPECT_EQ(body_of(file), index->content);
    }
}

TEST(StreamMessage, PutsTheLogBesideTheStatesMembers) {
    // The log is put in as the state's last member, with a comma before it only if the state has
    // members, as the "{}" case shows. Its entries are passed already joined by commas, without
    // brackets.
    EXPECT_EQ(stream_message(R"({"frame":3})", "", std::nullopt),
              "event: frame\ndata: {\"frame\":3,\"log\":[]}\n\n");
    EXPECT_EQ(stream_message("{}", R"({"index":0},{"index":1})", std::nullopt),
              "event: frame\ndata: {\"log\":[{\"index\":0},{\"index\":1}]}\n\n");
    const std::string gapped = stream_message(R"({"frame":3})", "", LogGap{2, 900});
    // Parsing starts at the first brace, past the event and data labels; the blank line that ends
    // the message is whitespace to the parser.
    EXPECT_EQ(nlohmann::json::parse(gapped.substr(gapped.find('{')))["gap"],
              nlohmann::json({{"from", 2}, {"to", 900}}));
    // The state must be a whole JSON object: "[]" and "null" are valid JSON but have no members to
    // put the log beside.
    for (const char* broken : {"", "[]", "{\"a\":1", "null"}) {
        EXPECT_THROW(stream_message(broken, "", std::nullopt), std::logic_error) << broken;
    }
}

}  // namespace
