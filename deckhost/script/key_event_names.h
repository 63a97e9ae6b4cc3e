// Host events that gauge scripts send by name with (>K:NAME), and the ids
// deckhost gives them. The ids form a block of their own, clear of the ids
// the module sends and handles (0x10000 to 0x1FFFF).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "deckhost/text/text.h"

namespace deckhost {

namespace key_events {
inline constexpr uint32_t FREEZE_ATTITUDE_SET = 0x30000;
inline constexpr uint32_t FREEZE_ATTITUDE_TOGGLE = 0x30001;
inline constexpr uint32_t TOGGLE_MASTER_BATTERY = 0x30002;
inline constexpr uint32_t TOGGLE_MASTER_ALTERNATOR = 0x30003;
inline constexpr uint32_t PITOT_HEAT_TOGGLE = 0x30004;
inline constexpr uint32_t TOGGLE_FUEL_VALVE_ENG1 = 0x30005;
inline constexpr uint32_t MIXTURE1_LEAN = 0x30006;
inline constexpr uint32_t MIXTURE1_RICH = 0x30007;
inline constexpr uint32_t PARKING_BRAKES = 0x30008;
}  // namespace key_events

// The id of a host event name; case does not matter. Empty if unknown.
std::optional<uint32_t> key_event_id(std::string_view name);

// The host events by their canonical (upper-case) names, in id order.
const Choices<uint32_t>& key_event_names();

}  // namespace deckhost
