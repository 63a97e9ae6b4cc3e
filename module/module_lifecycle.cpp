// Initialisation registers the module's event handler, shutdown removes it.
// Nothing else is set up or reset: the handler's state and the offset-server
// connection keep their values across a shutdown.
#include "module/module_lifecycle.h"

#include "events/event_handler.h"
#include "module/host_services.h"

void DECK_HOST_CALL module_init() {
    host_panels()->register_key_event_handler(module_event_handler, nullptr);
}

void DECK_HOST_CALL module_deinit() {
    host_panels()->unregister_key_event_handler(module_event_handler, nullptr);
}
