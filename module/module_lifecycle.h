// Module initialisation and shutdown, called by the host through Linkage.
#pragma once

#include "module/host_interface.h"

void DECK_HOST_CALL module_init();
void DECK_HOST_CALL module_deinit();
