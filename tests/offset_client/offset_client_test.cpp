// The offset client against deckhost's offset server, through the window
// shim: the handshake, every result code, the room rule, the walk that
// delivers read data, damaged replies, a connection replaced while the
// server has the block, and the choice of the server's window.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <utility>
#include <vector>

#include "deckhost/offset/offset_server.h"
#include "deckhost/platform/posix/window_shim.h"
#include "offset_client/offset_client.h"
#include "offset_client/offset_protocol.h"
#include "offset_client/request_block.h"
#include "offset_client/server_offsets.h"

namespace {

using deckhost::OffsetServer;
using deckhost::OffsetServerConfig;
namespace shim = deckhost::window_shim;

uint32_t address_of(const void* pointer) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pointer));
}

// One message as a server window received it, with the block as it was
// before the server touched it.
struct Received {
    UINT message;
    WPARAM wparam;
    LPARAM lparam;
    std::vector<uint8_t> block;
};

// A OFFSET_SERVER_WINDOW_CLASS window of this process that notes every message and passes
// the block on to the server.
class SpyWindow {
  public:
    explicit SpyWindow(OffsetServer& server)
        : window_(OFFSET_SERVER_WINDOW_CLASS, shim::current_process_id(),
                  [this, &server](UINT message, WPARAM wparam, LPARAM lparam) -> LRESULT {
                      auto* block = reinterpret_cast<uint8_t*>(lparam);
                      const std::size_t length = BLOCK_TAG_SIZE + wparam + BLOCK_END_SIZE;
                      received.push_back({message, wparam, lparam, {block, block + length}});
                      return server.exchange(block, static_cast<uint32_t>(wparam));
                  }) {}

    std::vector<Received> received;

  private:
    shim::ScopedWindow window_;
};

class OffsetClient : public ::testing::Test {
  protected:
    void TearDown() override { offset_close(); }

    bool open(int32_t wanted = 8) { return offset_open(wanted, &result, block, sizeof block); }
    bool process() { return offset_process(&result); }

    OffsetServer server;
    uint8_t block[128] = {};
    uint32_t result = 0xDEADBEEF;
};

// The server is there from the start.
class OffsetClientOpen : public OffsetClient {
  protected:
    void SetUp() override {
        server.open_window();
        ASSERT_TRUE(open()) << "result " << result;
        server.space().set_s32(OFFSET_TANK_EXT_1, 0x400000);
        server.space().set_f64(OFFSET_ACCELERATION, -12.5);
    }
};

TEST_F(OffsetClient, HandshakeSendsTwoReadsAndTheAnnounceWordInOneMessage) {
    SpyWindow spy(server);
    ASSERT_TRUE(open());
    EXPECT_EQ(result, OFFSET_OK);

    ASSERT_EQ(spy.received.size(), 1u);
    const Received& sent = spy.received[0];
    EXPECT_EQ(sent.message, 0x482u);
    EXPECT_EQ(sent.wparam, 54u);  // two reads of 16 + 4 bytes, one write of 12 + 2
    EXPECT_EQ(sent.lparam, static_cast<LPARAM>(address_of(block)));
    const uint8_t* b = sent.block.data();
    EXPECT_EQ(offset_load_u32(b),
              static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&offset_process)));
    EXPECT_EQ(offset_load_u32(b + 4), RECORD_READ);
    EXPECT_EQ(offset_load_u32(b + 8), 0x3304u);
    EXPECT_EQ(offset_load_u32(b + 12), 4u);
    EXPECT_EQ(offset_load_u32(b + 24), RECORD_READ);
    EXPECT_EQ(offset_load_u32(b + 28), 0x3308u);
    EXPECT_EQ(offset_load_u32(b + 32), 4u);
    EXPECT_EQ(offset_load_u32(b + 44), RECORD_WRITE);
    EXPECT_EQ(offset_load_u32(b + 48), 0x330Au);
    EXPECT_EQ(offset_load_u32(b + 52), 2u);
    EXPECT_EQ(offset_load_u16(b + 56), 1200u);
    EXPECT_EQ(offset_load_u32(b + 58), RECORD_END);

    EXPECT_EQ(server.announced_word(), 1200);
    // The server's answer, as the two reads received it.
    EXPECT_EQ(offset_load_u32(block + 20), 0x19980005u);
    EXPECT_EQ(offset_load_u32(block + 40), 0xFADE0008u);
}

TEST_F(OffsetClient, RecordsArePackedByteForByteWithoutPadding) {
    SpyWindow spy(server);
    ASSERT_TRUE(open());
    int32_t level = 0;
    const double acceleration = 3.25;
    uint8_t odd[3] = {0xA1, 0xB2, 0xC3};
    ASSERT_TRUE(offset_write(0x0100, 3, odd, &result));
    ASSERT_TRUE(offset_read(OFFSET_TANK_EXT_1, 4, &level, &result));
    ASSERT_TRUE(offset_write(OFFSET_ACCELERATION, 8, &acceleration, &result));
    ASSERT_TRUE(process());

    ASSERT_EQ(spy.received.size(), 2u);
    const Received& sent = spy.received[1];
    EXPECT_EQ(sent.wparam, 15u + 20u + 20u);
    const uint8_t* b = sent.block.data();
    const uint8_t expected_write[] = {2, 0, 0, 0, 0x00, 0x01, 0, 0, 3, 0, 0, 0, 0xA1, 0xB2, 0xC3};
    EXPECT_EQ(std::memcmp(b + 4, expected_write, sizeof expected_write), 0);
    EXPECT_EQ(offset_load_u32(b + 19), RECORD_READ);  // starts at an odd byte
    EXPECT_EQ(offset_load_u32(b + 23), OFFSET_TANK_EXT_1);
    EXPECT_EQ(offset_load_u32(b + 27), 4u);
    EXPECT_EQ(offset_load_u32(b + 31), address_of(&level));
    EXPECT_EQ(offset_load_u32(b + 35), 0u);  // a zeroed data area
    EXPECT_EQ(offset_load_u32(b + 39), RECORD_WRITE);
    EXPECT_EQ(offset_load_u32(b + 43), OFFSET_ACCELERATION);
    EXPECT_EQ(offset_load_u32(b + 47), 8u);
    EXPECT_EQ(std::memcmp(b + 51, &acceleration, 8), 0);
    EXPECT_EQ(offset_load_u32(b + 59), RECORD_END);
}

// Open against servers of every kind, and with blocks of every size that
// matters. The handshake needs 52 bytes for its second read and 66 for its
// write; below that open fails without sending anything.
struct OpenCase {
    const char* what;
    OffsetServerConfig server;
    int32_t wanted;
    uint32_t block_size;
    uint32_t code;
    uint64_t exchanges;
};

const OffsetServerConfig kPlain{};

const OpenCase kOpenCases[] = {
    {"lowest version, simulator 8", {0x19980005, 0xFADE, 8}, 8, 128, OFFSET_OK, 1},
    {"any simulator accepted", {0x19980005, 0xFADE, 7}, 0, 128, OFFSET_OK, 1},
    {"newer version", {0xFFFFFFFF, 0xFADE, 8}, 8, 128, OFFSET_OK, 1},
    {"older version", {0x19980004, 0xFADE, 8}, 8, 128, OFFSET_ERR_VERSION, 1},
    {"wrong mark", {0x19980005, 0xFADF, 8}, 8, 128, OFFSET_ERR_VERSION, 1},
    {"other simulator", {0x19980005, 0xFADE, 7}, 8, 128, OFFSET_ERR_WRONG_SIM, 1},
    {"block below the minimum", kPlain, 8, 31, OFFSET_ERR_BAD_ARGS, 0},
    {"block of 32", kPlain, 8, 32, OFFSET_ERR_NO_ROOM, 0},
    {"block of 51", kPlain, 8, 51, OFFSET_ERR_NO_ROOM, 0},
    {"block of 52", kPlain, 8, 52, OFFSET_ERR_NO_ROOM, 0},
    {"block of 65", kPlain, 8, 65, OFFSET_ERR_NO_ROOM, 0},
    {"block of 66", kPlain, 8, 66, OFFSET_OK, 1},
    {"block above the cap", kPlain, 8, 0x7F01, OFFSET_OK, 1},
};

TEST_F(OffsetClient, OpenAgainstEachServerAndBlockSize) {
    static uint8_t big[0x7F01];
    for (const OpenCase& c : kOpenCases) {
        SCOPED_TRACE(c.what);
        OffsetServer each(c.server);
        each.open_window();
        result = 0xDEADBEEF;
        const bool opened = offset_open(c.wanted, &result, big, c.block_size);
        EXPECT_EQ(result, c.code);
        EXPECT_EQ(opened, c.code == OFFSET_OK);
        EXPECT_EQ(each.totals().exchanges, c.exchanges);
        uint32_t probe = 0xDEADBEEF;
        int32_t level = 0;
        offset_read(OFFSET_TANK_EXT_1, 4, &level, &probe);
        EXPECT_EQ(probe, opened ? OFFSET_OK : OFFSET_ERR_NOT_OPEN);  // failures leave it closed
        offset_close();
    }
}

TEST_F(OffsetClient, RequestedSimulatorIsComparedWithTheMarkCleared) {
    server.configure({0x19980005, 0xFADE, 7});
    server.open_window();
    EXPECT_FALSE(open(8));
    EXPECT_EQ(result, OFFSET_ERR_WRONG_SIM);
    EXPECT_TRUE(open(7));  // 0xFADE0007 is taken as simulator 7
}

TEST_F(OffsetClient, NullBlockIsRefused) {
    server.open_window();
    EXPECT_FALSE(offset_open(8, &result, nullptr, 128));
    EXPECT_EQ(result, OFFSET_ERR_BAD_ARGS);
}

TEST_F(OffsetClient, NoServerWindowGivesNoServer) {
    EXPECT_FALSE(open());
    EXPECT_EQ(result, OFFSET_ERR_NO_SERVER);
}

TEST_F(OffsetClient, FailedHandshakeExchangeClosesTheConnection) {
    server.open_window();
    server.answer_on(1, 0);
    EXPECT_FALSE(open());
    EXPECT_EQ(result, OFFSET_ERR_EXCHANGE);
    EXPECT_FALSE(offset_process(&result));
    EXPECT_EQ(result, OFFSET_ERR_NOT_OPEN);
}

// The server lives in the simulator's process: windows of its class that
// other programs own are passed over and never sent a block.
TEST_F(OffsetClient, WindowsOfOtherProcessesArePassedOver) {
    int foreign_messages = 0;
    auto count = [&](UINT, WPARAM, LPARAM) -> LRESULT {
        ++foreign_messages;
        return 1;
    };
    shim::ScopedWindow before(OFFSET_SERVER_WINDOW_CLASS, shim::other_process_id(), count);
    server.open_window();
    shim::ScopedWindow after(OFFSET_SERVER_WINDOW_CLASS, shim::other_process_id(), count);

    EXPECT_TRUE(open());
    EXPECT_EQ(server.totals().exchanges, 1u);
    int32_t level = 0;
    ASSERT_TRUE(offset_read(OFFSET_TANK_EXT_1, 4, &level, &result));
    EXPECT_TRUE(process());
    EXPECT_EQ(server.totals().exchanges, 2u);
    EXPECT_EQ(foreign_messages, 0);
}

TEST_F(OffsetClient, OnlyOtherProcessesWindowsGiveNoServer) {
    int foreign_messages = 0;
    auto count = [&](UINT, WPARAM, LPARAM) -> LRESULT {
        ++foreign_messages;
        return 1;
    };
    shim::ScopedWindow first(OFFSET_SERVER_WINDOW_CLASS, shim::other_process_id(), count);
    shim::ScopedWindow second(OFFSET_SERVER_WINDOW_CLASS, shim::other_process_id(), count);
    EXPECT_FALSE(open());
    EXPECT_EQ(result, OFFSET_ERR_NO_SERVER);
    EXPECT_EQ(foreign_messages, 0);
}

TEST_F(OffsetClientOpen, SecondOpenIsRefusedAndTheFirstBlockStaysInUse) {
    SpyWindow spy(server);  // found after the server's window; not used
    uint8_t other[128] = {};
    EXPECT_FALSE(offset_open(8, &result, other, sizeof other));
    EXPECT_EQ(result, OFFSET_ERR_ALREADY_OPEN);
    int32_t level = 0;
    ASSERT_TRUE(offset_read(OFFSET_TANK_EXT_1, 4, &level, &result));
    ASSERT_TRUE(process());
    EXPECT_EQ(level, 0x400000);
    EXPECT_EQ(offset_load_u32(block + 4), RECORD_READ);
    EXPECT_EQ(offset_load_u32(other + 4), 0u);
}

TEST_F(OffsetClientOpen, ReadsAreDeliveredOnlyBySuccessfulExchanges) {
    int32_t level = 77;
    double acceleration = 0;
    ASSERT_TRUE(offset_read(OFFSET_TANK_EXT_1, 4, &level, &result));
    ASSERT_TRUE(offset_read(OFFSET_ACCELERATION, 8, &acceleration, &result));
    EXPECT_EQ(level, 77);  // nothing before the exchange

    server.answer_on(server.next_exchange(), 2);
    EXPECT_FALSE(process());
    EXPECT_EQ(result, OFFSET_ERR_EXCHANGE);
    EXPECT_EQ(level, 77);

    // The failed exchange used the queue up; the connection stays open.
    EXPECT_FALSE(process());
    EXPECT_EQ(result, OFFSET_ERR_NOTHING_QUEUED);
    ASSERT_TRUE(offset_read(OFFSET_TANK_EXT_1, 4, &level, &result));
    ASSERT_TRUE(offset_read(OFFSET_ACCELERATION, 8, &acceleration, &result));
    EXPECT_TRUE(process());
    EXPECT_EQ(result, OFFSET_OK);
    EXPECT_EQ(level, 0x400000);
    EXPECT_EQ(acceleration, -12.5);
}

TEST_F(OffsetClientOpen, WriteCarriesTheSourceAsItWasWhenQueued) {
    int32_t level = 0x123456;
    ASSERT_TRUE(offset_write(OFFSET_TANK_EXT_2, 4, &level, &result));
    level = 0;
    ASSERT_TRUE(process());
    EXPECT_EQ(server.space().s32(OFFSET_TANK_EXT_2), 0x123456);
}

TEST_F(OffsetClientOpen, NothingQueuedSendsNoMessage) {
    const uint64_t before = server.totals().exchanges;
    EXPECT_FALSE(process());
    EXPECT_EQ(result, OFFSET_ERR_NOTHING_QUEUED);
    EXPECT_EQ(server.totals().exchanges, before);
}

TEST_F(OffsetClientOpen, CloseDropsQueuedRecordsAndEndsEveryOperation) {
    int32_t level = 0;
    ASSERT_TRUE(offset_read(OFFSET_TANK_EXT_1, 4, &level, &result));
    offset_close();
    EXPECT_FALSE(offset_read(OFFSET_TANK_EXT_1, 4, &level, &result));
    EXPECT_EQ(result, OFFSET_ERR_NOT_OPEN);
    EXPECT_FALSE(offset_read_prefilled(OFFSET_TANK_EXT_1, 4, &level, &result));
    EXPECT_EQ(result, OFFSET_ERR_NOT_OPEN);
    EXPECT_FALSE(offset_write(OFFSET_TANK_EXT_1, 4, &level, &result));
    EXPECT_EQ(result, OFFSET_ERR_NOT_OPEN);
    EXPECT_FALSE(process());
    EXPECT_EQ(result, OFFSET_ERR_NOT_OPEN);

    ASSERT_TRUE(open());
    EXPECT_FALSE(process());
    EXPECT_EQ(result, OFFSET_ERR_NOTHING_QUEUED);
    EXPECT_EQ(level, 0);
}

// A server window that has gone after open fails every exchange; the client
// keeps its handle, so even a new server window is not found again until
// the connection is opened anew.
TEST_F(OffsetClientOpen, WindowGoneAfterOpenFailsEveryExchange) {
    server.close_window();
    int32_t level = 5;
    ASSERT_TRUE(offset_read(OFFSET_TANK_EXT_1, 4, &level, &result));
    EXPECT_FALSE(process());
    EXPECT_EQ(result, OFFSET_ERR_EXCHANGE);

    server.open_window();
    ASSERT_TRUE(offset_read(OFFSET_TANK_EXT_1, 4, &level, &result));
    EXPECT_FALSE(process());
    EXPECT_EQ(result, OFFSET_ERR_EXCHANGE);
    EXPECT_EQ(level, 5);

    EXPECT_FALSE(open());
    EXPECT_EQ(result, OFFSET_ERR_ALREADY_OPEN);
    offset_close();
    EXPECT_TRUE(open());
    ASSERT_TRUE(offset_read(OFFSET_TANK_EXT_1, 4, &level, &result));
    EXPECT_TRUE(process());
    EXPECT_EQ(level, 0x400000);
}

// The room rule: a record fits when what is queued, the record and 8 bytes
// more (the end word and a spare) fit the block's usable size, which is
// capped at 0x7F00. Sizes too large for 32-bit sums are refused, not
// wrapped around.
struct RoomCase {
    uint32_t block_size;
    bool read;
    uint32_t size;
    bool fits;
};

const RoomCase kRoomCases[] = {
    {128, false, 104, true},
    {128, false, 105, false},
    {128, true, 100, true},
    {128, true, 101, false},
    {0x7F01, false, 0x7F00 - 24, true},
    {0x7F01, false, 0x7F00 - 23, false},
    {0x7F01, true, 0x7F00 - 28, true},
    {0x7F01, true, 0x7F00 - 27, false},
    {128, false, 0xFFFFFFEC, false},
    {128, true, 0xFFFFFFE8, false},
    {128, true, 0xFFFFFFFF, false},
};

TEST_F(OffsetClient, RoomRule) {
    static uint8_t big[0x7F01];
    static uint8_t data[0x7F00];
    server.open_window();
    for (const RoomCase& c : kRoomCases) {
        SCOPED_TRACE(testing::Message()
                     << c.block_size << (c.read ? " read " : " write ") << c.size);
        ASSERT_TRUE(offset_open(8, &result, big, c.block_size));
        const bool queued =
            c.read ? offset_read(0, c.size, data, &result) : offset_write(0, c.size, data, &result);
        EXPECT_EQ(queued, c.fits);
        EXPECT_EQ(result, c.fits ? OFFSET_OK : OFFSET_ERR_NO_ROOM);
        // A refused record leaves the queue as it was.
        EXPECT_EQ(offset_process(&result), c.fits);
        EXPECT_EQ(result, c.fits ? OFFSET_OK : OFFSET_ERR_NOTHING_QUEUED);
        offset_close();
    }
}

TEST_F(OffsetClientOpen, RefusedRecordKeepsTheRecordsBeforeIt) {
    int32_t level = 0;
    uint8_t data[100] = {};
    ASSERT_TRUE(offset_read(OFFSET_TANK_EXT_1, 4, &level, &result));
    EXPECT_FALSE(offset_write(0, 100, data, &result));
    EXPECT_EQ(result, OFFSET_ERR_NO_ROOM);
    ASSERT_TRUE(process());
    EXPECT_EQ(level, 0x400000);
    EXPECT_EQ(server.totals().reads, 3u);  // two at open, one here
    EXPECT_EQ(server.totals().writes, 1u);
}

TEST_F(OffsetClient, NullDestinationsAndEmptyRecords) {
    SpyWindow spy(server);
    ASSERT_TRUE(open());
    int32_t level = 0x11223344;
    ASSERT_TRUE(offset_read(OFFSET_TANK_EXT_1, 4, nullptr, &result));
    ASSERT_TRUE(offset_read_prefilled(OFFSET_TANK_EXT_1, 4, nullptr, &result));
    ASSERT_TRUE(offset_read_prefilled(OFFSET_TANK_EXT_2, 4, &level, &result));
    ASSERT_TRUE(offset_read(OFFSET_TANK_EXT_1, 0, &level, &result));
    ASSERT_TRUE(offset_write(OFFSET_TANK_EXT_1, 0, nullptr, &result));
    ASSERT_TRUE(process());

    const Received& sent = spy.received.back();
    EXPECT_EQ(sent.wparam, 3u * 20u + 16u + 12u);  // the empty records are bare headers
    const uint8_t* b = sent.block.data();
    EXPECT_EQ(offset_load_u32(b + 4 + 12), 0u);            // null destination
    EXPECT_EQ(offset_load_u32(b + 4 + 16), 0u);            // zeroed data
    EXPECT_EQ(offset_load_u32(b + 24 + 12), 0u);           // prefilled from null:
    EXPECT_EQ(offset_load_u32(b + 24 + 16), 0u);           // zeroed data
    EXPECT_EQ(offset_load_u32(b + 44 + 16), 0x11223344u);  // prefilled from the destination
    EXPECT_EQ(offset_load_u32(b + 64 + 8), 0u);
    EXPECT_EQ(offset_load_u32(b + 80 + 8), 0u);
    EXPECT_EQ(offset_load_u32(b + 92), RECORD_END);

    EXPECT_EQ(server.frame().reads, 2u + 4u);
    EXPECT_EQ(level, 0);  // the prefilled read delivered the server's contents
}

// A OFFSET_SERVER_WINDOW_CLASS window of this process whose server carries out each block
// and then hands it to `after`, which may rewrite it as a faulty server
// would.
class RewritingWindow {
  public:
    using Rewrite = std::function<void(uint8_t* block)>;

    RewritingWindow(OffsetServer& server, Rewrite after)
        : window_(OFFSET_SERVER_WINDOW_CLASS, shim::current_process_id(),
                  [&server, after](UINT, WPARAM wparam, LPARAM lparam) -> LRESULT {
                      auto* block = reinterpret_cast<uint8_t*>(lparam);
                      const LRESULT answer = server.exchange(block, static_cast<uint32_t>(wparam));
                      after(block);
                      return answer;
                  }) {}

  private:
    shim::ScopedWindow window_;
};

// A server that carries out the block and then damages one header word: a
// kind, offset, size or destination of any record, or the end word. The
// exchange fails with 13 and delivers nothing at all, not even the records
// before the damaged one; no header, however damaged, makes the client copy
// anywhere.
//
// The block: tag | read of EXT1 at 4 | write at 24 | read of EXT2 at 44 |
// end word at 64.
struct DamageCase {
    const char* what;
    uint32_t at;  // byte of the block where the word is rewritten
    uint32_t value;
    bool to_canary;  // the value is the canary's address
};

const DamageCase kDamageCases[] = {
    {"first read made a write", 4, RECORD_WRITE, false},
    {"first read of another kind", 4, 7, false},
    {"first read ended", 4, RECORD_END, false},
    {"first read of another offset", 4 + 4, 0x0B74, false},
    {"first read larger", 4 + 8, 5, false},
    {"first read smaller", 4 + 8, 0, false},
    {"first read sent elsewhere", 4 + 12, 0, true},
    {"first read to no destination", 4 + 12, 0, false},
    {"write made a read", 24, RECORD_READ, false},
    {"write ended", 24, RECORD_END, false},
    {"write of another offset", 24 + 4, 0x0201, false},
    {"write larger than the block", 24 + 8, 0xFFFFFFF0, false},
    {"last read past the records", 44 + 8, 100, false},
    {"last read huge", 44 + 8, 0x7FFFFFFF, false},
    {"last read sent elsewhere", 44 + 12, 0, true},
    {"end word made a read", 64, RECORD_READ, false},
    {"end word of another kind", 64, 9, false},
};

TEST_F(OffsetClient, DamagedHeaderFailsTheExchangeAndDeliversNothing) {
    server.space().set_s32(OFFSET_TANK_EXT_1, 0x400000);
    server.space().set_s32(OFFSET_TANK_EXT_2, 0x200000);
    int32_t canary = -1;
    const DamageCase* damage = nullptr;
    RewritingWindow window(server, [&](uint8_t* sent) {
        if (damage != nullptr) {
            offset_store_u32(sent + damage->at,
                             damage->to_canary ? address_of(&canary) : damage->value);
        }
    });
    for (const DamageCase& c : kDamageCases) {
        SCOPED_TRACE(c.what);
        damage = nullptr;
        ASSERT_TRUE(open());
        int32_t first = -1;
        int32_t last = -1;
        // A write whose data starts with an address: made a read, its data
        // would be taken for a destination.
        const uint32_t forged[2] = {address_of(&canary), 4};
        ASSERT_TRUE(offset_read(OFFSET_TANK_EXT_1, 4, &first, &result));
        ASSERT_TRUE(offset_write(0x0200, 8, forged, &result));
        ASSERT_TRUE(offset_read(OFFSET_TANK_EXT_2, 4, &last, &result));
        damage = &c;
        EXPECT_FALSE(process());
        EXPECT_EQ(result, OFFSET_ERR_EXCHANGE);
        EXPECT_EQ(first, -1);
        EXPECT_EQ(last, -1);
        EXPECT_EQ(canary, -1);
        offset_close();
    }
}

TEST_F(OffsetClient, DamagedHandshakeFailsOpenAndLeavesItClosed) {
    server.open_window();
    server.damage_record(server.next_exchange(), 1, OffsetServer::RecordField::Size, 2);
    EXPECT_FALSE(open());
    EXPECT_EQ(result, OFFSET_ERR_EXCHANGE);
    EXPECT_FALSE(process());
    EXPECT_EQ(result, OFFSET_ERR_NOT_OPEN);
    EXPECT_TRUE(open());
}

TEST_F(OffsetClientOpen, UnknownKindIsClearedInTheBlock) {
    int32_t level = -1;
    ASSERT_TRUE(offset_read(OFFSET_TANK_EXT_1, 4, &level, &result));
    server.damage_record(server.next_exchange(), 0, OffsetServer::RecordField::Kind, 9);
    EXPECT_FALSE(process());
    EXPECT_EQ(result, OFFSET_ERR_EXCHANGE);
    EXPECT_EQ(level, -1);
    EXPECT_EQ(offset_load_u32(block + 4), RECORD_END);
}

TEST_F(OffsetClientOpen, DamageLastsOneExchange) {
    int32_t level = -1;
    ASSERT_TRUE(offset_read(OFFSET_TANK_EXT_1, 4, &level, &result));
    server.damage_record(server.next_exchange(), 0, OffsetServer::RecordField::Size, 1000);
    EXPECT_FALSE(process());
    EXPECT_EQ(level, -1);
    ASSERT_TRUE(offset_read(OFFSET_TANK_EXT_1, 4, &level, &result));
    ASSERT_TRUE(process());
    EXPECT_EQ(level, 0x400000);
}

TEST_F(OffsetClientOpen, WriteFromNoSourceWritesZeros) {
    server.space().set_s32(OFFSET_TANK_EXT_2, 0x123456);
    ASSERT_TRUE(offset_write(OFFSET_TANK_EXT_2, 4, nullptr, &result));
    EXPECT_EQ(offset_load_u32(block + 4 + 12), 0u);
    ASSERT_TRUE(process());
    EXPECT_EQ(server.space().s32(OFFSET_TANK_EXT_2), 0);
}

// While the module waits for the server's answer, the host may run other
// gauges' callbacks: one that disconnects closes the connection, one that
// connects opens it again with its own block, or with the same one. The
// exchange in flight is then a failed one that delivers nothing, and the
// connection stays as the other gauges left it.
struct ReplacedCase {
    const char* what;
    bool reopened;
    bool same_block;
};

const ReplacedCase kReplacedCases[] = {
    {"closed", false, false},
    {"opened again with another block", true, false},
    {"opened again with the same block", true, true},
};

TEST_F(OffsetClient, ConnectionReplacedDuringAnExchange) {
    server.space().set_s32(OFFSET_TANK_EXT_1, 0x400000);
    uint8_t other[128] = {};
    const ReplacedCase* replace = nullptr;
    uint32_t reopen_result = 0xDEADBEEF;
    shim::ScopedWindow window(
        OFFSET_SERVER_WINDOW_CLASS, shim::current_process_id(),
        [&](UINT, WPARAM wparam, LPARAM lparam) -> LRESULT {
            const LRESULT answer =
                server.exchange(reinterpret_cast<uint8_t*>(lparam), static_cast<uint32_t>(wparam));
            if (const ReplacedCase* c = std::exchange(replace, nullptr)) {
                offset_close();
                if (c->reopened) {
                    offset_open(8, &reopen_result, c->same_block ? block : other, 128);
                }
            }
            return answer;
        });
    for (const ReplacedCase& c : kReplacedCases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(open());
        int32_t level = -1;
        ASSERT_TRUE(offset_read(OFFSET_TANK_EXT_1, 4, &level, &result));
        replace = &c;
        EXPECT_FALSE(process());
        EXPECT_EQ(result, OFFSET_ERR_EXCHANGE);
        EXPECT_EQ(level, -1);

        // The next gauge's reads go into the block of the connection in use.
        EXPECT_EQ(offset_read(OFFSET_TANK_EXT_1, 4, &level, &result), c.reopened);
        EXPECT_EQ(result, c.reopened ? OFFSET_OK : OFFSET_ERR_NOT_OPEN);
        if (c.reopened) {
            EXPECT_EQ(reopen_result, OFFSET_OK);
            const uint8_t* in_use = c.same_block ? block : other;
            EXPECT_EQ(offset_load_u32(in_use + 4), RECORD_READ);
            EXPECT_EQ(offset_load_u32(in_use + 4 + 12), address_of(&level));
            EXPECT_TRUE(process());
            EXPECT_EQ(level, 0x400000);
        }
        offset_close();
    }
}

TEST_F(OffsetClient, ConnectionReplacedDuringTheHandshakeStands) {
    uint8_t other[128] = {};
    bool replace = true;
    uint32_t reopen_result = 0xDEADBEEF;
    shim::ScopedWindow window(OFFSET_SERVER_WINDOW_CLASS, shim::current_process_id(),
                              [&](UINT, WPARAM wparam, LPARAM lparam) -> LRESULT {
                                  const LRESULT answer =
                                      server.exchange(reinterpret_cast<uint8_t*>(lparam),
                                                      static_cast<uint32_t>(wparam));
                                  if (std::exchange(replace, false)) {
                                      offset_close();
                                      offset_open(8, &reopen_result, other, sizeof other);
                                  }
                                  return answer;
                              });
    EXPECT_FALSE(open());
    EXPECT_EQ(result, OFFSET_ERR_EXCHANGE);
    EXPECT_EQ(reopen_result, OFFSET_OK);

    server.space().set_s32(OFFSET_TANK_EXT_1, 0x400000);
    int32_t level = -1;
    ASSERT_TRUE(offset_read(OFFSET_TANK_EXT_1, 4, &level, &result));
    EXPECT_EQ(offset_load_u32(other + 4), RECORD_READ);
    EXPECT_TRUE(process());
    EXPECT_EQ(level, 0x400000);
}

}  // namespace

// Another gauge's callback run while the server has the handshake: the
// connection is not open until the handshake has passed, so that gauge's
// reads, writes and exchanges are refused as on a closed connection and
// nothing of them reaches a server not yet checked. The handshake goes on
// undisturbed, and one that fails leaves the connection closed.
struct HandshakeNestingCase {
    const char* what;
    OffsetServerConfig server;
    uint32_t code;
};

const HandshakeNestingCase kHandshakeNesting[] = {
    {"a sound server", {0x19980005, 0xFADE, 8}, OFFSET_OK},
    {"an old server", {0x19980004, 0xFADE, 8}, OFFSET_ERR_VERSION},
    {"another simulator", {0x19980005, 0xFADE, 7}, OFFSET_ERR_WRONG_SIM},
};

TEST_F(OffsetClient, GaugesRunDuringTheHandshakeWaitForIt) {
    for (const HandshakeNestingCase& c : kHandshakeNesting) {
        SCOPED_TRACE(c.what);
        OffsetServer each(c.server);
        bool nest = true;
        int messages = 0;
        uint32_t nested_read = 0xDEADBEEF;
        uint32_t nested_write = 0xDEADBEEF;
        uint32_t nested_process = 0xDEADBEEF;
        int32_t level = -1;
        const double acceleration = 32.2;
        shim::ScopedWindow window(
            OFFSET_SERVER_WINDOW_CLASS, shim::current_process_id(),
            [&](UINT, WPARAM wparam, LPARAM lparam) -> LRESULT {
                ++messages;
                const LRESULT answer = each.exchange(reinterpret_cast<uint8_t*>(lparam),
                                                     static_cast<uint32_t>(wparam));
                if (std::exchange(nest, false)) {
                    offset_read(OFFSET_TANK_EXT_1, 4, &level, &nested_read);
                    offset_write(OFFSET_ACCELERATION, 8, &acceleration, &nested_write);
                    offset_process(&nested_process);
                }
                return answer;
            });
        result = 0xDEADBEEF;
        EXPECT_EQ(open(), c.code == OFFSET_OK);
        EXPECT_EQ(result, c.code);
        EXPECT_EQ(nested_read, OFFSET_ERR_NOT_OPEN);
        EXPECT_EQ(nested_write, OFFSET_ERR_NOT_OPEN);
        EXPECT_EQ(nested_process, OFFSET_ERR_NOT_OPEN);
        EXPECT_EQ(messages, 1);  // the handshake alone
        EXPECT_EQ(each.space().f64(OFFSET_ACCELERATION), 0.0);

        // Open after a sound handshake, closed after a failed one.
        uint32_t probe = 0xDEADBEEF;
        EXPECT_EQ(offset_write(OFFSET_ACCELERATION, 8, &acceleration, &probe), c.code == OFFSET_OK);
        EXPECT_EQ(probe, c.code == OFFSET_OK ? OFFSET_OK : OFFSET_ERR_NOT_OPEN);
        // A second open makes a handshake of its own after a failed one.
        offset_open(8, &probe, block, sizeof block);
        EXPECT_EQ(probe, c.code == OFFSET_OK ? OFFSET_ERR_ALREADY_OPEN : c.code);
        EXPECT_EQ(messages, c.code == OFFSET_OK ? 1 : 2);
        offset_close();
    }
}

// Another gauge's callback run while the server has an ordinary exchange,
// queuing records of its own and exchanging them. Once sent, the records in
// flight are no longer queued: the other gauge's records start a new queue
// at the block's start, and its exchange carries them alone. The exchange
// in flight, whose block was taken back, fails and delivers nothing.
TEST_F(OffsetClient, GaugeRunDuringAnExchangeSendsOnlyItsOwnRecords) {
    bool nest = false;
    int32_t nested_level = -1;
    uint32_t nested_process = 0xDEADBEEF;
    const double acceleration = 32.2;
    std::vector<std::vector<uint8_t>> sent;  // the records of each message
    shim::ScopedWindow window(
        OFFSET_SERVER_WINDOW_CLASS, shim::current_process_id(),
        [&](UINT, WPARAM wparam, LPARAM lparam) -> LRESULT {
            auto* data = reinterpret_cast<uint8_t*>(lparam);
            sent.emplace_back(data + BLOCK_TAG_SIZE, data + BLOCK_TAG_SIZE + wparam);
            const LRESULT answer = server.exchange(data, static_cast<uint32_t>(wparam));
            if (std::exchange(nest, false)) {
                uint32_t code = 0xDEADBEEF;
                EXPECT_TRUE(offset_read(OFFSET_TANK_TIP_1, 4, &nested_level, &code));
                EXPECT_TRUE(offset_write(OFFSET_ACCELERATION, 8, &acceleration, &code));
                offset_process(&nested_process);
            }
            return answer;
        });
    server.space().set_s32(OFFSET_TANK_EXT_1, 0x400000);
    server.space().set_s32(OFFSET_TANK_TIP_1, 0x200000);
    ASSERT_TRUE(open());
    const uint64_t writes_before = server.totals().writes;
    sent.clear();

    int32_t level = -1;
    const int32_t written = 0x123456;
    ASSERT_TRUE(offset_read(OFFSET_TANK_EXT_1, 4, &level, &result));
    ASSERT_TRUE(offset_write(OFFSET_TANK_AUX_1, 4, &written, &result));
    nest = true;
    EXPECT_FALSE(process());
    EXPECT_EQ(result, OFFSET_ERR_EXCHANGE);
    EXPECT_EQ(level, -1);  // delivered nothing

    // The other gauge's exchange carried its two records and nothing else,
    // and delivered its read.
    EXPECT_EQ(nested_process, OFFSET_OK);
    EXPECT_EQ(nested_level, 0x200000);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].size(), (16u + 4) + (12u + 8));
    EXPECT_EQ(offset_load_u32(sent[1].data() + RECORD_OFFSET_AT), OFFSET_TANK_TIP_1);
    EXPECT_EQ(server.space().f64(OFFSET_ACCELERATION), 32.2);
    // The outer write was carried out once, by its own exchange.
    EXPECT_EQ(server.totals().writes - writes_before, 2u);
    EXPECT_EQ(server.space().s32(OFFSET_TANK_AUX_1), 0x123456);

    // The connection goes on: nothing is left queued.
    EXPECT_FALSE(process());
    EXPECT_EQ(result, OFFSET_ERR_NOTHING_QUEUED);
    ASSERT_TRUE(offset_read(OFFSET_TANK_EXT_1, 4, &level, &result));
    EXPECT_TRUE(process());
    EXPECT_EQ(level, 0x400000);
}

// A record queued while the server has the block, and not exchanged there,
// stays queued for the next exchange; the exchange in flight fails.
TEST_F(OffsetClient, RecordQueuedDuringAnExchangeWaitsForTheNext) {
    bool nest = false;
    const double acceleration = -3.5;
    shim::ScopedWindow window(
        OFFSET_SERVER_WINDOW_CLASS, shim::current_process_id(),
        [&](UINT, WPARAM wparam, LPARAM lparam) -> LRESULT {
            const LRESULT answer =
                server.exchange(reinterpret_cast<uint8_t*>(lparam), static_cast<uint32_t>(wparam));
            if (std::exchange(nest, false)) {
                uint32_t code = 0xDEADBEEF;
                EXPECT_TRUE(offset_write(OFFSET_ACCELERATION, 8, &acceleration, &code));
            }
            return answer;
        });
    server.space().set_s32(OFFSET_TANK_EXT_1, 0x400000);
    ASSERT_TRUE(open());
    int32_t level = -1;
    ASSERT_TRUE(offset_read(OFFSET_TANK_EXT_1, 4, &level, &result));
    nest = true;
    EXPECT_FALSE(process());
    EXPECT_EQ(result, OFFSET_ERR_EXCHANGE);
    EXPECT_EQ(level, -1);
    EXPECT_EQ(server.space().f64(OFFSET_ACCELERATION), 0.0);
    EXPECT_TRUE(process());
    EXPECT_EQ(server.space().f64(OFFSET_ACCELERATION), -3.5);
    EXPECT_EQ(level, -1);  // the read went with the failed exchange
}
