// Configuration presets: one event puts the cockpit into the preset that
// Config_Moteur names. Preset 1 switches a fixed set of systems off, preset 2
// switches the same set on; both lean the mixture and set the parking brake.
// The seven switches that the cockpit gauges own are toggled by asking those
// gauges, through their toggle events, and only when a switch stands the
// wrong way; their states are read once, before any preset script runs.
//
// A script the host fails to run gives no value, and nothing is done on it:
// a preset number not read runs no preset (the validation and the click
// still follow), and a switch state not read draws no toggle. Each holds the
// unread mark, which is neither 0, 1 nor 2.
#include "events/event_cases.h"
#include "events/event_ids.h"
#include "module/host_services.h"

static int32_t preset_number;
static int32_t alternator_line_on;
static int32_t convertisseur_on;
static int32_t adf1_on;
static int32_t com1_on;
static int32_t nav1_on;
static int32_t nav2_on;
static int32_t xpdr_on;

struct preset_switch {
    int32_t* state;
    uint32_t toggle_event;
};

// In ascending order of toggle event: the order the toggles are sent in.
static const preset_switch preset_switches[] = {
    {&alternator_line_on, EVENT_ALTERNATOR_LINE_SWITCH},
    {&convertisseur_on, EVENT_CONVERTISSEUR_SWITCH},
    {&adf1_on, EVENT_ADF1_SWITCH},
    {&com1_on, EVENT_COM1_SWITCH},
    {&nav1_on, EVENT_NAV1_SWITCH},
    {&nav2_on, EVENT_NAV2_SWITCH},
    {&xpdr_on, EVENT_XPDR_SWITCH},
};

static const char* const preset_off_scripts[] = {
    "0 (>L:CacheSwitch_Generator, bool) 0 (>L:Alt_Excit_CoverIsOn, bool) 0 "
    "(>L:Alternator_excit_on, bool) 0 (>L:Switch_Ventilation, bool) 1 (>L:ADF_Range_VC, number)",
    "0 (>L:Ventilation_CoverIsOn, bool) 0 (>L:Switch_FuelPump, bool) 0 (>L:FuelPump_CoverIsOn, "
    "bool) 0 (>L:Centrale_on, bool) 0 (>L:Radiosonde_on, bool) ",
    "(A:ELECTRICAL MASTER BATTERY, bool) if{ (>K:TOGGLE_MASTER_BATTERY) }",
    "(A:GENERAL ENG GENERATOR SWITCH:1, bool) if{ (>K:TOGGLE_MASTER_ALTERNATOR) }",
    "(A:PITOT HEAT, bool) if{ (>K:PITOT_HEAT_TOGGLE) } ",
    "(A:GENERAL ENG FUEL VALVE:1, bool) if{ (>K:TOGGLE_FUEL_VALVE_ENG1) } ",
    "(A:GENERAL ENG MIXTURE LEVER POSITION:1, percent) 1 > if{ (>K:MIXTURE1_LEAN) }  ",
    "(A:BRAKE PARKING INDICATOR, bool) ! if{ (>K:PARKING_BRAKES) }",
};

static const char* const preset_on_scripts[] = {
    "1 (>L:CacheSwitch_Generator, bool) 1 (>L:Alt_Excit_CoverIsOn, bool) 1 "
    "(>L:Alternator_excit_on, bool) 1 (>L:Switch_Ventilation, bool) 1 (>L:ADF_Range_VC, number)",
    "1 (>L:Ventilation_CoverIsOn, bool) 1 (>L:Switch_FuelPump, bool) 1 (>L:FuelPump_CoverIsOn, "
    "bool) 1 (>L:Centrale_on, bool) 1 (>L:Radiosonde_on, bool) ",
    "(A:ELECTRICAL MASTER BATTERY, bool) ! if{ (>K:TOGGLE_MASTER_BATTERY) }",
    "(A:GENERAL ENG GENERATOR SWITCH:1, bool) ! if{ (>K:TOGGLE_MASTER_ALTERNATOR) }",
    "(A:PITOT HEAT, bool) ! if{ (>K:PITOT_HEAT_TOGGLE) } ",
    "(A:GENERAL ENG FUEL VALVE:1, bool) ! if{ (>K:TOGGLE_FUEL_VALVE_ENG1) } ",
    // Not inverted: both presets lean the mixture and set the parking brake.
    "(A:GENERAL ENG MIXTURE LEVER POSITION:1, percent) 1 > if{ (>K:MIXTURE1_LEAN) }  ",
    "(A:BRAKE PARKING INDICATOR, bool) ! if{ (>K:PARKING_BRAKES) }",
};

static void run_preset(const char* const (&scripts)[8], int32_t toggle_when) {
    for (const char* script : scripts) {
        host_run_script(script);
    }
    for (const preset_switch& entry : preset_switches) {
        if (*entry.state == toggle_when) {
            host_send_event(entry.toggle_event, 0);
        }
    }
}

void config_preset_apply() {
    host_evaluate_int("(L:Config_Moteur,number)", &preset_number);

    host_evaluate_int("(L:Alternator_line_on, bool)", &alternator_line_on);
    host_evaluate_int("(L:Convertisseur_on, bool)", &convertisseur_on);
    host_evaluate_int("(L:Switch_Com1_Is_on_VC, bool)", &com1_on);
    host_evaluate_int("(L:Switch_Nav1_Is_on_VC, bool)", &nav1_on);
    host_evaluate_int("(L:Switch_Nav2_Is_on_VC, bool)", &nav2_on);
    host_evaluate_int("(L:Switch_ADF1_Is_on_VC, bool)", &adf1_on);
    host_evaluate_int("(L:Switch_XPDR_Is_on_VC, bool)", &xpdr_on);

    if (preset_number == 1) {
        run_preset(preset_off_scripts, 1);  // toggle what is on
    } else if (preset_number == 2) {
        run_preset(preset_on_scripts, 0);  // toggle what is off
    }
    host_run_script("1 (>L:Config_Validation,bool) 1 (>L:Clic)");
}
