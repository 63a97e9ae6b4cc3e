// deckhost's offset server on its own: how it carries out a request block,
// its handshake words, its counters and its fault knobs; and the window
// shim through which the module reaches it.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "deckhost/offset/offset_server.h"
#include "deckhost/platform/posix/window_shim.h"
#include "offset_client/offset_protocol.h"
#include "offset_client/request_block.h"
#include "offset_client/server_offsets.h"

namespace {

using deckhost::LoggedExchange;
using deckhost::LoggedRecord;
using deckhost::OffsetServer;
using deckhost::OffsetServerConfig;
using deckhost::OffsetSpace;
namespace shim = deckhost::window_shim;

// Builds request blocks by hand, as a client would.
class BlockBuilder {
  public:
    // A block opens with a zeroed tag, which is not counted in the records' length. The first
    // record therefore starts at byte 4, which the tests below use in their offsets.
    BlockBuilder() : bytes_(BLOCK_TAG_SIZE, 0) {}

    // Returns where the record's data area starts.
    std::size_t read(uint32_t offset, uint32_t size) {
        put(RECORD_READ);
        put(offset);
        put(size);
        // The fourth header word is the destination, left at 0 here. Only read records have it, so
        // a read's header takes 16 bytes and a write's 12.
        put(0);
        // An index rather than a pointer, because adding further records can move the vector's
        // storage. The test adds it to the pointer that finish() returns.
        const std::size_t data = bytes_.size();
        bytes_.resize(bytes_.size() + size, 0);
        return data;
    }
    // The data follows the three header words directly and is not padded. A write of 2 bytes thus
    // takes 14, and the next record starts right behind it.
    void write(uint32_t offset, std::vector<uint8_t> data) {
        put(RECORD_WRITE);
        put(offset);
        put(static_cast<uint32_t>(data.size()));
        bytes_.insert(bytes_.end(), data.begin(), data.end());
    }
    void write_u32(uint32_t offset, uint32_t value) {
        std::vector<uint8_t> data(4);
        offset_store_u32(data.data(), value);
        write(offset, data);
    }
    // Appends one word at the end. Tests also call it directly to place words that the other
    // methods would not, such as an unknown kind or an end word between records.
    void put(uint32_t word) {
        bytes_.resize(bytes_.size() + 4);
        offset_store_u32(bytes_.data() + bytes_.size() - 4, word);
    }

    // The records' length, as sent with the block.
    uint32_t record_bytes() const {
        // Gives the same length before and after finish(). That matters because callers pass
        // finish() and record_bytes() as arguments of one call, and C++ does not fix which is
        // evaluated first. For one write of 4 bytes the block is 20 bytes long, or 24 with the end
        // word, and the answer is 16 both times.
        return static_cast<uint32_t>(bytes_.size()) - BLOCK_TAG_SIZE -
               (ended_ ? uint32_t{BLOCK_END_SIZE} : 0u);
    }
    // Adds the end word; the block is then ready to send.
    uint8_t* finish() {
        // A second call adds no second end word. The pointer returned stays valid only until
        // something more is added to the block.
        if (!ended_) {
            put(RECORD_END);
            ended_ = true;
        }
        return bytes_.data();
    }

  private:
    std::vector<uint8_t> bytes_;
    bool ended_ = false;
};

// Low byte first, as the block's words are stored: 1200 is 0x04B0 and gives B0, 04.
std::vector<uint8_t> bytes_of(uint16_t word) {
    return {uint8_t(word), uint8_t(word >> 8)};
}

TEST(OffsetServer, HandshakeWordsComeFromTheConfiguration) {
    OffsetServer server;
    EXPECT_EQ(server.space().u32(OFFSET_SERVER_VERSION), 0x19980005u);
    EXPECT_EQ(server.space().u32(OFFSET_SIM_ID), 0xFADE0008u);
    // The second and third values share one word: 0xBEEF goes into its high half and 7 into its
    // low half, which reads as 0xBEEF0007.
    server.configure({0x19980004, 0xBEEF, 7});
    EXPECT_EQ(server.space().u32(OFFSET_SERVER_VERSION), 0x19980004u);
    EXPECT_EQ(server.space().u32(OFFSET_SIM_ID), 0xBEEF0007u);
}

TEST(OffsetServer, ReadsFillDataAreasAndWritesStoreBytes) {
    OffsetServer server;
    // A negative level shows that the sign survives the trip through the unsigned words of the
    // block.
    server.space().set_s32(OFFSET_TANK_EXT_1, -838860);
    BlockBuilder request;
    const std::size_t level = request.read(OFFSET_TANK_EXT_1, 4);
    request.write_u32(OFFSET_TANK_TIP_1, 0x800000);
    const std::size_t version = request.read(OFFSET_SERVER_VERSION, 4);
    uint8_t* block = request.finish();

    EXPECT_EQ(server.exchange(block, request.record_bytes()), 1);
    EXPECT_EQ(static_cast<int32_t>(offset_load_u32(block + level)), -838860);
    EXPECT_EQ(offset_load_u32(block + version), 0x19980005u);
    EXPECT_EQ(server.space().s32(OFFSET_TANK_TIP_1), 0x800000);
    EXPECT_EQ(offset_load_u32(block + 4), RECORD_READ);  // headers untouched
}

// 0x330A is the high half of the word at 0x3308: the announce word is taken
// but the mark keeps reading back, so a second open still succeeds.
TEST(OffsetServer, AnnounceWordLeavesTheMarkInPlace) {
    OffsetServer server;
    BlockBuilder request;
    request.write(OFFSET_CLIENT_ANNOUNCE, bytes_of(1200));
    // These 16 bytes run from 0x3300 to 0x330F. The words at both ends take the new bytes while
    // the version and the id keep theirs. The write also covers 0x330A, yet the announced word
    // stays 1200, so a wider write does not count as an announcement.
    request.write(0x3300, std::vector<uint8_t>(16, 0xEE));  // across all the handshake words
    EXPECT_EQ(server.exchange(request.finish(), request.record_bytes()), 1);
    EXPECT_EQ(server.announced_word(), 1200);
    EXPECT_EQ(server.space().u32(OFFSET_SIM_ID), 0xFADE0008u);
    EXPECT_EQ(server.space().u32(OFFSET_SERVER_VERSION), 0x19980005u);
    EXPECT_EQ(server.space().u32(0x3300), 0xEEEEEEEEu);
    EXPECT_EQ(server.space().u32(0x330C), 0xEEEEEEEEu);
}

TEST(OffsetServer, ObserverSeesEachWriteAfterItIsStored) {
    OffsetServer server;
    std::vector<std::pair<uint32_t, int32_t>> seen;
    // Reading the space from inside the observer is what proves the order: the new value must
    // already be there when the call comes. The read record between the two writes causes no call.
    server.set_write_observer([&](uint32_t offset, uint32_t size) {
        EXPECT_EQ(size, 4u);
        seen.emplace_back(offset, server.space().s32(offset));
    });
    BlockBuilder request;
    request.write_u32(OFFSET_TANK_EXT_1, 100);
    request.read(OFFSET_TANK_EXT_1, 4);
    request.write_u32(OFFSET_ATTITUDE, 0x10000000);
    server.exchange(request.finish(), request.record_bytes());
    const std::vector<std::pair<uint32_t, int32_t>> expected = {{OFFSET_TANK_EXT_1, 100},
                                                                {OFFSET_ATTITUDE, 0x10000000}};
    EXPECT_EQ(seen, expected);
}

TEST(OffsetServer, EndWordEndsTheBlockEarly) {
    OffsetServer server;
    BlockBuilder request;
    request.write_u32(OFFSET_TANK_EXT_1, 1);
    // This end word lies inside the length sent, with a whole write behind it. The block is still
    // answered 1, but nothing after the word is carried out.
    request.put(RECORD_END);
    request.write_u32(OFFSET_TANK_EXT_2, 2);
    EXPECT_EQ(server.exchange(request.finish(), request.record_bytes()), 1);
    EXPECT_EQ(server.space().s32(OFFSET_TANK_EXT_1), 1);
    EXPECT_EQ(server.space().s32(OFFSET_TANK_EXT_2), 0);
}

// A malformed block is refused whole: the write before the bad record is
// not carried out either.
struct MalformedCase {
    const char* what;
    // A plain function pointer is enough, since the lambdas in the table capture nothing.
    void (*add)(BlockBuilder&);
    int32_t shorten;  // bytes taken off the records' length as sent
};

// The good write before each case takes 16 bytes. A read of size 0 is a bare 16-byte header, so
// shortening by 4 leaves 12 bytes of it. The offset 0xFFFE with size 4 would end at 0x10002,
// beyond the 0x10000 bytes of the space. The last case sends 30 for 28 bytes of records, so two
// bytes of the end word count as the start of another record.
const MalformedCase kMalformed[] = {
    {"unknown kind", [](BlockBuilder& b) { b.put(3); }, 0},
    {"read past the records", [](BlockBuilder& b) { b.read(OFFSET_TANK_EXT_2, 4); }, 1},
    {"write past the records", [](BlockBuilder& b) { b.write_u32(OFFSET_TANK_EXT_2, 1); }, 2},
    {"header cut short", [](BlockBuilder& b) { b.read(OFFSET_TANK_EXT_2, 0); }, 4},
    {"offset outside the space", [](BlockBuilder& b) { b.read(0xFFFE, 4); }, 0},
    {"size outside the space",
     [](BlockBuilder& b) { b.write(0x10, std::vector<uint8_t>(0x10000)); }, 0},
    {"stray bytes after the records", [](BlockBuilder& b) { b.write(0, {}); }, -2},
};

TEST(OffsetServer, MalformedBlockIsRefusedWhole) {
    for (const MalformedCase& c : kMalformed) {
        SCOPED_TRACE(c.what);
        OffsetServer server;
        BlockBuilder request;
        request.write_u32(OFFSET_TANK_EXT_1, 42);
        c.add(request);
        // The subtraction is done unsigned and wraps, so a shorten of -2 adds 2 to the length.
        const uint32_t length = request.record_bytes() - c.shorten;
        EXPECT_EQ(server.exchange(request.finish(), length), 0);
        // The 42 comes first in the block, so a zero here shows that all records are checked
        // before the first is carried out. The refused block still counts as an exchange, but its
        // write does not.
        EXPECT_EQ(server.space().s32(OFFSET_TANK_EXT_1), 0);
        EXPECT_EQ(server.frame().writes, 0u);
        EXPECT_EQ(server.frame().exchanges, 1u);
    }
}

TEST(OffsetServer, CountsPerFrameAndInAll) {
    OffsetServer server;
    // Sends one block with the given number of reads and writes, as a single exchange.
    auto send = [&](int reads, int writes) {
        BlockBuilder request;
        for (int i = 0; i < reads; ++i) {
            request.read(OFFSET_TANK_EXT_1, 4);
        }
        for (int i = 0; i < writes; ++i) {
            request.write_u32(OFFSET_TANK_EXT_1, 0);
        }
        return server.exchange(request.finish(), request.record_bytes());
    };
    server.begin_frame();
    send(2, 1);
    send(0, 1);
    EXPECT_EQ(server.frame().exchanges, 2u);
    EXPECT_EQ(server.frame().reads, 2u);
    EXPECT_EQ(server.frame().writes, 2u);
    // Starting a frame clears the frame's counters but not the totals, which go on to 3 exchanges,
    // 2 reads and 2 writes.
    server.begin_frame();
    // next_exchange() is the number the coming exchange will get, here 3, so the fault meets the
    // very next send.
    server.answer_on(server.next_exchange(), 0);
    send(3, 0);  // refused: an exchange, but no records carried out
    EXPECT_EQ(server.frame().exchanges, 1u);
    EXPECT_EQ(server.frame().reads, 0u);
    EXPECT_EQ(server.totals().exchanges, 3u);
    EXPECT_EQ(server.totals().reads, 2u);
    EXPECT_EQ(server.totals().writes, 2u);
}

TEST(OffsetServer, ChosenExchangesGetAnotherAnswerAndAreNotCarriedOut) {
    OffsetServer server;
    // Exchanges are numbered from 1. answer_on picks a single one and answer_from that one and all
    // later ones, so seven exchanges give 1, 0, 1, -1, 1, 2, 2.
    server.answer_on(2, 0);
    server.answer_on(4, -1);
    server.answer_from(6, 2);
    std::vector<int32_t> answers;
    for (uint32_t n = 1; n <= 7; ++n) {
        BlockBuilder request;
        request.write_u32(0x0100 + 4 * n, n);
        answers.push_back(server.exchange(request.finish(), request.record_bytes()));
        // Each exchange writes its number to an offset of its own, so every refused write shows as
        // a zero that no other write can hide. An answer other than 1, even a positive one, means
        // the block was not carried out.
        EXPECT_EQ(server.space().u32(0x0100 + 4 * n), answers.back() == 1 ? n : 0u) << n;
    }
    EXPECT_EQ(answers, (std::vector<int32_t>{1, 0, 1, -1, 1, 2, 2}));
    // Without this the open-ended fault from exchange 6 on would answer the eighth exchange too.
    server.clear_faults();
    BlockBuilder request;
    request.write_u32(0x0200, 1);
    EXPECT_EQ(server.exchange(request.finish(), request.record_bytes()), 1);
}

TEST(OffsetServer, DamageOverwritesTheChosenHeaderAfterCarryingOut) {
    OffsetServer server;
    // The first number is the exchange, the second the record in its block, counted from 0.
    server.damage_record(2, 1, OffsetServer::RecordField::Kind, 7);
    server.damage_record(2, 2, OffsetServer::RecordField::Size, 0xFFFFFFF0);
    for (int n = 1; n <= 3; ++n) {
        BlockBuilder request;
        request.read(OFFSET_TANK_EXT_1, 4);
        request.write_u32(OFFSET_TANK_EXT_2, 5);
        request.read(OFFSET_TANK_EXT_2, 4);
        uint8_t* block = request.finish();
        EXPECT_EQ(server.exchange(block, request.record_bytes()), 1);
        EXPECT_EQ(server.space().s32(OFFSET_TANK_EXT_2), 5);
        // After the 4-byte tag the first read takes 20 bytes, so the write's kind is at byte 24.
        // The write takes 16 more, which puts the last read's size field at 40 + 8 = 48. Exchanges
        // 1 and 3 must come back with both headers intact.
        EXPECT_EQ(offset_load_u32(block + 4 + 20), n == 2 ? 7u : RECORD_WRITE) << n;
        EXPECT_EQ(offset_load_u32(block + 4 + 20 + 16 + 8), n == 2 ? 0xFFFFFFF0u : 4u) << n;
    }
}

// A dump frame's traffic: each tank read, then written, in an exchange of
// its own.
std::vector<int32_t> send_dump_frame(OffsetServer& server) {
    // The answers come back in the order sent: read EXT 1, read EXT 2, write EXT 1, write EXT 2.
    // The expected lists below rely on it.
    std::vector<int32_t> answers;
    for (uint32_t offset : {OFFSET_TANK_EXT_1, OFFSET_TANK_EXT_2}) {
        BlockBuilder request;
        request.read(offset, 4);
        answers.push_back(server.exchange(request.finish(), request.record_bytes()));
    }
    for (uint32_t offset : {OFFSET_TANK_EXT_1, OFFSET_TANK_EXT_2}) {
        BlockBuilder request;
        request.write_u32(offset, 7);
        answers.push_back(server.exchange(request.finish(), request.record_bytes()));
    }
    return answers;
}

// Faults aimed at the exchanges that carry an offset wait for them, take
// as many as counted, and leave every other exchange alone.
TEST(OffsetServer, FaultsAimedAtAnOffsetHitOnlyTheExchangesCarryingIt) {
    OffsetServer server;
    // From exchange 1 on, the next three exchanges carrying EXT 2 are answered 0. These are
    // numbers 2, 4 and 6, so number 8, the write in the second frame, goes through again.
    server.fail_exchanges({1, OFFSET_TANK_EXT_2, 3}, 0);
    using Answers = std::vector<int32_t>;
    EXPECT_EQ(send_dump_frame(server), (Answers{1, 0, 1, 0}));
    EXPECT_EQ(server.space().s32(OFFSET_TANK_EXT_1), 7);
    EXPECT_EQ(server.space().s32(OFFSET_TANK_EXT_2), 0);
    EXPECT_EQ(send_dump_frame(server), (Answers{1, 0, 1, 1}));  // the third and last
    EXPECT_EQ(send_dump_frame(server), (Answers{1, 1, 1, 1}));

    // From a given exchange on, with no count: every later one that
    // carries the offset.
    server.fail_exchanges({server.next_exchange() + 2, OFFSET_TANK_EXT_1, std::nullopt}, -5);
    // Twelve exchanges have passed, so the fault starts at number 15, the write of EXT 1 in this
    // frame. The read of the same tank at 13 comes too early and is answered as usual.
    EXPECT_EQ(send_dump_frame(server), (Answers{1, 1, -5, 1}));
    EXPECT_EQ(send_dump_frame(server), (Answers{-5, 1, -5, 1}));
    // The fault set first answers; a later one aimed at the same exchange
    // counts it all the same.
    server.clear_faults();
    server.fail_exchanges({server.next_exchange(), std::nullopt, 1}, 3);
    server.fail_exchanges({server.next_exchange(), OFFSET_TANK_EXT_1, 1}, 4);
    // Both faults meet the first exchange. It is answered 3, and the second fault's only count is
    // used up with it; otherwise the write of EXT 1 would be answered 4.
    EXPECT_EQ(send_dump_frame(server), (Answers{3, 1, 1, 1}));
}

// Damage can rewrite any header field after the block was carried out;
// aimed at an offset it finds that offset's record by itself.
TEST(OffsetServer, DamageReachesEveryHeaderField) {
    struct Case {
        OffsetServer::RecordField field;
        // Left empty, the record is the one that carries the fault's offset; a number picks a
        // record by its place in the block instead.
        std::optional<uint32_t> record;
        uint32_t field_at;  // in the record that should be damaged
        uint32_t record_at;
    };
    // The block: a write of EXT 1 (12 + 4 bytes at 4), then a read of EXT 2
    // (16 + 4 bytes at 20).
    const Case cases[] = {
        {OffsetServer::RecordField::Kind, std::nullopt, RECORD_KIND_AT, 20},
        {OffsetServer::RecordField::Offset, std::nullopt, RECORD_OFFSET_AT, 20},
        {OffsetServer::RecordField::Size, 0, RECORD_SIZE_AT, 4},
        {OffsetServer::RecordField::Destination, std::nullopt, RECORD_DESTINATION_AT, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.field));
        OffsetServer server;
        // The offset chooses the exchange and c.record the record to damage, and the two need not
        // agree. In the Size case the fault waits for EXT 2 but damages record 0, the write of EXT
        // 1, at bytes 12 to 15.
        server.damage_exchanges({1, OFFSET_TANK_EXT_2, 1}, c.record, c.field, 0xDEAD);
        BlockBuilder request;
        request.write_u32(OFFSET_TANK_EXT_1, 5);
        request.read(OFFSET_TANK_EXT_2, 4);
        uint8_t* block = request.finish();
        // A copy of the tag and the records, taken before the server touches the block. Comparing
        // it byte by byte afterwards shows that only the four bytes of the chosen field changed.
        std::vector<uint8_t> before(block, block + 4 + request.record_bytes());
        EXPECT_EQ(server.exchange(block, request.record_bytes()), 1);
        EXPECT_EQ(server.space().s32(OFFSET_TANK_EXT_1), 5);  // carried out first
        for (uint32_t at = 0; at < before.size(); ++at) {
            const bool damaged =
                at >= c.record_at + c.field_at && at < c.record_at + c.field_at + 4;
            if (!damaged) {
                EXPECT_EQ(block[at], before[at]) << at;
            }
        }
        EXPECT_EQ(offset_load_u32(block + c.record_at + c.field_at), 0xDEADu);
    }
    // A write record has no destination: the fault leaves it alone.
    OffsetServer server;
    server.damage_exchanges({1, std::nullopt, 1}, 0, OffsetServer::RecordField::Destination, 9);
    BlockBuilder request;
    request.write_u32(OFFSET_TANK_EXT_1, 5);
    uint8_t* block = request.finish();
    server.exchange(block, request.record_bytes());
    // A write's data starts where a read has its destination word. The 5 still being there shows
    // that the data was not overwritten in its place.
    EXPECT_EQ(offset_load_u32(block + 4 + WRITE_HEADER_SIZE), 5u);
}

// A damage that writes what the field holds already changes nothing: it is
// told as such, and is no hit.
TEST(OffsetServer, DamageThatChangesNothingIsNoHit) {
    OffsetServer server;
    server.begin_frame();
    // Record 0 is a write, so its kind already holds the value the damage would store.
    server.damage_exchanges({1, std::nullopt, 1}, 0, OffsetServer::RecordField::Kind, RECORD_WRITE);
    BlockBuilder request;
    request.write_u32(OFFSET_TANK_EXT_1, 5);
    server.exchange(request.finish(), request.record_bytes());
    // The fault is still listed for the frame, but marked as missed and with the reason in its
    // text.
    ASSERT_EQ(server.frame_faults().size(), 1u);
    EXPECT_TRUE(server.frame_faults()[0].missed);
    EXPECT_NE(server.frame_faults()[0].text.find("kind already 0x2, nothing changed"),
              std::string::npos)
        << server.frame_faults()[0].text;
    // Whether or not the fault is still armed, no hit may have been counted for it.
    for (const auto& left : server.armed_faults()) {
        EXPECT_EQ(left.hits, 0u);
    }
}

TEST(OffsetServer, FramesExchangesAreLoggedAsReceived) {
    OffsetServer server;
    server.begin_frame();
    server.damage_record(server.next_exchange(), 0, OffsetServer::RecordField::Offset, 0x0400);
    // frame_exchange(2) names the second exchange of the current frame. No exchange came before
    // this frame, so that is number 2 overall.
    server.answer_on(server.frame_exchange(2), 0);
    BlockBuilder handshake;
    handshake.read(OFFSET_SERVER_VERSION, 4);
    handshake.write(OFFSET_CLIENT_ANNOUNCE, bytes_of(1200));
    server.exchange(handshake.finish(), handshake.record_bytes());
    BlockBuilder write;
    write.write_u32(OFFSET_ACCELERATION, 1);
    server.exchange(write.finish(), write.record_bytes());

    const std::vector<LoggedExchange>& log = server.frame_exchanges();
    // One flat list holds the records of all the frame's exchanges. Each exchange finds its own
    // from first_record on, record_count of them, so an index has to be added to first_record.
    const std::vector<LoggedRecord>& records = server.logged_records();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].number, 1u);
    EXPECT_EQ(log[0].answer, 1);
    ASSERT_EQ(log[0].record_count, 2u);
    EXPECT_EQ(records[log[0].first_record].offset, OFFSET_SERVER_VERSION);  // before the damage
    EXPECT_EQ(records[log[0].first_record + 1].kind, RECORD_WRITE);
    EXPECT_EQ(records[log[0].first_record + 1].size, 2u);
    // A refused exchange is logged as well, with the answer it got and the records it asked for.
    EXPECT_EQ(log[1].answer, 0);
    EXPECT_EQ(records[log[1].first_record].offset, OFFSET_ACCELERATION);
    EXPECT_TRUE(server.frame_log_complete());

    server.begin_frame();
    EXPECT_TRUE(server.frame_exchanges().empty());
    // The loop sends one exchange more than the log can hold. The log then stays at its limit and
    // reports itself incomplete, while the frame's counter still counts the extra exchange.
    for (size_t n = 0; n <= OffsetServer::LOGGED_EXCHANGES_MAX; ++n) {
        BlockBuilder request;
        request.read(OFFSET_TANK_EXT_1, 4);
        server.exchange(request.finish(), request.record_bytes());
    }
    EXPECT_EQ(server.frame_exchanges().size(), OffsetServer::LOGGED_EXCHANGES_MAX);
    EXPECT_FALSE(server.frame_log_complete());
    EXPECT_EQ(server.frame().exchanges, OffsetServer::LOGGED_EXCHANGES_MAX + 1);
}

// A window of the server's class from another program comes after the
// windows that were there; a message sent to it is answered 0 and kept as
// the server's error, since it carried the block's address to a stranger.
TEST(OffsetServer, ForeignWindowAnswersNothingAndIsReported) {
    OffsetServer server;
    // Opened before the server's own window, so that a search for the class finds the foreign one
    // first.
    server.open_foreign_window();
    server.open_foreign_window();  // one is enough
    server.open_window();
    HWND first = FindWindowExA(nullptr, nullptr, OFFSET_SERVER_WINDOW_CLASS, nullptr);
    ASSERT_NE(first, nullptr);
    DWORD owner = 0;
    GetWindowThreadProcessId(first, &owner);
    EXPECT_NE(owner, GetCurrentProcessId());
    // Searching on after the first window gives the server's own, and after that nothing. There
    // are two windows in all, although a foreign one was asked for twice.
    EXPECT_EQ(
        FindWindowExA(nullptr, FindWindowExA(nullptr, first, OFFSET_SERVER_WINDOW_CLASS, nullptr),
                      OFFSET_SERVER_WINDOW_CLASS, nullptr),
        nullptr);

    BlockBuilder request;
    request.write_u32(OFFSET_TANK_EXT_1, 9);
    EXPECT_EQ(SendMessageA(first, OFFSET_EXCHANGE_MSG, request.record_bytes(),
                           reinterpret_cast<LPARAM>(request.finish())),
              0);
    // The message is counted apart and never becomes an exchange, so the totals and the tank stay
    // at 0.
    EXPECT_EQ(server.foreign_messages(), 1u);
    EXPECT_EQ(server.totals().exchanges, 0u);
    EXPECT_EQ(server.space().s32(OFFSET_TANK_EXT_1), 0);
    EXPECT_TRUE(server.take_error());

    // Clearing the faults also closes the foreign window. The server's own stays open and is now
    // the first one found.
    server.clear_faults();
    EXPECT_FALSE(server.foreign_window_open());
    HWND own = FindWindowExA(nullptr, nullptr, OFFSET_SERVER_WINDOW_CLASS, nullptr);
    GetWindowThreadProcessId(own, &owner);
    EXPECT_EQ(owner, GetCurrentProcessId());
}

TEST(OffsetServer, WindowIsFoundOnlyWhileOpen) {
    OffsetServer server;
    EXPECT_EQ(FindWindowExA(nullptr, nullptr, OFFSET_SERVER_WINDOW_CLASS, nullptr), nullptr);
    ASSERT_TRUE(server.open_window());
    HWND window = FindWindowExA(nullptr, nullptr, OFFSET_SERVER_WINDOW_CLASS, nullptr);
    ASSERT_NE(window, nullptr);
    DWORD owner = 0;
    EXPECT_NE(GetWindowThreadProcessId(window, &owner), 0u);
    EXPECT_EQ(owner, GetCurrentProcessId());

    BlockBuilder request;
    request.write_u32(OFFSET_TANK_EXT_1, 9);
    uint8_t* block = request.finish();
    EXPECT_EQ(SendMessageA(window, OFFSET_EXCHANGE_MSG, request.record_bytes(),
                           reinterpret_cast<LPARAM>(block)),
              1);
    EXPECT_EQ(server.space().s32(OFFSET_TANK_EXT_1), 9);
    // The same block goes out again under another message number; the exchange count below stays
    // at 1.
    EXPECT_EQ(SendMessageA(window, 0x400, request.record_bytes(), reinterpret_cast<LPARAM>(block)),
              0);  // other messages are not exchanges
    EXPECT_EQ(server.totals().exchanges, 1u);

    server.close_window();
    EXPECT_EQ(FindWindowExA(nullptr, nullptr, OFFSET_SERVER_WINDOW_CLASS, nullptr), nullptr);
    // The old handle now leads nowhere: a message to it is answered 0 and its owner is reported as
    // 0.
    EXPECT_EQ(SendMessageA(window, OFFSET_EXCHANGE_MSG, request.record_bytes(),
                           reinterpret_cast<LPARAM>(block)),
              0);
    EXPECT_EQ(GetWindowThreadProcessId(window, &owner), 0u);
    EXPECT_TRUE(server.open_window());
    // The reopened window differs from the old handle, so a client that kept the old one has to
    // search again to reach the server.
    EXPECT_NE(FindWindowExA(nullptr, nullptr, OFFSET_SERVER_WINDOW_CLASS, nullptr),
              window);  // a new handle
}

TEST(OffsetServer, AbsentServerNeverOpensItsWindow) {
    OffsetServer server;
    server.open_window();
    // Making the server absent closes a window that is already open, and open_window() then
    // returns false until the absence is lifted.
    server.set_absent(true);
    EXPECT_FALSE(server.window_open());
    EXPECT_FALSE(server.open_window());
    EXPECT_EQ(FindWindowExA(nullptr, nullptr, OFFSET_SERVER_WINDOW_CLASS, nullptr), nullptr);
    server.set_absent(false);
    EXPECT_TRUE(server.open_window());
}

TEST(OffsetServer, ObserverFailureAnswersZeroAndIsKept) {
    OffsetServer server;
    server.open_window();
    // The exception must not travel out through SendMessageA to the caller. It becomes the answer
    // 0 and is held for take_error().
    server.set_write_observer([](uint32_t, uint32_t) { throw std::runtime_error("model failed"); });
    BlockBuilder request;
    request.write_u32(OFFSET_TANK_EXT_1, 9);
    HWND window = FindWindowExA(nullptr, nullptr, OFFSET_SERVER_WINDOW_CLASS, nullptr);
    EXPECT_EQ(SendMessageA(window, OFFSET_EXCHANGE_MSG, request.record_bytes(),
                           reinterpret_cast<LPARAM>(request.finish())),
              0);
    std::exception_ptr error = server.take_error();
    ASSERT_TRUE(error);
    EXPECT_THROW(std::rethrow_exception(error), std::runtime_error);
    // Taking the error also clears it, so the same failure is not reported twice.
    EXPECT_FALSE(server.take_error());
}

TEST(OffsetSpace, TypedAccessIsLittleEndianAndBounded) {
    OffsetSpace space;
    space.set_f64(OFFSET_ACCELERATION, -32.5);
    EXPECT_EQ(space.f64(OFFSET_ACCELERATION), -32.5);
    // Stored low byte first, the word lies as 44 33 22 11 from 0x10 on. Its upper half at 0x12 is
    // thus 22 11 and reads as 0x1122.
    space.set_u32(0x10, 0x11223344);
    uint8_t bytes[4];
    space.read(0x10, bytes, 4);
    EXPECT_EQ(bytes[0], 0x44);
    EXPECT_EQ(space.u16(0x12), 0x1122);
    space.set_s32(0xFFFC, -1);
    EXPECT_EQ(space.u32(0xFFFC), 0xFFFFFFFFu);
    // Four bytes from 0xFFFC end exactly at 0xFFFF, while from 0xFFFD they would need one more at
    // 0x10000.
    EXPECT_THROW(space.u32(0xFFFD), std::out_of_range);
    EXPECT_THROW(space.set_f64(0xFFF9, 0.0), std::out_of_range);
    // In 32 bits this offset plus the width of 2 wraps round to 1, which would look like a place
    // inside the space. It has to be refused all the same.
    EXPECT_THROW(space.u16(0xFFFFFFFF), std::out_of_range);
}

// The shim's window search, as the module's open uses it: top-level windows
// in the order they were made, class names without regard to case, the
// search resumed after a given window.
TEST(WindowShim, FindWindowWalksTopLevelWindowsInOrder) {
    auto none = [](UINT, WPARAM, LPARAM) -> LRESULT { return 0; };
    // Made first and owned by another process, this window comes ahead of b in the search. The
    // window of another class between them must be passed over.
    shim::ScopedWindow a(OFFSET_SERVER_WINDOW_CLASS, shim::other_process_id(), none);
    shim::ScopedWindow other("SomethingElse", shim::current_process_id(), none);
    // The class name is in lower case to show that case is ignored. The title lets a search tell
    // this window from a, which has the same class.
    shim::ScopedWindow b("uipcmain", shim::current_process_id(), none, "server");

    EXPECT_EQ(FindWindowExA(nullptr, nullptr, OFFSET_SERVER_WINDOW_CLASS, nullptr), a.handle());
    EXPECT_EQ(FindWindowExA(nullptr, a.handle(), OFFSET_SERVER_WINDOW_CLASS, nullptr), b.handle());
    EXPECT_EQ(FindWindowExA(nullptr, b.handle(), OFFSET_SERVER_WINDOW_CLASS, nullptr), nullptr);
    EXPECT_EQ(FindWindowExA(nullptr, nullptr, OFFSET_SERVER_WINDOW_CLASS, "server"), b.handle());
    // With a parent given, only that window's children are searched, not the top-level windows.
    EXPECT_EQ(FindWindowExA(a.handle(), nullptr, OFFSET_SERVER_WINDOW_CLASS, nullptr),
              nullptr);  // no children
    // No window has the handle 0x4. Resuming after it finds nothing rather than starting again
    // from the first window.
    EXPECT_EQ(
        FindWindowExA(nullptr, reinterpret_cast<HWND>(0x4), OFFSET_SERVER_WINDOW_CLASS, nullptr),
        nullptr);

    DWORD owner = 0;
    GetWindowThreadProcessId(a.handle(), &owner);
    EXPECT_NE(owner, GetCurrentProcessId());
    GetWindowThreadProcessId(b.handle(), &owner);
    EXPECT_EQ(owner, GetCurrentProcessId());
}

}  // namespace

// Each width reaches the very end of the 64 KiB space and not a byte past it,
// as the references that name offsets allow (offset:0xFFFE:u16).
TEST(OffsetSpace, EachWidthFitsUpToTheLastOffset) {
    // The last offset is 0x10000 less the width in bytes: 0xFFFE for 2, 0xFFFC for 4 and 0xFFF8
    // for 8.
    struct Case {
        const char* width;
        uint32_t last;  // the last offset where it fits
        void (*write)(OffsetSpace&, uint32_t);
    };
    const Case cases[] = {
        {"u16", 0xFFFE, [](OffsetSpace& s, uint32_t at) { s.set_u16(at, 0xBEEF); }},
        {"u32", 0xFFFC, [](OffsetSpace& s, uint32_t at) { s.set_u32(at, 0xDEADBEEF); }},
        {"f64", 0xFFF8, [](OffsetSpace& s, uint32_t at) { s.set_f64(at, 94.5); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        OffsetSpace space;
        EXPECT_NO_THROW(c.write(space, c.last));
        // One offset further on, the value's last byte would fall on 0x10000, so the write must
        // throw.
        EXPECT_THROW(c.write(space, c.last + 1), std::out_of_range);
    }
    // The table tries only writes; this checks that a read keeps to the same bound and gets back
    // what was stored at the very end.
    OffsetSpace space;
    space.set_u16(0xFFFE, 0xBEEF);
    EXPECT_EQ(space.u16(0xFFFE), 0xBEEF);
    EXPECT_THROW(space.u16(0xFFFF), std::out_of_range);
}
