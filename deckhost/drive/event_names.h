// Events as scenarios and reports write them: a number, "0x...", a name of
// the module's numbered events (EVENT_DUMP_SWITCH) or a host event name
// (FREEZE_ATTITUDE_SET).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace deckhost {

// The id of an event name or number as scenarios write it; empty if unknown.
std::optional<uint32_t> resolve_event(const std::string& text);
// A readable name of an event id: its cockpit or host name, or hex.
std::string event_label(uint32_t id);
// Every event name a scenario may write: the module's, then the host's.
std::vector<std::string> event_names();
// Why `text` names no event: the closest names, or every name.
std::string unknown_event(const std::string& text);

}  // namespace deckhost
