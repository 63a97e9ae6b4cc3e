// SurGonflage: the nose attitude on the launch bar. Every frame with the
// launch bar engaged, the attitude is stepped along a ramp of RAMP_STEPS
// steps from RAMP_START_DEG toward RAMP_START_DEG + RAMP_SPAN_DEG, written to
// the simulator and frozen there; a frame in which the aircraft's attitude is
// at or below the cockpit's limit takes no step. The first frame without the
// launch bar releases the freeze and makes the ramp start over.
//
// A script the host fails to run gives no value, and nothing is done on it:
// a frame whose launch-bar read fails takes no step and releases nothing; a
// freeze state not read releases nothing; and while the cockpit's limit is
// unknown (its read at connection failed) it is read again in each engaged
// frame, and no step is taken until it has been read.
#include "gauges/gauge_connection.h"
#include "module/gauge_logic.h"
#include "module/host_services.h"
#include "module/saturating_int.h"
#include "offset_client/server_offsets.h"

static const double RAMP_START_DEG = -2.7;
static const double RAMP_SPAN_DEG = -1.1;
static const int32_t RAMP_STEPS = 24;

static uint32_t result;
static double attitude_limit;  // 0 to 360 degrees, read at connection
static bool attitude_limit_read;
static double current_attitude;
static int32_t launch_bar;
static int32_t freeze_on;
static int32_t ramp_step;  // 0 when idle, then 1 to RAMP_STEPS
static double ramp_angle;
static int32_t written_value;
static uint8_t gauge_block[GAUGE_BLOCK_SIZE];

static void read_attitude_limit() {
    attitude_limit_read =
        host_evaluate_float("(L:SurGonflage_Angle,degrees) dnor", &attitude_limit);
}

static void ramp_advance() {
    if (!attitude_limit_read) {
        read_attitude_limit();
        if (!attitude_limit_read) {
            return;  // no limit to hold the step against
        }
    }
    current_attitude = host_lookup_var(ATTITUDE_MODULE_VAR).var_value.f64;
    if (attitude_limit - 360 >= current_attitude) {
        return;
    }
    if (ramp_step < RAMP_STEPS) {
        ++ramp_step;
    }
    ramp_angle = (RAMP_SPAN_DEG / RAMP_STEPS) * ramp_step + RAMP_START_DEG;
    written_value = truncate_to_int32(ramp_angle / 360 * 65536 * 65536);
    offset_write(OFFSET_ATTITUDE, sizeof written_value, &written_value, &result);
    if (result != OFFSET_OK) {
        return;  // the step stays counted
    }
    offset_process(&result);
    host_run_script("1 (>K:FREEZE_ATTITUDE_SET)");
}

static void launch_bar_attitude_connect() {
    gauge_open_connection(&result, gauge_block);
    read_attitude_limit();
}

static void launch_bar_attitude_pre_update() {
    const bool launch_bar_read = host_evaluate_int("(A:LAUNCHBAR SWITCH,bool)", &launch_bar);
    host_evaluate_int("(A:IS ATTITUDE FREEZE ON,bool)", &freeze_on);
    if (!launch_bar_read) {
        return;  // neither a step nor a release on a launch bar not read
    }
    if (launch_bar == 1) {
        ramp_advance();
        return;
    }
    // Whoever froze the attitude, it is released while the bar is off. A
    // freeze state not read holds the unread mark, which is not 1.
    if (freeze_on == 1) {
        host_run_script("0 (>K:FREEZE_ATTITUDE_SET)");
    }
    ramp_step = 0;
}

static void launch_bar_attitude_disconnect() {
    gauge_close_connection();
}

const gauge_logic launch_bar_attitude_logic = {
    launch_bar_attitude_connect, launch_bar_attitude_pre_update, launch_bar_attitude_disconnect};
