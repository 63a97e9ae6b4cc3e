// How every gauge joins the module's single offset-server connection when it
// connects: each hands over a block of its own, and the first open that
// succeeds decides whose block everyone uses.
#pragma once

#include <stdint.h>

#include "offset_client/offset_client.h"
#include "offset_client/offset_protocol.h"

constexpr uint32_t GAUGE_BLOCK_SIZE = 128;  // each gauge's request block

// Opens the connection with the gauge's block. A simulator-id mismatch is
// tried once more; the second result is not examined.
inline void gauge_open_connection(uint32_t* result, uint8_t (&block)[GAUGE_BLOCK_SIZE]) {
    offset_open(SIM_ID_DEFAULT, result, block, GAUGE_BLOCK_SIZE);
    if (*result == OFFSET_ERR_WRONG_SIM) {
        offset_open(SIM_ID_DEFAULT, result, block, GAUGE_BLOCK_SIZE);
    }
}
