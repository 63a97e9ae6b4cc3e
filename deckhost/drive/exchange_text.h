// The offset server's exchanges as text, one way for the trace and the
// expectations that name them:
//
//   read 0x1254                            one read record
//   read 0x3304 + read 0x3308 + write 0x330A   the handshake, one exchange
//   write 0x3070 (answered 0)              refused: nothing carried out
//
// A frame's exchanges are joined with " | " in the trace.
#pragma once

#include <string>
#include <vector>

#include "deckhost/drive/step.h"
#include "deckhost/offset/offset_server.h"

namespace deckhost {

std::string describe_exchange(const LoggedExchange& exchange,
                              const std::vector<LoggedRecord>& records);

// The frame's exchanges, " | " between them; "..." ends a log that could
// not keep them all.
std::string describe_frame_exchanges(const OffsetServer& server);

// Reads one exchange written as above; the answer may be left out, and
// then is not compared. Throws std::invalid_argument saying what is wrong.
ExpectedExchange parse_exchange(const std::string& text);

// The exchange's records have the expected kinds and offsets, in order,
// and its answer is the expected one when one is given.
bool exchange_matches(const ExpectedExchange& expected, const LoggedExchange& exchange,
                      const std::vector<LoggedRecord>& records);

}  // namespace deckhost
