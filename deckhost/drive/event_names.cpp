// Event names: the cockpit's own, then the host's, then hexadecimal.
#include "deckhost/drive/event_names.h"

#include "deckhost/script/key_event_names.h"
#include "deckhost/text/text.h"
#include "deckhost/world/cockpit.h"

namespace deckhost {

// Translates between event names and ids using two tables, the cockpit's and the host's. Both
// directions ask the cockpit first, so a name found in both means the cockpit's event; only text
// that neither table knows is tried as a number. When that fails too, the caller can get the
// message from unknown_event.
std::optional<uint32_t> resolve_event(const std::string& text) {
    if (auto id = cockpit_event_names().find(text)) {
        return id;
    }
    if (auto id = key_event_id(text)) {
        return id;
    }
    return parse_hex(text);
}

std::string event_label(uint32_t id) {
    for (const Choices<uint32_t>* names : {&cockpit_event_names(), &key_event_names()}) {
        if (const std::string_view name = names->name_of(id); !name.empty()) {
            return std::string(name);
        }
    }
    return hex(id);
}

std::vector<std::string> event_names() {
    std::vector<std::string> names = cockpit_event_names().names();
    const std::vector<std::string> host = key_event_names().names();
    names.insert(names.end(), host.begin(), host.end());
    return names;
}

std::string unknown_event(const std::string& text) {
    const std::vector<std::string> names = event_names();
    const std::string close = did_you_mean(text, names);
    // Without a close match the message lists every name instead.
    if (!close.empty()) {
        return "unknown event " + quote(text) + close;
    }
    return "unknown event " + quote(text) + " (a number, 0x..., or one of " + or_list(names) + ")";
}

}  // namespace deckhost
