// The counts of a session: see session_totals.h.
#include "deckhost/drive/session_totals.h"

#include "deckhost/session/session.h"

namespace deckhost {

// Takes most counts as the services, the offset server and the session keep them, and works out
// two things itself: the split of events by sender and the text of the host errors.
SessionTotals session_totals(const Session& session) {
    SessionTotals totals;
    const PanelServices& services = session.services();
    for (const EventRecord& event : services.events()) {
        // A sender other than the module counts as others, so the two counters add up to the
        // number of events.
        ++(event.sender == EventSender::module ? totals.events_by_module : totals.events_by_others);
    }
    totals.scripts_run = services.scripts_run();
    for (const HostError& error : services.errors()) {
        totals.host_errors.push_back("frame " + std::to_string(error.frame) + ": " + error.what);
    }
    const OffsetCounts& traffic = session.server().totals();
    totals.exchanges = traffic.exchanges;
    totals.reads = traffic.reads;
    totals.writes = traffic.writes;
    totals.module_allocations = session.module_allocations();
    return totals;
}

}  // namespace deckhost
