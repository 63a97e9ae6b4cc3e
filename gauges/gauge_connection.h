// How every gauge joins the module's single offset-server connection when it
// connects and leaves it when it disconnects: each hands over a block of its
// own, the first open that succeeds decides whose block everyone uses, and
// the first gauge to leave closes it for all.
//
// What became of the connection is mirrored in the named variable
// OffsetLink, for the aircraft's developer to read in the cockpit: 1 while
// the connection is open, the open's result code when the last attempt
// failed (2 no server, 7 a server too old or a wrong mark, 8 another
// simulator, 13 the handshake's exchange failed), and 9 once a gauge's
// disconnection has closed it. Until a gauge has tried to open it,
// OffsetLink is left unset, and an unset named variable reads 0: so 0 can
// only mean that no gauge of the module has run.
#pragma once

#include <stdint.h>

#include "offset_client/offset_client.h"

constexpr uint32_t GAUGE_BLOCK_SIZE = 128;  // each gauge's request block

// OffsetLink's value while the connection is open. The offset client's code
// for "already open" never reaches OffsetLink otherwise (a gauge that finds
// the connection open joins it), and, unlike 0, it cannot pass for a
// variable that was never set.
constexpr uint32_t OFFSET_LINK_OPEN = OFFSET_ERR_ALREADY_OPEN;

// Opens the connection with the gauge's block, or joins the one already
// open, and mirrors the outcome in OffsetLink. A simulator-id mismatch is
// tried once more; the second result is not examined.
void gauge_open_connection(uint32_t* result, uint8_t (&block)[GAUGE_BLOCK_SIZE]);

// Closes the connection for every gauge and mirrors that in OffsetLink.
void gauge_close_connection();
