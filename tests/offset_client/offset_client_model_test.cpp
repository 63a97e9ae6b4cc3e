// The offset client checked step by step against a plain model of its rules.
//
// Seeded random runs open, read, read-prefilled, write, process and close
// with random block sizes, record sizes, destinations and sources, against a
// test server that answers at random, damages headers, writes anything into
// the block, closes and reopens the connection while it holds the block, runs
// other gauges' reads, writes and exchanges while it holds the block (the
// handshake's too), and comes and goes. After every step the result code, the bytes in every
// block buffer, the destinations and the sources are compared with what the
// model says. The model is written from the client's rules alone: the room
// rule, the record layout, "a failed exchange delivers nothing", "a block
// whose headers the server changed is a failed exchange", "records once sent
// are no longer queued", "an exchange whose block was used meanwhile fails",
// "the connection is not open until its handshake has passed".
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "deckhost/platform/posix/window_shim.h"
#include "deckhost/text/text.h"
#include "offset_client/offset_client.h"
#include "offset_client/offset_protocol.h"
#include "offset_client/request_block.h"

namespace {

namespace shim = deckhost::window_shim;

constexpr uint32_t kArenaSize = 1024;   // where reads deliver
constexpr uint32_t kSourceSize = 1024;  // where writes take their bytes
constexpr uint32_t kSmallBuffer = 600;
constexpr uint32_t kLargeBuffer = 0x7F40;
constexpr int kBuffers = 4;  // three small block buffers, then a large one
constexpr int kLarge = kBuffers - 1;
constexpr uint32_t kNoBuffer = ~0u;

constexpr uint32_t kVersionAt = 0x3304;
constexpr uint32_t kSimIdAt = 0x3308;
constexpr uint32_t kAnnounceAt = 0x330A;
constexpr uint32_t kVersionMin = 0x19980005;

uint32_t address_of(const void* pointer) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pointer));
}

class Random {
  public:
    explicit Random(uint32_t seed) : engine_(seed) {}

    uint32_t word() { return static_cast<uint32_t>(engine_()); }
    uint32_t below(uint32_t n) { return word() % n; }
    uint32_t between(uint32_t low, uint32_t high) { return low + below(high - low + 1); }
    bool chance(uint32_t percent) { return below(100) < percent; }
    template <typename T, std::size_t N>
    T pick(const T (&items)[N]) {
        return items[below(N)];
    }
    void fill(uint8_t* at, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            at[i] = static_cast<uint8_t>(word());
        }
    }

  private:
    std::mt19937 engine_;
};

// Everything the client is given to work on. The test keeps two: the real
// one the client works on, and the one the model expects.
struct Memory {
    std::vector<uint8_t> arena = std::vector<uint8_t>(kArenaSize);
    std::vector<uint8_t> sources = std::vector<uint8_t>(kSourceSize);
    std::array<std::vector<uint8_t>, kBuffers> buffers;

    Memory() {
        for (int b = 0; b < kBuffers; ++b) {
            buffers[b].resize(b == kLarge ? kLargeBuffer : kSmallBuffer);
        }
    }
    void fill(Random& random) {
        random.fill(arena.data(), arena.size());
        random.fill(sources.data(), sources.size());
        for (auto& buffer : buffers) {
            random.fill(buffer.data(), buffer.size());
        }
    }
    uint32_t buffer_at(uint32_t address) const {
        for (uint32_t b = 0; b < kBuffers; ++b) {
            if (address == address_of(buffers[b].data())) {
                return b;
            }
        }
        return kNoBuffer;
    }
    bool in_arena(uint32_t address) const {
        return address >= address_of(arena.data()) &&
               address < address_of(arena.data()) + kArenaSize;
    }
};

// Where the client's handshake reads deliver: its own two words, whose
// addresses one plain handshake shows.
struct HandshakeDestinations {
    uint32_t version = 0;
    uint32_t sim_id = 0;
};

HandshakeDestinations handshake_destinations() {
    static const HandshakeDestinations found = [] {
        HandshakeDestinations seen;
        shim::ScopedWindow window(OFFSET_SERVER_WINDOW_CLASS, shim::current_process_id(),
                                  [&](UINT, WPARAM, LPARAM lparam) -> LRESULT {
                                      auto* block = reinterpret_cast<uint8_t*>(lparam);
                                      seen.version = offset_load_u32(block + 4 + 12);
                                      seen.sim_id = offset_load_u32(block + 24 + 12);
                                      offset_store_u32(block + 24 + 16, 0xFADE0008);
                                      offset_store_u32(block + 4 + 16, kVersionMin);
                                      return 1;
                                  });
        uint8_t block[128] = {};
        uint32_t result = 0;
        offset_open(0, &result, block, sizeof block);
        offset_close();
        return seen;
    }();
    return found;
}

// A call that another gauge made while the server had a block.
struct NestedCall {
    enum Kind { read, write, process } kind = process;
    uint32_t offset = 0;
    uint32_t size = 0;
    uint32_t destination = 0;         // read: in the arena, or 0
    const uint8_t* source = nullptr;  // write: in the sources, or none
    uint32_t result = 0;
};

// One exchange as the test server saw it.
struct Exchange {
    UINT message = 0;
    uint32_t buffer = kNoBuffer;    // the block buffer the message pointed at
    uint32_t record_bytes = 0;      // wParam
    std::vector<uint8_t> received;  // the whole buffer when the message came
    std::vector<uint8_t> answered;  // and when the server answered
    LRESULT answer = 0;
    // Another gauge closed the connection while the server had the block,
    // and perhaps opened it again.
    bool closed_meanwhile = false;
    std::vector<uint8_t> before_closing;  // the whole buffer just before
    bool reopened = false;
    int32_t reopen_wanted = 0;
    uint32_t reopen_buffer = 0;
    uint32_t reopen_size = 0;
    uint32_t reopen_result = 0;
    // Other gauges queued and exchanged records while the server had the
    // block.
    std::vector<NestedCall> nested;
    std::vector<uint8_t> before_nesting;  // the whole buffer just before
};

// How the server treats the blocks it is sent.
enum class Mood {
    ordinary,  // mostly carries them out; now and then refuses, damages or reconnects
    hostile,   // writes anything anywhere in the block, most of the time
};

struct ServerWords {
    uint32_t version = kVersionMin;
    uint32_t sim_id_word = 0xFADE0008;
};

// The server: a OFFSET_SERVER_WINDOW_CLASS window of this process while it is present.
class TestServer {
  public:
    TestServer(Memory& memory, Random& random, Mood mood, std::array<uint32_t, kBuffers>& sizes)
        : memory_(memory), random_(random), mood_(mood), opened_sizes_(sizes) {}

    void appear() {
        if (!window_) {
            window_ = std::make_unique<shim::ScopedWindow>(
                OFFSET_SERVER_WINDOW_CLASS, shim::current_process_id(),
                [this](UINT message, WPARAM wparam, LPARAM lparam) {
                    return handle(message, wparam, lparam);
                });
        }
    }
    void vanish() { window_.reset(); }
    bool present() const { return window_ != nullptr; }

    ServerWords words;
    std::vector<Exchange> log;

  private:
    LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam) {
        ++depth_;
        const std::size_t index = log.size();
        log.emplace_back();
        log[index].message = message;
        const uint32_t buffer = memory_.buffer_at(static_cast<uint32_t>(lparam));
        log[index].buffer = buffer;
        log[index].record_bytes = static_cast<uint32_t>(wparam);
        LRESULT answer = 0;
        if (buffer != kNoBuffer) {
            log[index].received = memory_.buffers[buffer];
            answer =
                respond(index, memory_.buffers[buffer].data(),
                        std::min<uint32_t>(opened_sizes_[buffer],
                                           static_cast<uint32_t>(memory_.buffers[buffer].size())),
                        static_cast<uint32_t>(wparam));
            log[index].answered = memory_.buffers[buffer];
        }
        log[index].answer = answer;
        --depth_;
        return answer;
    }

    // `extent` is the size the block was opened with, as far as the buffer
    // goes: everything the server may write to.
    LRESULT respond(std::size_t index, uint8_t* block, uint32_t extent, uint32_t record_bytes) {
        // A handshake made by a reconnection inside an exchange is served plainly.
        if (depth_ > 1) {
            carry_out(block, record_bytes);
            return 1;
        }
        const bool hostile = mood_ == Mood::hostile;
        if (random_.chance(hostile ? 10 : 6)) {
            if (random_.chance(hostile ? 50 : 10)) {
                scribble(block, extent, record_bytes);
            }
            const LRESULT refusals[] = {0, 2, -1, 0x101, static_cast<LRESULT>(random_.word() | 2)};
            return random_.pick(refusals);
        }
        carry_out(block, record_bytes);
        if (!hostile && random_.chance(4)) {
            reconnect(index);
            return 1;
        }
        if (random_.chance(hostile ? 3 : 5)) {
            nest(index);
            return 1;
        }
        if (random_.chance(hostile ? 30 : 8)) {
            damage_header(block, record_bytes);
        }
        if (random_.chance(hostile ? 60 : 4)) {
            scribble(block, extent, record_bytes);
        }
        return 1;
    }

    // Where each record of the block starts, as far as they can be told.
    static std::vector<uint32_t> record_starts(const uint8_t* block, uint32_t record_bytes) {
        std::vector<uint32_t> starts;
        offset_record record;
        for (uint32_t at = BLOCK_TAG_SIZE;
             offset_record_parse(block, at, BLOCK_TAG_SIZE + record_bytes, &record);
             at += record.length) {
            starts.push_back(at);
        }
        return starts;
    }

    // What a sound server does: fills each read's data area.
    void carry_out(uint8_t* block, uint32_t record_bytes) {
        for (const uint32_t at : record_starts(block, record_bytes)) {
            offset_record record;
            if (!offset_record_parse(block, at, BLOCK_TAG_SIZE + record_bytes, &record) ||
                record.kind != RECORD_READ) {
                continue;
            }
            uint8_t* data = block + at + READ_HEADER_SIZE;
            if (record.offset == kVersionAt && record.size == 4) {
                offset_store_u32(data, words.version);
            } else if (record.offset == kSimIdAt && record.size == 4) {
                offset_store_u32(data, words.sim_id_word);
            } else {
                random_.fill(data, record.size);
            }
        }
    }

    // Rewrites one header word of one record, or the end word.
    void damage_header(uint8_t* block, uint32_t record_bytes) {
        std::vector<uint32_t> starts = record_starts(block, record_bytes);
        starts.push_back(BLOCK_TAG_SIZE + record_bytes);  // the end word
        const uint32_t at = starts[random_.below(static_cast<uint32_t>(starts.size()))];
        const uint32_t kind = offset_load_u32(block + at);
        const uint32_t fields = kind == RECORD_READ ? 4 : kind == RECORD_WRITE ? 3 : 1;
        const uint32_t field = random_.below(fields) * 4;
        const uint32_t old = offset_load_u32(block + at + field);
        uint32_t value = 0;
        switch (field) {
            case RECORD_KIND_AT: {
                const uint32_t kinds[] = {RECORD_END, RECORD_READ, RECORD_WRITE,  3,
                                          7,          ~0u,         random_.word()};
                value = random_.pick(kinds);
                break;
            }
            case RECORD_OFFSET_AT:
                value = random_.chance(50) ? old ^ (1u << random_.below(32)) : random_.word();
                break;
            case RECORD_SIZE_AT: {
                const uint32_t sizes[] = {0, old + 1, old - 1, 0x7FFFFFFF, ~0u, random_.below(64)};
                value = random_.pick(sizes);
                break;
            }
            default: {
                const uint32_t elsewhere[] = {
                    0,
                    old + 1,
                    address_of(memory_.arena.data()) + random_.below(kArenaSize),
                    address_of(memory_.sources.data()),
                    address_of(block),
                    random_.word()};
                value = random_.pick(elsewhere);
                break;
            }
        }
        offset_store_u32(block + at + field, value);
    }

    // Writes anything, anywhere in the block.
    void scribble(uint8_t* block, uint32_t extent, uint32_t record_bytes) {
        switch (random_.below(5)) {
            case 0:  // a few bytes
                for (uint32_t n = random_.between(1, 8); n > 0; --n) {
                    block[random_.below(extent)] = static_cast<uint8_t>(random_.word());
                }
                break;
            case 1: {  // a stretch
                const uint32_t from = random_.below(extent);
                random_.fill(block + from, random_.between(1, extent - from));
                break;
            }
            case 2: {  // a read forged at a record's place, aimed into the test's memory
                const std::vector<uint32_t> starts = record_starts(block, record_bytes);
                const uint32_t at =
                    starts.empty() ? BLOCK_TAG_SIZE
                                   : starts[random_.below(static_cast<uint32_t>(starts.size()))];
                if (at + READ_HEADER_SIZE <= extent) {
                    const uint32_t targets[] = {
                        0, address_of(memory_.arena.data()) + random_.below(kArenaSize),
                        address_of(memory_.sources.data())};
                    offset_store_u32(block + at + RECORD_KIND_AT, RECORD_READ);
                    offset_store_u32(block + at + RECORD_OFFSET_AT, random_.word());
                    offset_store_u32(block + at + RECORD_SIZE_AT, random_.below(16));
                    offset_store_u32(block + at + RECORD_DESTINATION_AT, random_.pick(targets));
                }
                break;
            }
            case 3:  // the whole block
                random_.fill(block, extent);
                break;
            default:  // the data areas again, as a sound server may
                carry_out(block, record_bytes);
                break;
        }
    }

    // Another gauge disconnects while the server has the block, and perhaps
    // one connects.
    void reconnect(std::size_t index) {
        log[index].before_closing = memory_.buffers[log[index].buffer];
        offset_close();
        log[index].closed_meanwhile = true;
        if (random_.chance(30)) {
            return;
        }
        const uint32_t buffer = random_.below(kBuffers - 1);
        const uint32_t size = random_.between(OFFSET_BLOCK_MIN, kSmallBuffer);
        const int32_t wanted = random_.chance(70) ? 8 : 0;
        opened_sizes_[buffer] = size;
        uint32_t result = 0xDEADBEEF;
        offset_open(wanted, &result, memory_.buffers[buffer].data(), size);
        log[index].reopened = true;
        log[index].reopen_wanted = wanted;
        log[index].reopen_buffer = buffer;
        log[index].reopen_size = size;
        log[index].reopen_result = result;
    }

    // Other gauges read, write and exchange while the server has the block.
    // A nested exchange adds to the log: `index` is used afresh each time.
    void nest(std::size_t index) {
        log[index].before_nesting = memory_.buffers[log[index].buffer];
        for (uint32_t n = random_.between(1, 4); n > 0; --n) {
            NestedCall call;
            const uint32_t roll = random_.below(100);
            call.kind = roll < 35   ? NestedCall::read
                        : roll < 70 ? NestedCall::write
                                    : NestedCall::process;
            call.offset = random_.word();
            call.size = random_.chance(5) ? OFFSET_BLOCK_MAX : random_.below(24);
            uint32_t code = 0xDEADBEEF;
            switch (call.kind) {
                case NestedCall::read: {
                    uint8_t* destination =
                        random_.chance(10) ? nullptr
                                           : memory_.arena.data() + random_.below(kArenaSize - 24);
                    call.destination = address_of(destination);
                    offset_read(call.offset, call.size, destination, &code);
                    break;
                }
                case NestedCall::write:
                    call.source = random_.chance(10)
                                      ? nullptr
                                      : memory_.sources.data() + random_.below(kSourceSize - 24);
                    offset_write(call.offset, call.size, call.source, &code);
                    break;
                case NestedCall::process:
                    offset_process(&code);
                    break;
            }
            call.result = code;
            log[index].nested.push_back(call);
        }
    }

    Memory& memory_;
    Random& random_;
    Mood mood_;
    std::array<uint32_t, kBuffers>& opened_sizes_;
    std::unique_ptr<shim::ScopedWindow> window_;
    int depth_ = 0;
};

// The client's rules, kept as plainly as they can be said.
class Model {
  public:
    // Destinations and sources are named by their addresses in `real`, the
    // memory the client works on; `expected` is the model's copy of it.
    Model(const Memory& real, Memory& expected, const TestServer& server)
        : real_(&real), expected_(expected), server_(server) {}

    // Set when a step showed something the rules do not allow; the run ends.
    std::string trouble;
    uint32_t buffer_in_use() const { return open_ ? buffer_ : kNoBuffer; }

    uint32_t open(int32_t wanted, uint32_t buffer, uint32_t size) {
        if (open_) {
            return OFFSET_ERR_ALREADY_OPEN;
        }
        if (buffer == kNoBuffer || size < OFFSET_BLOCK_MIN) {
            return OFFSET_ERR_BAD_ARGS;
        }
        if (!server_.present()) {
            return OFFSET_ERR_NO_SERVER;
        }
        open_ = true;
        handle_live_ = true;
        buffer_ = buffer;
        capacity_ = std::min<uint32_t>(size, OFFSET_BLOCK_MAX);
        used_ = BLOCK_TAG_SIZE;
        queue_.clear();

        const HandshakeDestinations own = handshake_destinations();
        const uint8_t announce[2] = {1200 & 0xFF, 1200 >> 8};
        uint32_t code = queue(RECORD_READ, kVersionAt, 4, own.version, nullptr);
        if (code == OFFSET_OK) {
            code = queue(RECORD_READ, kSimIdAt, 4, own.sim_id, nullptr);
        }
        if (code == OFFSET_OK) {
            code = queue(RECORD_WRITE, kAnnounceAt, 2, 0, announce);
        }
        if (code != OFFSET_OK) {
            open_ = false;
            return code;
        }
        const Exchange* handshake = nullptr;
        const bool outer_handshaking = handshaking_;
        handshaking_ = true;
        code = exchange(&handshake);
        handshaking_ = outer_handshaking;
        if (handshake != nullptr && handshake->closed_meanwhile) {
            return code;  // the connection is the one the other gauge left
        }
        if (code == OFFSET_OK) {
            const uint8_t* block = handshake->answered.data();
            const uint32_t version = offset_load_u32(block + 4 + READ_HEADER_SIZE);
            const uint32_t word = offset_load_u32(block + 24 + READ_HEADER_SIZE);
            if (version < kVersionMin || (word >> 16) != 0xFADE) {
                code = OFFSET_ERR_VERSION;
            } else if (wanted != 0 && static_cast<uint32_t>(wanted) != (word & 0xFFFF)) {
                code = OFFSET_ERR_WRONG_SIM;
            }
        }
        open_ = code == OFFSET_OK;
        return code;
    }

    void close() { open_ = false; }
    void window_gone() { handle_live_ = false; }

    // A read's data area starts as zeros, or as the destination's bytes
    // when prefilled; a write's as the source's bytes, or zeros for none.
    uint32_t read(uint32_t offset, uint32_t size, uint32_t destination, bool prefilled) {
        if (handshaking_) {
            return OFFSET_ERR_NOT_OPEN;
        }
        const uint8_t* from = nullptr;
        if (prefilled && destination != 0) {
            from = expected_.arena.data() + (destination - address_of(real_->arena.data()));
        }
        return queue(RECORD_READ, offset, size, destination, from);
    }
    uint32_t write(uint32_t offset, uint32_t size, const uint8_t* source) {
        if (handshaking_) {
            return OFFSET_ERR_NOT_OPEN;
        }
        const uint8_t* from = nullptr;
        if (source != nullptr) {
            from = expected_.sources.data() + (source - real_->sources.data());
        }
        return queue(RECORD_WRITE, offset, size, 0, from);
    }

    // Sends what is queued.
    uint32_t process() {
        if (handshaking_) {
            return OFFSET_ERR_NOT_OPEN;
        }
        return exchange(nullptr);
    }

  private:
    // Sends what is queued, for process or for the handshake. `seen` is set
    // to the exchange the server saw.
    uint32_t exchange(const Exchange** seen) {
        if (!open_) {
            return OFFSET_ERR_NOT_OPEN;
        }
        if (used_ == BLOCK_TAG_SIZE) {
            return OFFSET_ERR_NOTHING_QUEUED;
        }
        uint8_t* block = expected_.buffers[buffer_].data();
        offset_store_u32(block,
                         static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&offset_process)));
        offset_store_u32(block + used_, RECORD_END);
        const uint32_t sent_bytes = used_ - BLOCK_TAG_SIZE;
        const std::vector<Record> sent = std::move(queue_);
        queue_.clear();
        if (!handle_live_) {
            used_ = BLOCK_TAG_SIZE;
            return OFFSET_ERR_EXCHANGE;  // the window is gone: no message arrives
        }
        if (next_exchange_ >= server_.log.size()) {
            trouble = "the server received no message";
            return OFFSET_ERR_EXCHANGE;
        }
        const std::size_t exchange_index = next_exchange_++;
        const Exchange& exchange = server_.log[exchange_index];
        if (seen != nullptr) {
            *seen = &exchange;
        }
        if (exchange.message != 0x482 || exchange.buffer != buffer_ ||
            exchange.record_bytes != sent_bytes ||
            exchange.received != expected_.buffers[buffer_]) {
            std::ostringstream what;
            what << "the server received other bytes than queued: message " << exchange.message
                 << ", buffer " << exchange.buffer << " (" << buffer_ << " expected), wParam "
                 << exchange.record_bytes << " (" << sent_bytes << " expected)";
            if (exchange.buffer == buffer_) {
                const auto& got = exchange.received;
                const auto& want = expected_.buffers[buffer_];
                const auto at = std::mismatch(got.begin(), got.end(), want.begin()).first;
                what << ", first difference at byte " << (at - got.begin());
            }
            trouble = what.str();
            return OFFSET_ERR_EXCHANGE;
        }
        if (exchange.closed_meanwhile) {
            open_ = false;
            expected_.buffers[buffer_] = exchange.before_closing;
            if (exchange.reopened) {
                const uint32_t code =
                    open(exchange.reopen_wanted, exchange.reopen_buffer, exchange.reopen_size);
                if (code != exchange.reopen_result) {
                    trouble = "the reconnection inside the exchange gave " +
                              std::to_string(exchange.reopen_result) + ", the rules " +
                              std::to_string(code);
                }
            }
            // The server's view of the old block is the last word on it.
            expected_.buffers[exchange.buffer] = exchange.answered;
            return OFFSET_ERR_EXCHANGE;
        }
        // Sent records are no longer queued.
        used_ = BLOCK_TAG_SIZE;
        if (!exchange.nested.empty()) {
            expected_.buffers[buffer_] = exchange.before_nesting;
            if (replay_nested(exchange_index)) {
                // The block was used meanwhile: the exchange fails, and the
                // queue is the other gauges'.
                expected_.buffers[buffer_] = server_.log[exchange_index].answered;
                return OFFSET_ERR_EXCHANGE;
            }
        }
        expected_.buffers[buffer_] = exchange.answered;
        if (exchange.answer != 1 || !intact(exchange, sent)) {
            return OFFSET_ERR_EXCHANGE;
        }
        uint32_t at = BLOCK_TAG_SIZE;
        for (const Record& record : sent) {
            if (record.kind == RECORD_READ && record.size != 0 &&
                real_->in_arena(record.destination)) {
                std::memcpy(
                    expected_.arena.data() + (record.destination - address_of(real_->arena.data())),
                    exchange.answered.data() + at + READ_HEADER_SIZE, record.size);
            }
            at += header_size(record.kind) + record.size;
        }
        return OFFSET_OK;
    }

    // Replays the calls other gauges made while the server had the block of
    // exchange `index`; true when one of them queued a record or sent a
    // block.
    bool replay_nested(std::size_t index) {
        bool used = false;
        // A nested exchange adds to the log: the calls are copied first.
        const std::vector<NestedCall> calls = server_.log[index].nested;
        for (const NestedCall& call : calls) {
            uint32_t code = 0;
            switch (call.kind) {
                case NestedCall::read:
                    code = read(call.offset, call.size, call.destination, false);
                    used = used || code == OFFSET_OK;
                    break;
                case NestedCall::write:
                    code = write(call.offset, call.size, call.source);
                    used = used || code == OFFSET_OK;
                    break;
                case NestedCall::process:
                    code = process();
                    used = used || code == OFFSET_OK || code == OFFSET_ERR_EXCHANGE;
                    break;
            }
            if (!trouble.empty()) {
                return true;
            }
            if (code != call.result) {
                trouble = "another gauge's call inside an exchange gave " +
                          std::to_string(call.result) + ", the rules " + std::to_string(code);
                return true;
            }
        }
        return used;
    }

    struct Record {
        uint32_t kind;
        uint32_t size;
        uint32_t destination;
    };

    static uint32_t header_size(uint32_t kind) {
        return kind == RECORD_READ ? READ_HEADER_SIZE : WRITE_HEADER_SIZE;
    }

    // The room rule: what is queued, the record, the end word and 4 bytes
    // more must fit the usable size.
    uint32_t queue(uint32_t kind, uint32_t offset, uint32_t size, uint32_t destination,
                   const uint8_t* data) {
        if (!open_) {
            return OFFSET_ERR_NOT_OPEN;
        }
        if (uint64_t{used_} + header_size(kind) + size + 8 > capacity_) {
            return OFFSET_ERR_NO_ROOM;
        }
        uint8_t* at = expected_.buffers[buffer_].data() + used_;
        offset_store_u32(at + RECORD_KIND_AT, kind);
        offset_store_u32(at + RECORD_OFFSET_AT, offset);
        offset_store_u32(at + RECORD_SIZE_AT, size);
        if (kind == RECORD_READ) {
            offset_store_u32(at + RECORD_DESTINATION_AT, destination);
        }
        uint8_t* area = at + header_size(kind);
        if (data != nullptr) {
            std::memcpy(area, data, size);
        } else {
            std::memset(area, 0, size);
        }
        queue_.push_back({kind, size, destination});
        used_ += header_size(kind) + size;
        return OFFSET_OK;
    }

    // Whether the server left every header and the end word exactly as they
    // were sent. The first changed kind word that is no record kind is
    // cleared by the client as it meets it.
    bool intact(const Exchange& exchange, const std::vector<Record>& sent) {
        const auto changed = [&](uint32_t at, uint32_t length) {
            return std::memcmp(exchange.received.data() + at, exchange.answered.data() + at,
                               length) != 0;
        };
        uint32_t at = BLOCK_TAG_SIZE;
        for (const Record& record : sent) {
            if (changed(at, 4)) {
                const uint32_t kind = offset_load_u32(exchange.answered.data() + at);
                if (kind != RECORD_END && kind != RECORD_READ && kind != RECORD_WRITE) {
                    offset_store_u32(expected_.buffers[buffer_].data() + at, RECORD_END);
                }
                return false;
            }
            if (changed(at + 4, header_size(record.kind) - 4)) {
                return false;
            }
            at += header_size(record.kind) + record.size;
        }
        return !changed(at, 4);
    }

    const Memory* real_;
    Memory& expected_;
    const TestServer& server_;
    bool open_ = false;
    bool handshaking_ = false;
    bool handle_live_ = false;
    uint32_t buffer_ = kNoBuffer;
    uint32_t capacity_ = 0;
    uint32_t used_ = 0;
    std::vector<Record> queue_;
    std::size_t next_exchange_ = 0;
};

enum class Operation {
    open,
    close,
    read,
    read_prefilled,
    write,
    process,
    server_gone,
    server_back,
    server_words,
};

const deckhost::Choices<Operation> kOperations{"operation",
                                               {{"open", Operation::open},
                                                {"close", Operation::close},
                                                {"read", Operation::read},
                                                {"read_prefilled", Operation::read_prefilled},
                                                {"write", Operation::write},
                                                {"process", Operation::process},
                                                {"server gone", Operation::server_gone},
                                                {"server back", Operation::server_back},
                                                {"server words", Operation::server_words}}};

struct Step {
    Operation operation;
    uint32_t a = 0;  // open: wanted id; read, write: offset
    uint32_t b = 0;  // open: buffer; read, write: size
    uint32_t c = 0;  // open: block size; read, write: place in the arena or sources, or none
};

std::ostream& operator<<(std::ostream& out, const Step& step) {
    return out << kOperations.name_of(step.operation) << "(" << step.a << ", " << step.b << ", "
               << static_cast<int32_t>(step.c) << ")";
}

constexpr uint32_t kNowhere = ~0u;

// One seeded run: random steps, each done by the client and by the model,
// then compared.
class ModelRun {
  public:
    ModelRun(uint32_t seed, Mood mood)
        : seed_(seed),
          random_(seed),
          server_(real_, random_, mood, opened_sizes_),
          model_(real_, expected_, server_) {
        real_.fill(random_);
        expected_ = real_;
        offset_close();
        handshake_destinations();
        server_.appear();
    }
    ~ModelRun() { offset_close(); }

    // Runs up to `steps` steps; false, with a failure reported, at the
    // first difference from the model.
    bool go(uint32_t steps) {
        for (step_number_ = 0; step_number_ < steps; ++step_number_) {
            const Step step = choose();
            recent_.push_back(step);
            if (recent_.size() > 12) {
                recent_.pop_front();
            }
            if (!take(step) || !memory_as_expected()) {
                return false;
            }
        }
        large_touched_ = true;
        return memory_as_expected();
    }

  private:
    bool fail(const std::string& what) {
        std::ostringstream steps;
        for (const Step& step : recent_) {
            steps << "\n  " << step;
        }
        ADD_FAILURE() << "seed " << seed_ << ", step " << step_number_ << ": " << what
                      << "\nlast steps:" << steps.str();
        return false;
    }

    uint32_t record_size() {
        // Sizes that fit no block, so that no copy can run past the arena.
        const uint32_t huge[] = {OFFSET_BLOCK_MAX - 23,
                                 OFFSET_BLOCK_MAX,
                                 0x10000,
                                 0xFFFFFFE8,
                                 0xFFFFFFFF,
                                 random_.between(OFFSET_BLOCK_MAX, ~0u)};
        const uint32_t roll = random_.below(100);
        if (roll < 10)
            return 0;
        if (roll < 50)
            return random_.between(1, 8);
        if (roll < 80)
            return random_.between(9, 64);
        if (roll < 96)
            return random_.between(65, kArenaSize);
        return random_.pick(huge);
    }

    uint32_t block_size(uint32_t buffer) {
        if (buffer == kLarge) {
            const uint32_t sizes[] = {OFFSET_BLOCK_MAX, OFFSET_BLOCK_MAX + 1, kLargeBuffer,
                                      0xFFFFFFFF, random_.between(kSmallBuffer, OFFSET_BLOCK_MAX)};
            return random_.pick(sizes);
        }
        const uint32_t edges[] = {0, 31, 32, 51, 52, 65, 66, 67};
        return random_.chance(15) ? random_.pick(edges) : random_.between(66, kSmallBuffer);
    }

    // A place for `size` bytes in a region of `length`, or none.
    uint32_t place(uint32_t size, uint32_t length) {
        if (random_.chance(8))
            return kNowhere;
        return size <= length ? random_.below(length - size + 1) : 0;
    }

    Step choose() {
        Step step{Operation::process};
        const bool open = model_.buffer_in_use() != kNoBuffer;
        if (!open && random_.chance(30)) {
            // A gauge connects again: first, now and then, the server is mended.
            step.operation = server_.present() && random_.chance(50) ? Operation::server_words
                                                                     : Operation::server_back;
            return step;
        }
        const uint32_t roll = !open && random_.chance(60) ? 0 : random_.below(100);
        if (roll < 2) {
            step.operation = Operation::open;
            const int32_t wanted[] = {8, 8, 0, 7, -8, static_cast<int32_t>(random_.word())};
            step.a = static_cast<uint32_t>(random_.pick(wanted));
            step.b = random_.chance(3)   ? kNoBuffer
                     : random_.chance(3) ? kLarge
                                         : random_.below(kBuffers - 1);
            step.c = block_size(step.b == kNoBuffer ? 0 : step.b);
        } else if (roll < 5) {
            step.operation = Operation::close;
        } else if (roll < 6) {
            step.operation = Operation::server_gone;
        } else if (roll < 8) {
            step.operation = Operation::server_back;
        } else if (roll < 10) {
            step.operation = Operation::server_words;
        } else if (roll < 52) {
            step.operation = random_.chance(30) ? Operation::read_prefilled : Operation::read;
            step.a = random_.word();
            step.b = record_size();
            step.c = place(step.b, kArenaSize);
        } else if (roll < 74) {
            step.operation = Operation::write;
            step.a = random_.word();
            step.b = record_size();
            step.c = place(step.b, kSourceSize);
        }
        return step;
    }

    bool take(const Step& step) {
        uint32_t result = 0xDEADBEEF;
        // Now and then no result pointer: only the boolean tells.
        uint32_t* result_at = random_.chance(3) ? nullptr : &result;
        bool answered = false;
        uint32_t expected = OFFSET_OK;
        switch (step.operation) {
            case Operation::open: {
                void* block = step.b == kNoBuffer ? nullptr : real_.buffers[step.b].data();
                if (step.b != kNoBuffer && model_.buffer_in_use() == kNoBuffer) {
                    opened_sizes_[step.b] = step.c;
                }
                answered = offset_open(static_cast<int32_t>(step.a), result_at, block, step.c);
                expected = model_.open(static_cast<int32_t>(step.a), step.b, step.c);
                break;
            }
            case Operation::close:
                offset_close();
                model_.close();
                return true;
            case Operation::server_gone:
                if (server_.present()) {
                    server_.vanish();
                    model_.window_gone();
                }
                return true;
            case Operation::server_back:
                server_.appear();
                return true;
            case Operation::server_words: {
                if (random_.chance(50)) {
                    server_.words = {};
                    return true;
                }
                const uint32_t versions[] = {kVersionMin, kVersionMin - 1, ~0u, random_.word()};
                const uint32_t marks[] = {0xFADE, 0xFADE, 0xFADF, random_.below(0x10000)};
                const uint32_t ids[] = {8, 8, 7, 0, random_.below(0x10000)};
                server_.words = {random_.pick(versions),
                                 (random_.pick(marks) << 16) | random_.pick(ids)};
                return true;
            }
            case Operation::read:
            case Operation::read_prefilled: {
                const bool prefilled = step.operation == Operation::read_prefilled;
                uint8_t* destination = step.c == kNowhere ? nullptr : real_.arena.data() + step.c;
                answered = prefilled ? offset_read_prefilled(step.a, step.b, destination, result_at)
                                     : offset_read(step.a, step.b, destination, result_at);
                expected = model_.read(step.a, step.b, address_of(destination), prefilled);
                break;
            }
            case Operation::write: {
                const uint8_t* source =
                    step.c == kNowhere ? nullptr : real_.sources.data() + step.c;
                answered = offset_write(step.a, step.b, source, result_at);
                expected = model_.write(step.a, step.b, source);
                break;
            }
            case Operation::process:
                answered = offset_process(result_at);
                expected = model_.process();
                break;
        }
        if (!model_.trouble.empty()) {
            return fail(model_.trouble);
        }
        if (answered != (expected == OFFSET_OK) || (result_at != nullptr && result != expected)) {
            std::ostringstream what;
            what << "the client answered " << answered << " with result "
                 << (result_at != nullptr ? std::to_string(result) : "(no pointer)")
                 << "; the rules give " << expected;
            return fail(what.str());
        }
        return true;
    }

    // Every byte the client may touch is as the model has it. The large
    // buffer is compared only while it may have changed.
    bool memory_as_expected() {
        if (real_.arena != expected_.arena) {
            const auto at =
                std::mismatch(real_.arena.begin(), real_.arena.end(), expected_.arena.begin());
            return fail("the destinations differ from the rules, first at byte " +
                        std::to_string(at.first - real_.arena.begin()) + " of the arena");
        }
        if (real_.sources != expected_.sources) {
            return fail("a source was written to");
        }
        const uint32_t in_use = model_.buffer_in_use();
        for (uint32_t b = 0; b < kBuffers; ++b) {
            if ((b != kLarge || in_use == kLarge || large_touched_) &&
                real_.buffers[b] != expected_.buffers[b]) {
                return fail("block buffer " + std::to_string(b) + " differs from the rules");
            }
        }
        large_touched_ = in_use == kLarge;
        return true;
    }

    uint32_t seed_;
    uint32_t step_number_ = 0;
    Random random_;
    Memory real_;
    Memory expected_;
    std::array<uint32_t, kBuffers> opened_sizes_{};
    TestServer server_;
    Model model_;
    std::deque<Step> recent_;
    bool large_touched_ = true;
};

TEST(OffsetClientModel, RandomRunsFollowTheRules) {
    for (uint32_t seed = 1; seed <= 200; ++seed) {
        ModelRun run(seed, Mood::ordinary);
        if (!run.go(500)) {
            return;
        }
    }
}

// A server that writes anything into the block: whatever it leaves there,
// the client copies nothing outside the destinations it queued, and a block
// whose headers were touched delivers nothing.
TEST(OffsetClientModel, HostileServerNeverMakesTheClientCopyElsewhere) {
    for (uint32_t seed = 1001; seed <= 1060; ++seed) {
        ModelRun run(seed, Mood::hostile);
        if (!run.go(500)) {
            return;
        }
    }
}

}  // namespace
