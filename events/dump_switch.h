// The guarded fuel-dump switch. dump_active is the one piece of the event
// handler's state that a gauge reads: the fuel dump gauge dumps while it is
// non-zero, and ends a dump by sending EVENT_DUMP_SWITCH back.
#pragma once

#include <stdint.h>

extern int32_t dump_active;
