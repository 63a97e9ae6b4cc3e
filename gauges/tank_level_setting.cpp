// ReglageCarburant: the ground refuelling panel. For each tank kind the
// cockpit scripts raise a request flag and publish the wanted level in
// percent; the gauge writes that level to the kind's tanks and lowers the
// flag. A request that does not get through (a write refused or an exchange
// failed) keeps its flag raised and is tried again in the next frame.
//
// A script the host fails to run gives no value, and nothing is done on it:
// a flag not read is not taken as raised, and a kind whose level is not read
// gets no write and keeps its flag raised, to be served in the next frame
// that reads it; the kinds after it are served as usual. No tank ever gets
// the level of an earlier request.
#include "gauges/gauge_connection.h"
#include "module/gauge_logic.h"
#include "module/host_services.h"
#include "module/saturating_int.h"
#include "offset_client/server_offsets.h"

struct tank_kind {
    const char* flag_script;
    const char* level_script;
    const char* lower_flag_script;
    uint32_t offsets[2];
    int offset_count;
};

// In the order the kinds are served.
static const tank_kind tank_kinds[] = {
    {"(L:MAIN_FuelSettingIsOn,bool)",
     "(L:MAIN_Tank_Level_Req,percent)",
     "0 (>L:MAIN_FuelSettingIsOn,bool)",
     {OFFSET_TANK_MAIN_1, OFFSET_TANK_MAIN_2},
     2},
    {"(L:CENTRE_FuelSettingIsOn,bool)",
     "(L:CENTRE_Tank_Level_Req,percent)",
     "0 (>L:CENTRE_FuelSettingIsOn,bool)",
     {OFFSET_TANK_CENTRE, 0},
     1},
    {"(L:AUX_FuelSettingIsOn,bool)",
     "(L:AUX_Tank_Level_Req,percent)",
     "0 (>L:AUX_FuelSettingIsOn,bool)",
     {OFFSET_TANK_AUX_1, OFFSET_TANK_AUX_2},
     2},
    {"(L:TIP_FuelSettingIsOn,bool)",
     "(L:TIP_Tank_Level_Req,percent)",
     "0 (>L:TIP_FuelSettingIsOn,bool)",
     {OFFSET_TANK_TIP_1, OFFSET_TANK_TIP_2},
     2},
    {"(L:EXT_FuelSettingIsOn,bool)",
     "(L:EXT_Tank_Level_Req,percent)",
     "0 (>L:EXT_FuelSettingIsOn,bool)",
     {OFFSET_TANK_EXT_1, OFFSET_TANK_EXT_2},
     2},
};
static const int TANK_KIND_COUNT = sizeof tank_kinds / sizeof tank_kinds[0];

static uint32_t result;
static int32_t request_flags[TANK_KIND_COUNT];
static int32_t requested_percent[TANK_KIND_COUNT];
static int32_t level;
static uint8_t gauge_block[GAUGE_BLOCK_SIZE];

// The tank level for a percentage of full scale, truncated toward zero. The
// product is taken in 64 bits: requests beyond about 255 % saturate at the
// 32-bit limits instead of wrapping.
static int32_t level_for_percent(int32_t percent) {
    return clamp_to_int32(int64_t{percent} * TANK_FULL_SCALE / 100);
}

// Writes the level to each of the kind's tanks, each with its own exchange.
static bool write_kind(const tank_kind& kind) {
    for (int i = 0; i < kind.offset_count; ++i) {
        offset_write(kind.offsets[i], sizeof level, &level, &result);
        if (result != OFFSET_OK) {
            return false;
        }
        offset_process(&result);
        if (result != OFFSET_OK) {
            return false;
        }
    }
    return true;
}

static void tank_level_setting_connect() {
    gauge_open_connection(&result, gauge_block);
}

static void tank_level_setting_pre_update() {
    // Every flag is read before anything is written. A flag not read holds
    // the unread mark, which is not 1.
    for (int k = 0; k < TANK_KIND_COUNT; ++k) {
        host_evaluate_int(tank_kinds[k].flag_script, &request_flags[k]);
    }
    for (int k = 0; k < TANK_KIND_COUNT; ++k) {
        if (request_flags[k] != 1) {
            continue;
        }
        if (!host_evaluate_int(tank_kinds[k].level_script, &requested_percent[k])) {
            continue;  // the level is unknown: the request waits, raised
        }
        level = level_for_percent(requested_percent[k]);
        if (!write_kind(tank_kinds[k])) {
            return;  // this kind and every later one wait for the next frame
        }
        host_run_script(tank_kinds[k].lower_flag_script);
    }
}

static void tank_level_setting_disconnect() {
    gauge_close_connection();
}

const gauge_logic tank_level_setting_logic = {
    tank_level_setting_connect, tank_level_setting_pre_update, tank_level_setting_disconnect};
