// The module's single handler of simulator events: defined here, in events/,
// and registered by the module frame (module/module_lifecycle.cpp) at module
// initialisation, which calls down into it through this declaration.
#pragma once

#include <stdint.h>

#include "module/host_interface.h"

void DECK_HOST_CALL module_event_handler(uint32_t event_id, uint32_t event_value, void* user_data);
