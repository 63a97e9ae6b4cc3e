// VideVite: the fuel dump. While the cockpit's dump switch is on
// (dump_active), lowers the first non-empty external, tip or auxiliary tank
// pair by one step per frame, and turns the switch off itself, through the
// event handler, once all three pairs are empty. The main and centre tanks
// are never touched. The dump's progress lives in the tank levels alone.
#include "events/dump_switch.h"
#include "events/event_ids.h"
#include "gauges/gauge_connection.h"
#include "module/gauge_logic.h"
#include "module/host_services.h"
#include "module/saturating_int.h"
#include "offset_client/server_offsets.h"

static const int32_t DUMP_STEPS = 270;

struct tank_pair {
    uint32_t first;
    uint32_t second;
};

// In the order the pairs are emptied.
static const tank_pair dump_pairs[] = {
    {OFFSET_TANK_EXT_1, OFFSET_TANK_EXT_2},
    {OFFSET_TANK_TIP_1, OFFSET_TANK_TIP_2},
    {OFFSET_TANK_AUX_1, OFFSET_TANK_AUX_2},
};
static const int DUMP_PAIR_COUNT = sizeof dump_pairs / sizeof dump_pairs[0];

static uint32_t result;
// Levels as last read. They are signed: a tank set below empty must not be
// taken for one fuller than full.
static int32_t levels_read[DUMP_PAIR_COUNT][2];
static int32_t dump_step;
static int32_t new_level;
static uint8_t gauge_block[GAUGE_BLOCK_SIZE];

// One tank's level, read with an exchange of its own.
static bool read_level(uint32_t offset, int32_t* destination) {
    offset_read(offset, sizeof *destination, destination, &result);
    if (result != OFFSET_OK) {
        return false;
    }
    offset_process(&result);
    return result == OFFSET_OK;
}

static bool write_level(uint32_t offset) {
    offset_write(offset, sizeof new_level, &new_level, &result);
    if (result != OFFSET_OK) {
        return false;
    }
    offset_process(&result);  // a failed exchange goes unnoticed
    return true;
}

static void fuel_dump_connect() {
    gauge_open_connection(&result, gauge_block);
    dump_step = TANK_FULL_SCALE / DUMP_STEPS;
}

static void fuel_dump_pre_update() {
    if (dump_active == 0) {
        return;
    }
    for (int p = 0; p < DUMP_PAIR_COUNT; ++p) {
        int32_t* levels = levels_read[p];
        if (!read_level(dump_pairs[p].first, &levels[0]) ||
            !read_level(dump_pairs[p].second, &levels[1])) {
            return;  // emptiness not established: no event either
        }
        if (levels[0] == 0 && levels[1] == 0) {
            continue;
        }
        // Both tanks get the pair's average less one step, never below 0.
        const int64_t lowered = ((int64_t{levels[0]} + levels[1]) >> 1) - dump_step;
        new_level = lowered < 0 ? 0 : clamp_to_int32(lowered);
        if (write_level(dump_pairs[p].first)) {
            write_level(dump_pairs[p].second);
        }
        return;  // one pair per frame
    }
    host_send_event(EVENT_DUMP_SWITCH, 0);
}

static void fuel_dump_disconnect() {
    gauge_close_connection();
}

const gauge_logic fuel_dump_logic = {fuel_dump_connect, fuel_dump_pre_update, fuel_dump_disconnect};
