// The offset client: the module's one path to simulator state. Reads and
// writes of numbered offsets are queued in a request block that the caller
// provides, and the whole block goes to the offset server, which lives in
// the simulator's process, in one synchronous window message; afterwards
// each read's data is copied to the place named when it was queued.
//
// There is one connection for the whole module. The first gauge whose open
// succeeds provides the block every gauge then uses; the first to close it
// closes it for all. The block must stay valid until the connection closes.
// Every operation but close stores a result code through its pointer (0 on
// success) and returns true on success.
#pragma once

#include <stdint.h>

enum : uint32_t {
    OFFSET_BLOCK_MIN = 32,      // smallest block that open accepts
    OFFSET_BLOCK_MAX = 0x7F00,  // cap on the usable block size
};

// Result codes. No others occur.
enum : uint32_t {
    OFFSET_OK = 0,
    OFFSET_ERR_ALREADY_OPEN = 1,
    OFFSET_ERR_NO_SERVER = 2,
    OFFSET_ERR_BAD_ARGS = 6,
    OFFSET_ERR_VERSION = 7,
    OFFSET_ERR_WRONG_SIM = 8,
    OFFSET_ERR_NOT_OPEN = 9,
    OFFSET_ERR_NOTHING_QUEUED = 10,
    OFFSET_ERR_EXCHANGE = 13,
    OFFSET_ERR_NO_ROOM = 15,
};

// Finds the server's window in this process, takes `block` (`block_size`
// bytes, of which at most OFFSET_BLOCK_MAX are used) and runs the version
// handshake. A non-zero `sim_id_wanted` must match the simulator id the
// server reports. Note the order: the result pointer comes second here.
bool offset_open(int32_t sim_id_wanted, uint32_t* result, void* block, uint32_t block_size);

// Forgets the server and the block; records still queued are dropped.
void offset_close();

// True while the connection is open to the gauges: a block taken and its
// handshake passed. An open whose handshake is still with the server is not.
bool offset_is_open();

// Queues a read of `size` bytes at `offset`, delivered to `destination` by
// the next successful offset_process; a null destination receives nothing.
bool offset_read(uint32_t offset, uint32_t size, void* destination, uint32_t* result);

// As offset_read, but the data area is sent holding the destination's
// current bytes (zeros when the destination is null).
bool offset_read_prefilled(uint32_t offset, uint32_t size, void* destination, uint32_t* result);

// Queues a write of `size` bytes at `offset`, copied from `source` now.
bool offset_write(uint32_t offset, uint32_t size, const void* source, uint32_t* result);

// Sends the queued records to the server, then delivers the read data.
bool offset_process(uint32_t* result);
