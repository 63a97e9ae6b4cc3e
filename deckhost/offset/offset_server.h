// deckhost's offset server: the stand-in for the simulator component that
// exposes simulator state as numbered offsets. It owns a window of the
// server's class and carries out the request blocks that the module's offset
// client sends to it, in place, against a 64 KiB offset space.
//
// Besides the plain server it has the faults a real one can show, so that
// tests and scenarios can put the module through them, and it counts what
// it was asked to do, per frame and in all.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>

#include "deckhost/offset/offset_space.h"
#include "offset_client/offset_protocol.h"

namespace deckhost {

class ServerWindow;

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

class OffsetServer {
  public:
    // Called after each write record has been stored, with the record's
    // offset and size; the aircraft model reacts to the offsets it knows.
    using WriteObserver = std::function<void(uint32_t offset, uint32_t size)>;

    enum class RecordField { Kind, Size };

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
    // next_exchange() is the number the next one will get.
    uint64_t next_exchange() const { return totals_.exchanges + 1; }
    void set_absent(bool absent);  // no server: the window is never opened
    // The given exchange, or that one and every later one, is answered with
    // `answer` (anything but 1 is a failure) and not carried out.
    void answer_on(uint64_t exchange_number, int32_t answer);
    void answer_from(uint64_t exchange_number, int32_t answer);
    // After carrying out the given exchange, overwrites a header field of
    // its record number `record_index` (from 0) with `value`.
    void damage_record(uint64_t exchange_number, uint32_t record_index, RecordField field,
                       uint32_t value);
    void clear_faults();  // answers and damage; the configuration stays

    // Counters.
    void begin_frame() { frame_ = {}; }
    const OffsetCounts& frame() const { return frame_; }
    const OffsetCounts& totals() const { return totals_; }

  private:
    struct Damage {
        uint32_t record_index;
        RecordField field;
        uint32_t value;
    };

    int32_t answer_for(uint64_t exchange_number) const;
    bool carry_out(uint8_t* block, uint32_t record_bytes);
    void store(uint32_t offset, const uint8_t* data, uint32_t size);

    OffsetServerConfig config_;
    OffsetSpace space_;
    std::unique_ptr<ServerWindow> window_;
    std::exception_ptr error_;
    bool absent_ = false;
    std::optional<uint16_t> announced_word_;
    WriteObserver write_observer_;
    std::map<uint64_t, int32_t> answers_;
    std::optional<std::pair<uint64_t, int32_t>> answer_from_;
    std::multimap<uint64_t, Damage> damage_;
    OffsetCounts frame_;
    OffsetCounts totals_;
};

}  // namespace deckhost
