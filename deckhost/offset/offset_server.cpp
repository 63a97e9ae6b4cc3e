// deckhost's offset server: carries out request blocks against the offset
// space, with the fault knobs, counters and exchange log of offset_server.h.
#include "deckhost/offset/offset_server.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "deckhost/platform/foreign_window.h"
#include "deckhost/platform/server_window.h"
#include "offset_client/request_block.h"

namespace deckhost {
namespace {

// The handshake words belong to the server: a client writes its announce
// word to 0x330A, but that is the high half of the word at 0x3308, which
// must keep reading back as the mark. So no write changes these bytes.
constexpr uint32_t kHandshakeBegin = OFFSET_SERVER_VERSION;
// One past the last protected byte, so the range is half open: with the last word at 0x3308 it
// ends at 0x330C. store() cuts writes at these two bounds.
constexpr uint32_t kHandshakeEnd = OFFSET_SIM_ID + 4;

// No block a client can build has records this long.
constexpr uint32_t kRecordBytesMax = OffsetSpace::kSize * 2;

// The result is the field's place within a record's header. damage() adds it to the record's own
// place in the block.
uint32_t field_at(OffsetServer::RecordField field) {
    switch (field) {
        case OffsetServer::RecordField::Kind:
            return RECORD_KIND_AT;
        case OffsetServer::RecordField::Offset:
            return RECORD_OFFSET_AT;
        case OffsetServer::RecordField::Size:
            return RECORD_SIZE_AT;
        case OffsetServer::RecordField::Destination:
            return RECORD_DESTINATION_AT;
    }
    return RECORD_KIND_AT;
}

}  // namespace

const Choices<OffsetServer::RecordField>& record_field_names() {
    static const Choices<OffsetServer::RecordField> fields{
        "record field",
        {{"kind", OffsetServer::RecordField::Kind},
         {"offset", OffsetServer::RecordField::Offset},
         {"size", OffsetServer::RecordField::Size},
         {"destination", OffsetServer::RecordField::Destination}}};
    return fields;
}

std::string record_text(const LoggedRecord& record) {
    // Whatever is not RECORD_READ is called a write, the same split that carry_out() makes.
    return (record.kind == RECORD_READ ? "read " : "write ") + hex(record.offset, 4);
}

OffsetServer::OffsetServer(const OffsetServerConfig& config) {
    configure(config);
}

OffsetServer::~OffsetServer() = default;

// Does nothing when a window is already open or the server is set absent; the result tells whether
// one is open now. The handler holds `this`, so the server must stay where it is in memory while
// the window exists.
bool OffsetServer::open_window() {
    if (!absent_ && !window_) {
        window_ = std::make_unique<ServerWindow>(
            OFFSET_SERVER_WINDOW_CLASS, OFFSET_EXCHANGE_MSG,
            [this](uint8_t* block, uint32_t record_bytes) -> int32_t {
                try {
                    return exchange(block, record_bytes);
                } catch (...) {
                    // An exception must not leave through the window's message handling, so it is
                    // kept in error_ and the client is answered 0. Only the first is kept; later
                    // ones do not replace it.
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

// Setting this back to false does not bring the window back: open_window() has to be called again.
void OffsetServer::set_absent(bool absent) {
    absent_ = absent;
    if (absent_) {
        close_window();
    }
}

void OffsetServer::configure(const OffsetServerConfig& config) {
    config_ = config;
    space_.set_u32(OFFSET_SERVER_VERSION, config.version);
    // These words are set directly in the space because store() drops client writes to them. The
    // mark takes the high half: mark 0x1234 with sim_id 5 gives 0x12340005. A sim_id wider than 16
    // bits would spill into the mark.
    space_.set_u32(OFFSET_SIM_ID, (static_cast<uint32_t>(config.mark) << 16) | config.sim_id);
}

void OffsetServer::fail_exchanges(const ExchangeAim& aim, int32_t answer, std::string label,
                                  bool within_frame) {
    // The record and field given here are placeholders that an Answer fault does not use. Order of
    // arming matters: when several answers hit the same exchange, the one armed first decides it.
    faults_.push_back({FaultAction::Answer, aim, answer, std::nullopt, RecordField::Kind, 0,
                       std::move(label), within_frame});
}

void OffsetServer::damage_exchanges(const ExchangeAim& aim, std::optional<uint32_t> record,
                                    RecordField field, uint32_t value, std::string label,
                                    bool within_frame) {
    // With no record given, damage() picks one when the fault hits: the first record at the aimed
    // offset, or record 0 if no offset is aimed at.
    faults_.push_back(
        {FaultAction::Damage, aim, 0, record, field, value, std::move(label), within_frame});
}

ArmedFault OffsetServer::armed(const Fault& fault) {
    return {fault.label, fault.hits, fault.aim.count, fault.within_frame};
}

std::vector<ArmedFault> OffsetServer::armed_faults() const {
    std::vector<ArmedFault> out;
    for (const Fault& fault : faults_) {
        out.push_back(armed(fault));
    }
    return out;
}

// Drops the faults armed for this frame only and returns them as they stood. Counted faults that
// were used up are already gone, erased by exchange(), so a counted one found here still had hits
// to take: armed for two and hit once, it is returned with a count of 1.
std::vector<ArmedFault> OffsetServer::end_frame_faults() {
    std::vector<ArmedFault> ended;
    for (Fault& fault : faults_) {
        // One that took its first exchange and goes on for good is no
        // longer the frame's.
        if (fault.within_frame && fault.hits > 0 && !fault.aim.count) {
            fault.within_frame = false;
        }
        if (fault.within_frame) {
            ended.push_back(armed(fault));
        }
    }
    faults_.erase(std::remove_if(faults_.begin(), faults_.end(),
                                 [](const Fault& f) { return f.within_frame; }),
                  faults_.end());
    return ended;
}

void OffsetServer::answer_on(uint64_t exchange_number, int32_t answer) {
    // The number runs over the whole session, from 1, not per frame. Since it is a lower bound, a
    // fault armed after that exchange has passed hits the next one instead.
    fail_exchanges({exchange_number, std::nullopt, 1}, answer);
}

void OffsetServer::answer_from(uint64_t exchange_number, int32_t answer) {
    // Without a count the fault is not used up: it answers every exchange from that number on
    // until it is cleared, unless a fault armed earlier answers first.
    fail_exchanges({exchange_number, std::nullopt, std::nullopt}, answer);
}

void OffsetServer::damage_record(uint64_t exchange_number, uint32_t record_index, RecordField field,
                                 uint32_t value) {
    damage_exchanges({exchange_number, std::nullopt, 1}, record_index, field, value);
}

void OffsetServer::open_foreign_window() {
    if (foreign_window_) {
        return;
    }
    foreign_window_ =
        std::make_unique<ForeignWindow>(OFFSET_SERVER_WINDOW_CLASS, [this](uint32_t message) {
            ++foreign_messages_;
            // Every message is counted, but only the first error is kept, and an error already
            // held from an exchange is not replaced.
            if (!error_) {
                error_ = std::make_exception_ptr(
                    std::runtime_error("message " + std::to_string(message) +
                                       " went to a server window of another program"));
            }
        });
}

void OffsetServer::clear_faults() {
    // Only what is armed goes. The acts already noted for the frame, a held error and the absent
    // setting all stay.
    faults_.clear();
    foreign_window_.reset();
}

void OffsetServer::begin_frame() {
    // Only the frame's own counts, acts and log start afresh. totals_ and the armed faults carry
    // over, so the exchange numbers that faults aim at keep rising from frame to frame.
    frame_ = {};
    fault_acts_.clear();
    log_.clear();
    log_records_.clear();
    log_complete_ = true;
}

// True when the fault hits exchange `number`, whose records are in
// received_; a hit uses up one of the fault's count.
bool OffsetServer::aims_at(Fault& fault, uint64_t number) const {
    ExchangeAim& aim = fault.aim;
    if (number < aim.first || (aim.count && *aim.count == 0)) {
        return false;
    }
    // An offset aim needs a record that starts exactly there; one that merely covers the offset
    // does not match. The count is reduced only after every test has passed.
    if (aim.offset && std::none_of(received_.begin(), received_.end(), [&](const Received& r) {
            return r.record.offset == *aim.offset;
        })) {
        return false;
    }
    if (aim.count) {
        --*aim.count;
    }
    return true;
}

// Notes the block's records as received, up to the end word or the first
// record that is not sound.
void OffsetServer::receive(const uint8_t* block, uint32_t record_bytes) {
    // Cleared before the checks, so that a null or overlong block leaves no records from the
    // previous exchange for the faults or the log to find.
    received_.clear();
    if (block == nullptr || record_bytes > kRecordBytesMax) {
        return;
    }
    const uint32_t end = BLOCK_TAG_SIZE + record_bytes;
    offset_record record;
    for (uint32_t at = BLOCK_TAG_SIZE; offset_record_parse(block, at, end, &record);
         at += record.length) {
        // The record's position is kept with it so that damage() can find the header again without
        // parsing a block whose headers may have been changed by then.
        received_.push_back({{record.kind, record.offset, record.size}, at});
    }
}

void OffsetServer::log_exchange(uint64_t number, int32_t answer) {
    // An exchange is logged whole or not at all. A smaller one later in the frame may still fit,
    // so the log can have gaps, and log_complete_ stays false until begin_frame().
    if (log_.size() == LOGGED_EXCHANGES_MAX ||
        log_records_.size() + received_.size() > LOGGED_RECORDS_MAX) {
        log_complete_ = false;
        return;
    }
    // The entry points into log_records_ by first index and number: with five records logged
    // already, an exchange of three gets 5 and 3.
    log_.push_back({number, answer, static_cast<uint32_t>(log_records_.size()),
                    static_cast<uint32_t>(received_.size())});
    for (const Received& r : received_) {
        log_records_.push_back(r.record);
    }
}

std::string OffsetServer::describe_record(size_t index) const {
    return "record " + std::to_string(index) + " (" + record_text(received_[index].record) + ")";
}

std::pair<std::string, OffsetServer::Damaged> OffsetServer::damage(uint8_t* block,
                                                                   const Fault& fault) const {
    size_t index = fault.record.value_or(0);
    if (!fault.record && fault.aim.offset) {
        index = static_cast<size_t>(
            std::find_if(received_.begin(), received_.end(),
                         [&](const Received& r) { return r.record.offset == *fault.aim.offset; }) -
            received_.begin());
    }
    const std::string field(record_field_names().name_of(fault.field));
    // Also covers a search that found nothing, which leaves the index equal to the number of
    // records.
    if (index >= received_.size()) {
        return {"no record " + std::to_string(index) + " to damage: the exchange has " +
                    std::to_string(received_.size()),
                Damaged::missed};
    }
    const Received& target = received_[index];
    if (fault.field == RecordField::Destination && target.record.kind != RECORD_READ) {
        return {describe_record(index) + " has no destination to damage", Damaged::missed};
    }
    const std::string value = hex(fault.value);
    uint8_t* at = block + target.at + field_at(fault.field);
    // A damage that writes what the field holds changes nothing.
    if (offset_load_u32(at) == fault.value) {
        return {describe_record(index) + ": " + field + " already " + value + ", nothing changed",
                Damaged::unchanged};
    }
    offset_store_u32(at, fault.value);
    return {describe_record(index) + ": " + field + " set to " + value, Damaged::yes};
}

int32_t OffsetServer::exchange(uint8_t* block, uint32_t record_bytes) {
    // The work goes in a fixed order: note the records, see which faults hit, carry out the block
    // unless a fault answers it, note the answers, damage the headers, drop used-up faults and
    // log. Damage comes after carrying out, so it alters what the client gets back and not what
    // the server does.
    const uint64_t number = ++totals_.exchanges;
    ++frame_.exchanges;
    receive(block, record_bytes);
    std::optional<int32_t> answer;
    damage_hits_.clear();
    for (size_t i = 0; i < faults_.size(); ++i) {
        if (!aims_at(faults_[i], number)) {
            continue;
        }
        // aims_at() uses up a count each time it says yes, so it can be asked only once per
        // exchange. The flag and damage_hits_ keep its verdict for the loops below.
        faults_[i].hits_now = true;
        if (faults_[i].action == FaultAction::Answer) {
            // The first answer stands. A later fault that also hits still uses up its count and is
            // counted as a hit.
            answer = answer.value_or(faults_[i].answer);
        } else {
            damage_hits_.push_back(i);
        }
    }
    // A fault's answer keeps the block from being carried out at all. A null or malformed block is
    // answered 0, and since that sets the answer, damages aimed at it are reported as having
    // nothing to damage.
    if (!answer && (block == nullptr || !carry_out(block, record_bytes))) {
        answer = 0;
    }
    const std::string exchange_name = "exchange " + std::to_string(frame_.exchanges);
    for (size_t i = 0; i < faults_.size(); ++i) {
        if (faults_[i].hits_now) {
            faults_[i].hits_now = false;
            // A damage counts as a hit below, unless it changed nothing.
            if (faults_[i].action == FaultAction::Answer) {
                ++faults_[i].hits;
                fault_acts_.push_back(
                    {faults_[i].label,
                     exchange_name + ": answered " + std::to_string(faults_[i].answer) +
                         (answer == faults_[i].answer ? ""
                                                      : " (another fault's answer came first)"),
                     false});
            }
        }
    }
    // Each fault finds its record where the client put it: the headers were
    // noted before any was damaged.
    for (size_t i : damage_hits_) {
        if (answer) {
            ++faults_[i].hits;
            fault_acts_.push_back({faults_[i].label,
                                   exchange_name + ": not carried out (answered " +
                                       std::to_string(*answer) + "), so nothing to damage",
                                   true});
            continue;
        }
        const auto [text, damaged] = damage(block, faults_[i]);
        // A damage that changed nothing is not counted as a hit, yet its aim has already lost one
        // from its count.
        if (damaged != Damaged::unchanged) {
            ++faults_[i].hits;
        }
        fault_acts_.push_back(
            {faults_[i].label, exchange_name + ", " + text, damaged != Damaged::yes});
    }
    if (!faults_.empty()) {
        // This has to wait until after the loop above, because damage_hits_ holds positions in
        // faults_ that an erase would shift.
        faults_.erase(std::remove_if(faults_.begin(), faults_.end(),
                                     [](const Fault& f) { return f.aim.count == uint64_t{0}; }),
                      faults_.end());
    }
    log_exchange(number, answer.value_or(OFFSET_EXCHANGE_DONE));
    return answer.value_or(OFFSET_EXCHANGE_DONE);
}

// Checks the whole block first and carries it out only when every record
// is sound, so that a malformed block changes nothing.
bool OffsetServer::carry_out(uint8_t* block, uint32_t record_bytes) {
    // The limit also keeps the sum below from wrapping: a length close to 2^32 would otherwise
    // give a small end.
    if (record_bytes > kRecordBytesMax) {
        return false;
    }
    const uint32_t end = BLOCK_TAG_SIZE + record_bytes;
    // Hands each record to visit with a pointer to the data after its header. True means the walk
    // met the end word or came out at the end of the block; false means a record did not parse or
    // reaches outside the offset space.
    auto walk = [&](auto&& visit) {
        uint32_t at = BLOCK_TAG_SIZE;
        while (at < end) {
            // The room for four bytes is checked before they are read; at is below end here, so
            // the subtraction cannot wrap.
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
    // Records take effect in block order, so a read placed after a write to the same offset
    // returns the new value.
    walk([&](const offset_record& record, uint8_t* data) {
        if (record.kind == RECORD_READ) {
            space_.read(record.offset, data, record.size);
            ++frame_.reads;
            ++totals_.reads;
        } else {
            store(record.offset, data, record.size);
            ++frame_.writes;
            ++totals_.writes;
            // The observer is told the full range the client wrote, including handshake bytes that
            // store() left alone.
            if (write_observer_) {
                write_observer_(record.offset, record.size);
            }
        }
    });
    return true;
}

void OffsetServer::store(uint32_t offset, const uint8_t* data, uint32_t size) {
    // Only a write of exactly two bytes at this offset counts as an announcement. The word is kept
    // here because the space itself goes on holding the mark.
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
        // What lies past the handshake is written from the matching place in the data. Six bytes
        // at 0x330A, with the range ending at 0x330C, give a skip of 2 and a write of the last
        // four bytes at 0x330C.
        const uint32_t skip = std::max(kHandshakeEnd, offset) - offset;
        space_.write(offset + skip, data + skip, end - offset - skip);
    }
}

}  // namespace deckhost
