// What a session did, counted once it has ended: the summary of a scenario's
// run and of a live session alike.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace deckhost {

class Session;

struct SessionTotals {
    uint64_t events_by_module = 0;
    uint64_t events_by_others = 0;  // the scenario's, or the live page's
    uint64_t scripts_run = 0;
    uint64_t exchanges = 0;  // with the offset server
    uint64_t reads = 0;
    uint64_t writes = 0;
    uint64_t module_allocations = 0;
    std::vector<std::string> host_errors;  // "frame N: what", the module's misuse of services
};

SessionTotals session_totals(const Session& session);

}  // namespace deckhost
