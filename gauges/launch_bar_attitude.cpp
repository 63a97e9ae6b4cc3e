// SurGonflage: its logic on connection, before every panel update and on
// disconnection. Nothing yet: the gauge registers and takes its callbacks.
#include "gauges/gauge_logic.h"

static void launch_bar_attitude_connect() {}
static void launch_bar_attitude_pre_update() {}
static void launch_bar_attitude_disconnect() {}

const gauge_logic launch_bar_attitude_logic = {launch_bar_attitude_connect, launch_bar_attitude_pre_update, launch_bar_attitude_disconnect};
