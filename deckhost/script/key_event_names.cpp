// The table of host event names that scripts send with (>K:NAME).
#include "deckhost/script/key_event_names.h"

#include <string>

#include "deckhost/text/text.h"

namespace deckhost {

// Maps host event names to their ids through one table, built on the first call and shared from
// then on. The lookup folds the given name to upper case before searching, so an entry added here
// has to be spelled in upper case or it could not be found.
const Choices<uint32_t>& key_event_names() {
    static const Choices<uint32_t> names{
        "host event",
        {
            {"FREEZE_ATTITUDE_SET", key_events::FREEZE_ATTITUDE_SET},
            {"FREEZE_ATTITUDE_TOGGLE", key_events::FREEZE_ATTITUDE_TOGGLE},
            {"TOGGLE_MASTER_BATTERY", key_events::TOGGLE_MASTER_BATTERY},
            {"TOGGLE_MASTER_ALTERNATOR", key_events::TOGGLE_MASTER_ALTERNATOR},
            {"PITOT_HEAT_TOGGLE", key_events::PITOT_HEAT_TOGGLE},
            {"TOGGLE_FUEL_VALVE_ENG1", key_events::TOGGLE_FUEL_VALVE_ENG1},
            {"MIXTURE1_LEAN", key_events::MIXTURE1_LEAN},
            {"MIXTURE1_RICH", key_events::MIXTURE1_RICH},
            {"PARKING_BRAKES", key_events::PARKING_BRAKES},
        }};
    return names;
}

// For example, mixture1_rich is folded to MIXTURE1_RICH and gives 0x30007.
std::optional<uint32_t> key_event_id(std::string_view name) {
    return key_event_names().find(ascii_upper(name));
}

}  // namespace deckhost
