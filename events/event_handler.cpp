// module_event_handler: the cockpit logic attached to simulator events.
#include "events/event_handler.h"

void DECK_HOST_CALL module_event_handler(uint32_t event_id, uint32_t, void*) {
    switch (event_id) {
        default:
            break;
    }
}
