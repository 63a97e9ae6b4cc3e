// How a client reaches the offset server and makes sure it is the right one:
// the server's window, the message that carries a request block to it, and
// the handshake words that every open reads and writes. The module's client
// and deckhost's server both include this one definition; the block itself
// is laid out in request_block.h.
#pragma once

#include <stdint.h>

// The class of the server's top-level window.
constexpr const char OFFSET_SERVER_WINDOW_CLASS[] = "UIPCMAIN";

// The window message that carries a block: wParam is the length of its
// records, lParam the block's address. The server answers
// OFFSET_EXCHANGE_DONE when it has carried the block out; any other answer
// is a failed exchange.
enum : uint32_t { OFFSET_EXCHANGE_MSG = 0x482 };
enum : int32_t { OFFSET_EXCHANGE_DONE = 1 };

// Offsets of the handshake words.
enum : uint32_t {
    OFFSET_SERVER_VERSION = 0x3304,   // u32, at least SERVER_VERSION_MIN
    OFFSET_SIM_ID = 0x3308,           // u32: SIM_ID_MARK in the high half, the id in the low
    OFFSET_CLIENT_ANNOUNCE = 0x330A,  // u16, written with CLIENT_ANNOUNCE_WORD at every open
};

enum : uint32_t {
    SERVER_VERSION_MIN = 0x19980005,
    SIM_ID_MARK = 0xFADE,
};

enum : uint16_t {
    CLIENT_ANNOUNCE_WORD = 1200,
    SIM_ID_DEFAULT = 8,  // the simulator the gauges are made for
};
