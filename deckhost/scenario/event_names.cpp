// Event names: the cockpit's own, then the host's, then hexadecimal.
#include "deckhost/scenario/event_names.h"

#include "deckhost/scenario/text.h"
#include "deckhost/script/key_event_names.h"
#include "deckhost/world/cockpit.h"

namespace deckhost {

// The first match wins: a text that is both a name and valid hexadecimal is taken as the name.
std::optional<uint32_t> resolve_event(const std::string& text) {
    if (auto id = cockpit_event_id(text)) {
        return id;
    }
    if (auto id = key_event_id(text)) {
        return id;
    }
    return parse_hex(text);
}

// Looks in the same order as resolve_event; an id without a name still gets a label, its
// hexadecimal form.
std::string event_label(uint32_t id) {
    if (auto name = cockpit_event_name(id)) {
        return std::string(*name);
    }
    if (auto name = key_event_name(id)) {
        return std::string(*name);
    }
    return hex(id);
}

}  // namespace deckhost
