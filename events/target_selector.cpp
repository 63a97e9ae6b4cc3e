// Target selector: two events step the cockpit's selector, the named
// variable Target_Id_VC, through the list of Total_Target targets, wrapping
// at both ends of a list of at most TARGET_SLOTS. The two directions are not
// mirror images: the next target falls back to 0 from anywhere past the end,
// while the previous target wraps only at the bottom.
//
// Steps are taken in 64 bits, so a selector or a total at a 32-bit limit
// cannot overflow; every value written is a whole number. When the host
// fails to run the script that gives the list's length, nothing is written
// to the selector; the event still ends with its cockpit script.
#include "events/event_cases.h"
#include "module/host_services.h"
#include "module/saturating_int.h"

static const int32_t TARGET_SLOTS = 12;

static int32_t target_index;
static int32_t target_total;
static int32_t target_selector_id;

// Reads the selector and the list length; the stepped index in 64 bits.
// False when the length is unknown: no target can be chosen.
static bool target_step(int64_t step, int64_t* stepped) {
    target_selector_id = host_panels()->register_named_variable("Target_Id_VC");
    target_index = truncate_to_int32(host_panels()->get_named_variable_value(target_selector_id));
    const bool total_read = host_evaluate_int("(L:Total_Target, number)", &target_total);
    *stepped = int64_t{target_index} + step;
    target_index = clamp_to_int32(*stepped);
    return total_read;
}

static void target_select(int64_t selected) {
    host_panels()->set_named_variable_value(target_selector_id, static_cast<double>(selected));
}

static void target_finish() {
    host_run_script("0 (>L:PHI_Vecteur_Is_On,bool) 1 (>L:Clic)");
}

void target_select_next() {
    int64_t index = 0;
    if (target_step(+1, &index)) {
        const int64_t last = int64_t{target_total} - 1;
        int64_t selected = index;
        if (target_total == 0 || index > last || index > TARGET_SLOTS - 1) {
            selected = 0;
        }
        target_select(selected);
    }
    target_finish();
}

void target_select_previous() {
    int64_t index = 0;
    if (target_step(-1, &index)) {
        int64_t selected;
        if (target_total == 0) {
            selected = 0;
        } else if (index >= 0) {
            selected = index;
        } else if (target_total > TARGET_SLOTS) {
            selected = TARGET_SLOTS - 1;
        } else {
            selected = int64_t{target_total} - 1;
        }
        target_select(selected);
    }
    target_finish();
}
