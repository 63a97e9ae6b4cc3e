// The offset client: one module-wide connection to the offset server, a
// queue of read and write records in the caller's block, and the exchange
// of that block by one window message. See offset_client.h.
//
// The server lives in the simulator's process and reads and writes the
// block in place. Three things follow. The window that open accepts must
// belong to this very process: a window of the same class from another
// program would receive the block's address and nothing useful, and could
// answer anything. After an exchange the record headers in the block are
// whatever the server left there, so the client keeps its own note of what
// it queued: a block whose headers no longer match that note is a failed
// exchange, and nothing of it is delivered. And while the module waits for
// the answer the host may run other gauges' callbacks. Those can close the
// connection and open it again, or queue records of their own and exchange
// them: records once sent are no longer queued, so theirs start a new queue
// at the block's start and their exchange carries nothing of the one in
// flight. An exchange whose block was taken back or whose connection changed
// meanwhile is failed, delivers nothing and leaves the queue and the
// connection as the other gauges left them. During the handshake the
// connection is not open yet: other gauges' reads, writes and exchanges are
// refused as on a closed one, so nothing reaches a server not yet checked.
#include "offset_client/offset_client.h"

#include <string.h>

#include "module/win32/win32_api.h"
#include "offset_client/offset_protocol.h"
#include "offset_client/request_block.h"

static_assert(sizeof(void*) == 4, "request blocks carry 4-byte addresses");

// Checks of the queue's invariants, in debug builds only. The module runs
// inside the simulator's process, so a check neither prints nor allocates
// nor calls the runtime: a broken invariant stops right there, on an
// illegal instruction, where a debugger shows it. Release builds compile
// the checks away (the condition is named but never evaluated).
#ifdef NDEBUG
#define OFFSET_ASSERT(condition) static_cast<void>(sizeof((condition) ? 1 : 0))
#else
#define OFFSET_ASSERT(condition) ((condition) ? static_cast<void>(0) : __builtin_trap())
#endif

// Room the queue rules keep behind every record: the end word and 4 bytes
// more.
enum : uint32_t { RECORD_ROOM_SPARE = BLOCK_END_SIZE + 4 };

// The most records a block can hold: zero-sized writes, the smallest
// records, in a block of the largest usable size.
enum : uint32_t {
    OFFSET_RECORDS_MAX =
        (OFFSET_BLOCK_MAX - BLOCK_TAG_SIZE - WRITE_HEADER_SIZE - RECORD_ROOM_SPARE) /
            WRITE_HEADER_SIZE +
        1,
};

// The client's own note of one queued record: its header as queued. Sizes
// fit 16 bits: no record is larger than OFFSET_BLOCK_MAX.
struct offset_queued {
    uint32_t offset;
    uint32_t destination;  // read records only; 0 otherwise
    uint16_t size;
    uint16_t kind;
};

static_assert(OFFSET_BLOCK_MAX <= 0xFFFF, "queued sizes are noted in 16 bits");

static HWND server_window;
static uint8_t* block_begin;  // null while the connection is closed
static uint8_t* block_next;
static uint32_t block_capacity;
static uint32_t server_version;
static uint32_t sim_id;

static offset_queued queued[OFFSET_RECORDS_MAX];
static uint32_t queued_count;

// Set while the server has the handshake, until it has passed: the
// connection is not open to the gauges yet.
static bool handshake_pending;

// Changes whenever the connection closes, a block is sent or a record is
// queued, so that an exchange can tell, once the server has answered,
// whether anything used the block or the connection meanwhile.
static uint32_t connection_turn;

static bool offset_finish(uint32_t* result, uint32_t code) {
    if (result != nullptr) {
        *result = code;
    }
    return code == OFFSET_OK;
}

static uint32_t offset_address(const void* address) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(address));
}

static void offset_forget_connection() {
    server_window = nullptr;
    block_begin = nullptr;
    block_next = nullptr;
    queued_count = 0;
    handshake_pending = false;
    ++connection_turn;
}

// Open to the gauges: a block taken and its handshake passed.
static bool offset_connection_open() {
    return block_begin != nullptr && !handshake_pending;
}

bool offset_is_open() {
    return offset_connection_open();
}

// Length of a queued record, header and data.
static uint32_t offset_queued_length(const offset_queued& record) {
    return offset_record_header_size(record.kind) + record.size;
}

// Bytes of the records noted, headers and data: where the walk of the
// block ends.
static uint32_t offset_noted_bytes() {
    uint32_t bytes = 0;
    for (uint32_t index = 0; index < queued_count; ++index) {
        bytes += offset_queued_length(queued[index]);
    }
    return bytes;
}

// block_next lies inside the block, with room behind it for the end word
// and the spare that the queue rules keep, and the records noted are the
// records queued: a walk by the notes ends at block_next.
static void offset_check_queue() {
    if (block_begin == nullptr) {
        return;
    }
    OFFSET_ASSERT(block_capacity >= OFFSET_BLOCK_MIN && block_capacity <= OFFSET_BLOCK_MAX);
    OFFSET_ASSERT(block_next >= block_begin + BLOCK_TAG_SIZE);
    OFFSET_ASSERT(static_cast<uint32_t>(block_next - block_begin) + RECORD_ROOM_SPARE <=
                  block_capacity);
    OFFSET_ASSERT(queued_count <= OFFSET_RECORDS_MAX);
    OFFSET_ASSERT(block_begin + BLOCK_TAG_SIZE + offset_noted_bytes() == block_next);
}

// The first window of the server's class that this process owns; windows
// of that class belonging to other processes are passed over.
static HWND offset_find_server() {
    const DWORD own_process = GetCurrentProcessId();
    HWND window = nullptr;
    while ((window = FindWindowExA(nullptr, window, OFFSET_SERVER_WINDOW_CLASS, nullptr)) !=
           nullptr) {
        DWORD owner = 0;
        if (GetWindowThreadProcessId(window, &owner) != 0 && owner == own_process) {
            return window;
        }
    }
    return nullptr;
}

// Reserves room for a record of `header_size` + `size` bytes plus the spare
// that the queue rules keep, counted in 64 bits so that no size wraps
// around; returns where the record goes, or null when it does not fit.
static uint8_t* offset_reserve(uint32_t header_size, uint32_t size) {
    const uint64_t used = static_cast<uint64_t>(block_next - block_begin);
    if (used + header_size + size + RECORD_ROOM_SPARE > block_capacity ||
        queued_count == OFFSET_RECORDS_MAX) {
        return nullptr;
    }
    return block_next;
}

static void offset_note(uint32_t kind, uint32_t offset, uint32_t size, uint32_t destination) {
    queued[queued_count].offset = offset;
    queued[queued_count].destination = destination;
    queued[queued_count].size = static_cast<uint16_t>(size);
    queued[queued_count].kind = static_cast<uint16_t>(kind);
    block_next += offset_queued_length(queued[queued_count]);
    ++queued_count;
    ++connection_turn;
    offset_check_queue();
}

static bool offset_queue_read(uint32_t offset, uint32_t size, void* destination, bool prefilled,
                              uint32_t* result) {
    if (!offset_connection_open()) {
        return offset_finish(result, OFFSET_ERR_NOT_OPEN);
    }
    uint8_t* record = offset_reserve(READ_HEADER_SIZE, size);
    if (record == nullptr) {
        return offset_finish(result, OFFSET_ERR_NO_ROOM);
    }
    offset_store_u32(record + RECORD_KIND_AT, RECORD_READ);
    offset_store_u32(record + RECORD_OFFSET_AT, offset);
    offset_store_u32(record + RECORD_SIZE_AT, size);
    offset_store_u32(record + RECORD_DESTINATION_AT, offset_address(destination));
    uint8_t* data = record + READ_HEADER_SIZE;
    if (prefilled && destination != nullptr) {
        memcpy(data, destination, size);
    } else {
        memset(data, 0, size);
    }
    offset_note(RECORD_READ, offset, size, offset_address(destination));
    return offset_finish(result, OFFSET_OK);
}

bool offset_read(uint32_t offset, uint32_t size, void* destination, uint32_t* result) {
    return offset_queue_read(offset, size, destination, false, result);
}

bool offset_read_prefilled(uint32_t offset, uint32_t size, void* destination, uint32_t* result) {
    return offset_queue_read(offset, size, destination, true, result);
}

bool offset_write(uint32_t offset, uint32_t size, const void* source, uint32_t* result) {
    if (!offset_connection_open()) {
        return offset_finish(result, OFFSET_ERR_NOT_OPEN);
    }
    uint8_t* record = offset_reserve(WRITE_HEADER_SIZE, size);
    if (record == nullptr) {
        return offset_finish(result, OFFSET_ERR_NO_ROOM);
    }
    offset_store_u32(record + RECORD_KIND_AT, RECORD_WRITE);
    offset_store_u32(record + RECORD_OFFSET_AT, offset);
    offset_store_u32(record + RECORD_SIZE_AT, size);
    // A null source writes zeros, as a null destination prefills zeros.
    if (source != nullptr) {
        memcpy(record + WRITE_HEADER_SIZE, source, size);
    } else {
        memset(record + WRITE_HEADER_SIZE, 0, size);
    }
    offset_note(RECORD_WRITE, offset, size, 0);
    return offset_finish(result, OFFSET_OK);
}

// True when the block still holds, header for header, the `count` records
// that were sent, and the end word behind them. The check goes by the
// client's note of each record, never by sizes found in the block, so it
// reads nothing outside the records sent. A kind that is no record is
// cleared in the block as it is met, so that the block never carries it
// again.
static bool offset_block_intact(uint8_t* block, uint32_t count) {
    uint32_t at = BLOCK_TAG_SIZE;
    for (uint32_t index = 0; index < count; ++index) {
        const offset_queued& expected = queued[index];
        uint8_t* const header = block + at;
        const uint32_t kind = offset_load_u32(header + RECORD_KIND_AT);
        if (kind != expected.kind) {
            if (kind != RECORD_END && offset_record_header_size(kind) == 0) {
                offset_store_u32(header + RECORD_KIND_AT, RECORD_END);
            }
            return false;
        }
        if (offset_load_u32(header + RECORD_OFFSET_AT) != expected.offset ||
            offset_load_u32(header + RECORD_SIZE_AT) != expected.size ||
            (kind == RECORD_READ &&
             offset_load_u32(header + RECORD_DESTINATION_AT) != expected.destination)) {
            return false;
        }
        at += offset_queued_length(expected);
    }
    return offset_load_u32(block + at) == RECORD_END;
}

// Copies each read's data area to its destination, in the order queued.
// Only for a block that offset_block_intact found whole.
static void offset_deliver(const uint8_t* block, uint32_t count) {
    uint32_t at = BLOCK_TAG_SIZE;
    for (uint32_t index = 0; index < count; ++index) {
        const offset_queued& record = queued[index];
        if (record.kind == RECORD_READ && record.destination != 0 && record.size != 0) {
            memcpy(reinterpret_cast<void*>(static_cast<uintptr_t>(record.destination)),
                   block + at + READ_HEADER_SIZE, record.size);
        }
        at += offset_queued_length(record);
    }
}

// Sends the queued records of the block taken and, when the server has
// carried them out and left every header as it was, delivers the read data.
// Returns the result code. `superseded` tells the caller that the block or
// the connection was used while the server had the block: the queue then
// belongs to whoever used it, and nothing of it was touched.
static uint32_t offset_exchange(bool* superseded) {
    *superseded = false;
    offset_check_queue();
    if (block_next <= block_begin + BLOCK_TAG_SIZE) {
        return OFFSET_ERR_NOTHING_QUEUED;
    }
    uint8_t* const block = block_begin;
    const uint32_t queued_end = static_cast<uint32_t>(block_next - block_begin);
    const uint32_t count = queued_count;
    offset_store_u32(block_next, RECORD_END);
    // The tag tells the server which code sent the block: this routine.
    offset_store_u32(block, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&offset_process)));

    // The records are used up as they go, whatever the answer: what is
    // queued while the server has the block starts a new queue.
    block_next = block + BLOCK_TAG_SIZE;
    queued_count = 0;
    const uint32_t turn = ++connection_turn;
    const LRESULT answer =
        SendMessageA(server_window, OFFSET_EXCHANGE_MSG, queued_end - BLOCK_TAG_SIZE,
                     static_cast<LPARAM>(offset_address(block)));
    if (connection_turn != turn) {
        *superseded = true;
        return OFFSET_ERR_EXCHANGE;
    }
    if (answer != OFFSET_EXCHANGE_DONE || !offset_block_intact(block, count)) {
        return OFFSET_ERR_EXCHANGE;
    }
    offset_deliver(block, count);
    return OFFSET_OK;
}

bool offset_process(uint32_t* result) {
    if (!offset_connection_open()) {
        return offset_finish(result, OFFSET_ERR_NOT_OPEN);
    }
    bool superseded = false;
    return offset_finish(result, offset_exchange(&superseded));
}

// Any failure once the server has been found leaves the connection closed.
static bool offset_open_failed(uint32_t* result, uint32_t code) {
    offset_forget_connection();
    return offset_finish(result, code);
}

bool offset_open(int32_t sim_id_wanted, uint32_t* result, void* block, uint32_t block_size) {
    if (block_begin != nullptr) {
        return offset_finish(result, OFFSET_ERR_ALREADY_OPEN);
    }
    if (block == nullptr || block_size < OFFSET_BLOCK_MIN) {
        return offset_finish(result, OFFSET_ERR_BAD_ARGS);
    }
    server_version = 0;
    sim_id = 0;
    server_window = offset_find_server();
    if (server_window == nullptr) {
        return offset_finish(result, OFFSET_ERR_NO_SERVER);
    }
    block_capacity = block_size < OFFSET_BLOCK_MAX ? block_size : uint32_t{OFFSET_BLOCK_MAX};
    block_begin = static_cast<uint8_t*>(block);
    block_next = block_begin + BLOCK_TAG_SIZE;
    queued_count = 0;

    uint8_t announce[2];
    offset_store_u16(announce, CLIENT_ANNOUNCE_WORD);
    uint32_t code = OFFSET_OK;
    if (!offset_read(OFFSET_SERVER_VERSION, 4, &server_version, &code) ||
        !offset_read(OFFSET_SIM_ID, 4, &sim_id, &code) ||
        !offset_write(OFFSET_CLIENT_ANNOUNCE, 2, announce, &code)) {
        return offset_open_failed(result, code);
    }
    // Until the handshake has passed, the connection is not open to the
    // gauges that the host may run while the server has the block.
    handshake_pending = true;
    bool superseded = false;
    code = offset_exchange(&superseded);
    if (superseded) {
        // Other gauges can only have closed the connection while the server
        // had the handshake, and perhaps opened it again: that connection
        // stands.
        return offset_finish(result, code);
    }
    if (code != OFFSET_OK) {
        return offset_open_failed(result, code);
    }
    if (server_version < SERVER_VERSION_MIN || (sim_id >> 16) != SIM_ID_MARK) {
        return offset_open_failed(result, OFFSET_ERR_VERSION);
    }
    sim_id &= 0xFFFF;
    if (sim_id_wanted != 0 && static_cast<uint32_t>(sim_id_wanted) != sim_id) {
        return offset_open_failed(result, OFFSET_ERR_WRONG_SIM);
    }
    handshake_pending = false;
    return offset_finish(result, OFFSET_OK);
}

void offset_close() {
    offset_forget_connection();
}
