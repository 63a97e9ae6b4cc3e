// ReglageCarburant: its logic on connection, before every panel update and on
// disconnection. Nothing yet: the gauge registers and takes its callbacks.
#include "gauges/gauge_logic.h"

static void tank_level_setting_connect() {}
static void tank_level_setting_pre_update() {}
static void tank_level_setting_disconnect() {}

const gauge_logic tank_level_setting_logic = {tank_level_setting_connect, tank_level_setting_pre_update, tank_level_setting_disconnect};
