// AccelerationControl: its logic on connection, before every panel update and on
// disconnection. Nothing yet: the gauge registers and takes its callbacks.
#include "gauges/gauge_logic.h"

static void acceleration_control_connect() {}
static void acceleration_control_pre_update() {}
static void acceleration_control_disconnect() {}

const gauge_logic acceleration_control_logic = {acceleration_control_connect, acceleration_control_pre_update, acceleration_control_disconnect};
