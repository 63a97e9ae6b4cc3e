// The module's single handler of simulator events, registered at module
// initialisation; its cases live under events/.
#pragma once

#include <stdint.h>

#include "module/host_interface.h"

void DECK_HOST_CALL module_event_handler(uint32_t event_id, uint32_t event_value, void* user_data);
