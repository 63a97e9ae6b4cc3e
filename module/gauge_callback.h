// The frame that every gauge callback shares: the service id alone decides
// which piece of the gauge's logic runs.
#pragma once

#include <stdint.h>

#include "module/gauge_logic.h"

void gauge_dispatch(const gauge_logic& logic, int32_t service_id);
