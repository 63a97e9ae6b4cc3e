// deckhost's offset server: the stand-in for the simulator component that
// exposes simulator state as numbered offsets. It owns a window of the
// server's class and carries out the request blocks that the module's offset
// client sends to it, in place, against a 64 KiB offset space.
//
// Besides the plain server it has the faults a real one can show, so that
// tests and scenarios can put the module through them, and it counts and
// logs what it was asked to do, per frame and in all.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "deckhost/offset/offset_space.h"
#include "deckhost/text/text.h"
#include "offset_client/offset_protocol.h"

namespace deckhost {

class ServerWindow;
class ForeignWindow;

struct OffsetServerConfig {
    uint32_t version = SERVER_VERSION_MIN;  // at OFFSET_SERVER_VERSION
    uint16_t mark = SIM_ID_MARK;            // high half of the word at OFFSET_SIM_ID
    uint16_t sim_id = SIM_ID_DEFAULT;       // its low half
};

// What the server carried out. Exchanges count every message received,
// failed ones included; reads and writes count the records carried out.
struct OffsetCounts {
    uint64_t exchanges = 0;
    uint64_t reads = 0;
    uint64_t writes = 0;
};

// Which exchanges a fault hits: exchanges are numbered from 1 in the order
// received. From `first` on, the `count` exchanges that follow (every one
// when empty); with an `offset`, only those that carry a record of that
// offset count, and the fault waits for them.
struct ExchangeAim {
    uint64_t first = 1;
    std::optional<uint32_t> offset;
    std::optional<uint64_t> count;
};

// What a fault did to one exchange of the frame, or why it did nothing to
// it: a damage aimed at a record the exchange does not have, at a write
// record's destination, or at an exchange that was not carried out.
struct FaultAct {
    std::string label;  // the fault's, as it was set
    std::string text;   // "exchange 4: answered 0", "exchange 2, record 0 (read 0x1254): ..."
    bool missed;        // it hit the exchange but changed nothing
};

// A fault still set: how often it has acted, and what is left of it.
struct ArmedFault {
    std::string label;
    uint64_t hits;
    std::optional<uint64_t> count_left;  // empty: every exchange aimed at, for good
    bool within_frame;                   // aimed at an exchange of the frame it was set in
};

// One record of an exchange as the server received it, before anything
// carried it out or damaged it.
struct LoggedRecord {
    uint32_t kind;  // RECORD_READ or RECORD_WRITE
    uint32_t offset;
    uint32_t size;
};

// "read 0x1254", "write 0x330A": a record as messages and the trace name it.
std::string record_text(const LoggedRecord& record);

// One exchange of the frame: its number, its answer (1 when carried out)
// and its records, records()[first_record] onwards.
struct LoggedExchange {
    uint64_t number;
    int32_t answer;
    uint32_t first_record;
    uint32_t record_count;
};

class OffsetServer {
  public:
    // Called after each write record has been stored, with the record's
    // offset and size; the aircraft model reacts to the offsets it knows.
    using WriteObserver = std::function<void(uint32_t offset, uint32_t size)>;

    enum class RecordField { Kind, Offset, Size, Destination };

    // The frame's exchange log keeps this many exchanges, and this many
    // records in all; a frame with more logs the first ones only.
    static constexpr size_t LOGGED_EXCHANGES_MAX = 256;
    static constexpr size_t LOGGED_RECORDS_MAX = 1024;

    explicit OffsetServer(const OffsetServerConfig& config = {});
    ~OffsetServer();
    OffsetServer(const OffsetServer&) = delete;
    OffsetServer& operator=(const OffsetServer&) = delete;

    // The server's window. Opening does nothing while the server is set
    // absent, or when the window is already open; it returns whether the
    // window is open afterwards. Closing it while a client holds the
    // window's handle is the "window gone" fault: every later exchange of
    // that client fails.
    bool open_window();
    void close_window();
    bool window_open() const;

    OffsetSpace& space() { return space_; }
    const OffsetSpace& space() const { return space_; }

    // Rewrites the handshake words at 0x3304 and 0x3308. An old version, a
    // wrong mark or another simulator id are configurations like any other.
    void configure(const OffsetServerConfig& config);
    const OffsetServerConfig& config() const { return config_; }

    // The last word a client announced at 0x330A, if any.
    std::optional<uint16_t> announced_word() const { return announced_word_; }

    void set_write_observer(WriteObserver observer) { write_observer_ = std::move(observer); }

    // Carries out one request block in place: `block` is the block's tag
    // word and `record_bytes` the length of its records. Returns the answer:
    // 1 when the block was carried out. A malformed block (an unknown kind,
    // a record past `record_bytes`, an offset outside the space) is refused
    // whole with 0 and nothing of it is carried out.
    int32_t exchange(uint8_t* block, uint32_t record_bytes);

    // An exception thrown while the server window handled a message (by the
    // write observer, say) cannot travel back through the module's frames:
    // the exchange answers 0 and the exception waits here. Returns it and
    // clears it; null when there is none.
    std::exception_ptr take_error() { return std::exchange(error_, nullptr); }

    // Fault knobs. Exchanges are numbered from 1 in the order received;
    // next_exchange() is the number the next one will get, and
    // frame_exchange(n) the number of the frame's nth exchange.
    uint64_t next_exchange() const { return totals_.exchanges + 1; }
    uint64_t frame_exchange(uint64_t n) const { return totals_.exchanges - frame_.exchanges + n; }
    void set_absent(bool absent);  // no server: the window is never opened
    // The exchanges aimed at are answered with `answer` (anything but 1 is
    // a failure) and not carried out. When several such faults aim at one
    // exchange, the one set first gives the answer.
    //
    // Every fault has a label that names it in what it did (frame_faults())
    // and in what is left of it (armed_faults()); `within_frame` binds it to
    // the frame it is set in, for a fault aimed at one of its exchanges.
    void fail_exchanges(const ExchangeAim& aim, int32_t answer, std::string label = {},
                        bool within_frame = false);
    // After carrying out each exchange aimed at, overwrites a header field
    // of one of its records with `value`: record number `record` (from 0),
    // or without it the first record of the aimed offset (record 0 when the
    // aim has none). A read record's destination is its fourth word; a
    // write record has none, and is left alone.
    void damage_exchanges(const ExchangeAim& aim, std::optional<uint32_t> record, RecordField field,
                          uint32_t value, std::string label = {}, bool within_frame = false);
    // The given exchange, or that one and every later one, answered with
    // `answer`; record `record_index` of the given exchange damaged.
    void answer_on(uint64_t exchange_number, int32_t answer);
    void answer_from(uint64_t exchange_number, int32_t answer);
    void damage_record(uint64_t exchange_number, uint32_t record_index, RecordField field,
                       uint32_t value);
    // A window of the server's class that belongs to another program, found
    // after the windows that were there before it. A block sent to it never
    // reaches the server: it answers 0 and the run has a host error, since
    // the module handed its block's address to a stranger.
    void open_foreign_window();
    bool foreign_window_open() const { return foreign_window_ != nullptr; }
    uint64_t foreign_messages() const { return foreign_messages_; }
    // Answers, damage and the foreign window; the configuration stays.
    void clear_faults();
    // The faults still set, in the order set.
    std::vector<ArmedFault> armed_faults() const;
    // Drops the faults bound to the frame: the frame is over. Returns them
    // as they were left.
    std::vector<ArmedFault> end_frame_faults();
    // What the faults did in this frame, in order.
    const std::vector<FaultAct>& frame_faults() const { return fault_acts_; }

    // Counters, and the log of the frame's exchanges.
    void begin_frame();
    const OffsetCounts& frame() const { return frame_; }
    const OffsetCounts& totals() const { return totals_; }
    const std::vector<LoggedExchange>& frame_exchanges() const { return log_; }
    const std::vector<LoggedRecord>& logged_records() const { return log_records_; }
    // False when the frame had more exchanges or records than the log keeps.
    bool frame_log_complete() const { return log_complete_; }

  private:
    enum class FaultAction { Answer, Damage };
    struct Fault {
        FaultAction action;
        ExchangeAim aim;
        int32_t answer;                  // Answer
        std::optional<uint32_t> record;  // Damage
        RecordField field;
        uint32_t value;
        std::string label;
        bool within_frame = false;
        uint64_t hits = 0;
        bool hits_now = false;  // aims at the exchange being handled
    };
    static ArmedFault armed(const Fault& fault);
    // A record of the exchange being handled, and where it starts.
    struct Received {
        LoggedRecord record;
        uint32_t at;
    };

    bool aims_at(Fault& fault, uint64_t number) const;
    void receive(const uint8_t* block, uint32_t record_bytes);
    void log_exchange(uint64_t number, int32_t answer);
    // Damages the block as the fault says; returns what it did, or why it
    // could not, and whether it did anything.
    // What a damage did: its text, and whether it damaged the block, missed
    // its record, or wrote what the field held already.
    enum class Damaged { yes, missed, unchanged };
    std::pair<std::string, Damaged> damage(uint8_t* block, const Fault& fault) const;
    std::string describe_record(size_t index) const;
    bool carry_out(uint8_t* block, uint32_t record_bytes);
    void store(uint32_t offset, const uint8_t* data, uint32_t size);

    OffsetServerConfig config_;
    OffsetSpace space_;
    std::unique_ptr<ServerWindow> window_;
    std::unique_ptr<ForeignWindow> foreign_window_;
    uint64_t foreign_messages_ = 0;
    std::exception_ptr error_;
    bool absent_ = false;
    std::optional<uint16_t> announced_word_;
    WriteObserver write_observer_;
    std::vector<Fault> faults_;         // in the order set
    std::vector<Received> received_;    // the exchange being handled
    std::vector<size_t> damage_hits_;   // the faults that damage it
    std::vector<FaultAct> fault_acts_;  // this frame's
    std::vector<LoggedExchange> log_;   // this frame's
    std::vector<LoggedRecord> log_records_;
    bool log_complete_ = true;
    OffsetCounts frame_;
    OffsetCounts totals_;
};

// The fields of a record that a damage may change, by name: "kind",
// "offset", "size", "destination".
const Choices<OffsetServer::RecordField>& record_field_names();

}  // namespace deckhost
