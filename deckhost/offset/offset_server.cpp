// deckhost's offset server: carries out request blocks against the offset
// space, with the fault knobs and counters of offset_server.h.
#include "deckhost/offset/offset_server.h"

#include <algorithm>
#include <vector>

#include "deckhost/platform/server_window.h"
#include "offset_client/request_block.h"

namespace deckhost {
namespace {

// The handshake words belong to the server: a client writes its announce
// word to 0x330A, but that is the high half of the word at 0x3308, which
// must keep reading back as the mark. So no write changes these bytes.
constexpr uint32_t kHandshakeBegin = OFFSET_SERVER_VERSION;
constexpr uint32_t kHandshakeEnd = OFFSET_SIM_ID + 4;

}  // namespace

OffsetServer::OffsetServer(const OffsetServerConfig& config) {
    configure(config);
}

OffsetServer::~OffsetServer() = default;

bool OffsetServer::open_window() {
    if (!absent_ && !window_) {
        window_ = std::make_unique<ServerWindow>(
            OFFSET_SERVER_WINDOW_CLASS, OFFSET_EXCHANGE_MSG,
            [this](uint8_t* block, uint32_t record_bytes) -> int32_t {
                try {
                    return exchange(block, record_bytes);
                } catch (...) {
                    if (!error_) {
                        error_ = std::current_exception();
                    }
                    return 0;
                }
            });
    }
    return window_open();
}

void OffsetServer::close_window() {
    window_.reset();
}

bool OffsetServer::window_open() const {
    return window_ != nullptr;
}

void OffsetServer::set_absent(bool absent) {
    absent_ = absent;
    if (absent_) {
        close_window();
    }
}

void OffsetServer::configure(const OffsetServerConfig& config) {
    config_ = config;
    space_.set_u32(OFFSET_SERVER_VERSION, config.version);
    space_.set_u32(OFFSET_SIM_ID, (static_cast<uint32_t>(config.mark) << 16) | config.sim_id);
}

void OffsetServer::answer_on(uint64_t exchange_number, int32_t answer) {
    answers_[exchange_number] = answer;
}

void OffsetServer::answer_from(uint64_t exchange_number, int32_t answer) {
    answer_from_ = std::make_pair(exchange_number, answer);
}

void OffsetServer::damage_record(uint64_t exchange_number, uint32_t record_index, RecordField field,
                                 uint32_t value) {
    damage_.emplace(exchange_number, Damage{record_index, field, value});
}

void OffsetServer::clear_faults() {
    answers_.clear();
    answer_from_.reset();
    damage_.clear();
}

int32_t OffsetServer::answer_for(uint64_t exchange_number) const {
    if (auto it = answers_.find(exchange_number); it != answers_.end()) {
        return it->second;
    }
    if (answer_from_ && exchange_number >= answer_from_->first) {
        return answer_from_->second;
    }
    return OFFSET_EXCHANGE_DONE;
}

int32_t OffsetServer::exchange(uint8_t* block, uint32_t record_bytes) {
    const uint64_t number = ++totals_.exchanges;
    ++frame_.exchanges;
    const int32_t answer = answer_for(number);
    if (answer != OFFSET_EXCHANGE_DONE) {
        return answer;
    }
    if (block == nullptr || !carry_out(block, record_bytes)) {
        return 0;
    }
    const auto [first, last] = damage_.equal_range(number);
    if (first != last) {
        // Where each record starts, found before any header is damaged.
        std::vector<uint32_t> starts;
        offset_record record;
        for (uint32_t at = BLOCK_TAG_SIZE;
             offset_record_parse(block, at, BLOCK_TAG_SIZE + record_bytes, &record);
             at += record.length) {
            starts.push_back(at);
        }
        for (auto it = first; it != last; ++it) {
            const Damage& damage = it->second;
            if (damage.record_index < starts.size()) {
                const uint32_t field =
                    damage.field == RecordField::Kind ? RECORD_KIND_AT : RECORD_SIZE_AT;
                offset_store_u32(block + starts[damage.record_index] + field, damage.value);
            }
        }
    }
    return OFFSET_EXCHANGE_DONE;
}

// Checks the whole block first and carries it out only when every record
// is sound, so that a malformed block changes nothing.
bool OffsetServer::carry_out(uint8_t* block, uint32_t record_bytes) {
    if (record_bytes > OffsetSpace::kSize * 2) {
        return false;  // no block a client can build is this long
    }
    const uint32_t end = BLOCK_TAG_SIZE + record_bytes;
    auto walk = [&](auto&& visit) {
        uint32_t at = BLOCK_TAG_SIZE;
        while (at < end) {
            if (end - at >= 4 && offset_load_u32(block + at) == RECORD_END) {
                return true;
            }
            offset_record record;
            if (!offset_record_parse(block, at, end, &record) ||
                !OffsetSpace::contains(record.offset, record.size)) {
                return false;
            }
            visit(record, block + at + offset_record_header_size(record.kind));
            at += record.length;
        }
        return true;
    };
    if (!walk([](const offset_record&, uint8_t*) {})) {
        return false;
    }
    walk([&](const offset_record& record, uint8_t* data) {
        if (record.kind == RECORD_READ) {
            space_.read(record.offset, data, record.size);
            ++frame_.reads;
            ++totals_.reads;
        } else {
            store(record.offset, data, record.size);
            ++frame_.writes;
            ++totals_.writes;
            if (write_observer_) {
                write_observer_(record.offset, record.size);
            }
        }
    });
    return true;
}

void OffsetServer::store(uint32_t offset, const uint8_t* data, uint32_t size) {
    if (offset == OFFSET_CLIENT_ANNOUNCE && size == 2) {
        announced_word_ = offset_load_u16(data);
    }
    const uint32_t end = offset + size;
    if (end <= kHandshakeBegin || offset >= kHandshakeEnd) {
        space_.write(offset, data, size);
        return;
    }
    if (offset < kHandshakeBegin) {
        space_.write(offset, data, kHandshakeBegin - offset);
    }
    if (end > kHandshakeEnd) {
        const uint32_t skip = std::max(kHandshakeEnd, offset) - offset;
        space_.write(offset + skip, data + skip, end - offset - skip);
    }
}

}  // namespace deckhost
