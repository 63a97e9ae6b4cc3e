// VideVite: its logic on connection, before every panel update and on
// disconnection. Nothing yet: the gauge registers and takes its callbacks.
#include "gauges/gauge_logic.h"

static void fuel_dump_connect() {}
static void fuel_dump_pre_update() {}
static void fuel_dump_disconnect() {}

const gauge_logic fuel_dump_logic = {fuel_dump_connect, fuel_dump_pre_update, fuel_dump_disconnect};
