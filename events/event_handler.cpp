// module_event_handler: the cockpit logic attached to simulator events. It
// looks at the event id alone; the event's value and the user data are never
// used. This file holds the dispatch and the spoiler cases; the presets, the
// target selector and the dump switch have files of their own.
//
// An event that a case sends may come back to this handler before the send
// returns, or later: no case depends on which.
//
// A script that the host fails to run gives no value, and the cases act on
// no value they did not read: an interlock whose spoiler or gear script
// fails is not met (each result then holds the unread mark, never 1),
// whatever the last results were.
#include "events/event_handler.h"

#include "events/event_cases.h"
#include "events/event_ids.h"
#include "module/host_services.h"

static int32_t spoiler_result;
static int32_t gear_result;

// The spoilers are out beyond the event's threshold while the gear is down.
static bool spoiler_interlock_met(const char* spoiler_script) {
    host_evaluate_int(spoiler_script, &spoiler_result);
    host_evaluate_int("(A:GEAR LEFT POSITION, percent) 30 > ", &gear_result);
    return spoiler_result == 1 && gear_result == 1;
}

void DECK_HOST_CALL module_event_handler(uint32_t event_id, uint32_t, void*) {
    switch (event_id) {
        case EVENT_SPOILER_INTERLOCK_57:
            if (spoiler_interlock_met("(A:SPOILERS LEFT POSITION, percent) 57 > ")) {
                host_send_event(EVENT_SPOILER_INTERLOCK_57_ANSWER, 0);
            }
            break;
        case EVENT_SPOILER_INTERLOCK_50:
            if (spoiler_interlock_met("(A:SPOILERS LEFT POSITION, percent) 50 > ")) {
                // Comes back here as well, and inverts the spoilers-off button.
                host_send_event(EVENT_SPOILERS_OFF_TOGGLE, 0);
                host_run_script("1 (>L:Spoiler_Is_Off,bool)");
            }
            break;
        case EVENT_SPOILERS_OFF_TOGGLE:
            host_run_script("(L:SpoilersOFF_Button,bool) ! (>L:SpoilersOFF_Button,bool)");
            break;
        case EVENT_RESEND_REQUEST:
            host_send_event(EVENT_RESENT, EVENT_RESENT_VALUE);
            break;
        case EVENT_TARGET_PREVIOUS:
            target_select_previous();
            break;
        case EVENT_TARGET_NEXT:
            target_select_next();
            break;
        case EVENT_CONFIG_PRESET:
            config_preset_apply();
            break;
        case EVENT_DUMP_SWITCH:
            dump_switch_request();
            break;
        default:
            break;
    }
}
