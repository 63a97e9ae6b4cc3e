// AccelerationControl: the catapult stroke. While the cockpit scripts hold
// Acceleration_Is_On at 1, the acceleration they publish is imposed on the
// aircraft every frame, and the outcome is mirrored in Test1: the
// acceleration when it reached the simulator, else the offset client's
// result code. When the flag drops the gauge just stops writing.
//
// A frame in which the host fails to run either script writes nothing and
// leaves Test1 as it was: a flag not read is not taken as raised, and an
// acceleration not read is never replaced by the last one.
#include "gauges/gauge_connection.h"
#include "module/gauge_logic.h"
#include "module/host_services.h"
#include "module/saturating_int.h"
#include "offset_client/server_offsets.h"

static uint32_t result;
static int32_t acceleration_on;
static double acceleration_required;
static int32_t acceleration_on_id;
static int32_t mirror_id;
static uint8_t gauge_block[GAUGE_BLOCK_SIZE];

static void acceleration_control_connect() {
    gauge_open_connection(&result, gauge_block);
    PANELS* host = host_panels();
    acceleration_on_id = host->register_named_variable("Acceleration_Is_On");
    acceleration_on = truncate_to_int32(host->get_named_variable_value(acceleration_on_id));
    mirror_id = host->register_named_variable("Test1");
}

static void acceleration_control_pre_update() {
    // A flag not read holds the unread mark, which is not 1.
    host_evaluate_int("(L:Acceleration_Is_On,bool)", &acceleration_on);
    if (acceleration_on != 1) {
        return;
    }
    if (!host_evaluate_float("(L:AccelerationRequired,feet per second squared)",
                             &acceleration_required)) {
        return;  // unknown this frame: nothing to write
    }
    PANELS* host = host_panels();
    offset_write(OFFSET_ACCELERATION, sizeof acceleration_required, &acceleration_required,
                 &result);
    if (result == OFFSET_OK) {
        offset_process(&result);
    }
    // A failed exchange is reported like a failed write: the acceleration
    // did not reach the simulator.
    host->set_named_variable_value(
        mirror_id, result == OFFSET_OK ? acceleration_required : static_cast<double>(result));
}

static void acceleration_control_disconnect() {
    gauge_close_connection();
}

const gauge_logic acceleration_control_logic = {
    acceleration_control_connect, acceleration_control_pre_update, acceleration_control_disconnect};
