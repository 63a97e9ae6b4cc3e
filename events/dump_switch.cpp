// Fuel-dump switch: a request passes only while the switch's guard,
// CacheSwitch_VideVite, reads 0, that is, while the guard is lifted; it then
// clicks and toggles the cockpit's dump switch, and with it dump_active. The request comes from the
// cockpit to start a dump, and from the fuel dump gauge when every tank pair is empty.
#include "events/dump_switch.h"

#include "events/event_cases.h"
#include "module/host_services.h"
#include "module/saturating_int.h"

int32_t dump_active;

static int32_t dump_guard;
static int32_t dump_switch;
static int32_t dump_guard_id;
static int32_t dump_switch_id;

void dump_switch_request() {
    PANELS* host = host_panels();
    dump_guard_id = host->register_named_variable("CacheSwitch_VideVite");
    dump_guard = truncate_to_int32(host->get_named_variable_value(dump_guard_id));
    if (dump_guard != 0) {
        return;  // the guard refuses: not even the click
    }
    host_run_script("1 (>L:Clic)");

    dump_switch_id = host->register_named_variable("switch_VideVite");
    dump_switch = truncate_to_int32(host->get_named_variable_value(dump_switch_id));
    if (dump_switch == 0) {
        dump_switch = 1;
        dump_active = 1;
        host->set_named_variable_value(dump_switch_id, 1.0);
    } else {
        dump_switch = 0;
        dump_active = 0;
        host->set_named_variable_value(dump_switch_id, 0.0);
    }
}
