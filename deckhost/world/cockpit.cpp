// The cockpit stand-in: its variable store and its toggle switches.
#include "deckhost/world/cockpit.h"

namespace deckhost {

namespace {

// Cockpit variables live as doubles in one map keyed by name, and registration only adds a numeric
// id on top of it. Reads and writes first try a cache that finds a map node by the address of the
// caller's string, then fall back to the map. A toggle event is looked up in a table for its
// variable name, then flipped through the same local and set_local path.
struct Toggle {
    uint32_t event_id;
    std::string_view variable;
};

// Each toggle event flips the cockpit's own switch variable.
constexpr Toggle kToggles[] = {
    {EVENT_ALTERNATOR_LINE_SWITCH, "Alternator_line_on"},
    {EVENT_CONVERTISSEUR_SWITCH, "Convertisseur_on"},
    {EVENT_ADF1_SWITCH, "Switch_ADF1_Is_on_VC"},
    {EVENT_COM1_SWITCH, "Switch_Com1_Is_on_VC"},
    {EVENT_NAV1_SWITCH, "Switch_Nav1_Is_on_VC"},
    {EVENT_NAV2_SWITCH, "Switch_Nav2_Is_on_VC"},
    {EVENT_XPDR_SWITCH, "Switch_XPDR_Is_on_VC"},
};

}  // namespace

const Choices<uint32_t>& cockpit_event_names() {
    static const Choices<uint32_t> names{
        "cockpit event",
        {
            {"EVENT_SPOILER_INTERLOCK_57", EVENT_SPOILER_INTERLOCK_57},
            {"EVENT_SPOILER_INTERLOCK_50", EVENT_SPOILER_INTERLOCK_50},
            {"EVENT_SPOILER_INTERLOCK_57_ANSWER", EVENT_SPOILER_INTERLOCK_57_ANSWER},
            {"EVENT_SPOILERS_OFF_TOGGLE", EVENT_SPOILERS_OFF_TOGGLE},
            {"EVENT_RESENT", EVENT_RESENT},
            {"EVENT_RESEND_REQUEST", EVENT_RESEND_REQUEST},
            {"EVENT_TARGET_PREVIOUS", EVENT_TARGET_PREVIOUS},
            {"EVENT_TARGET_NEXT", EVENT_TARGET_NEXT},
            {"EVENT_CONFIG_PRESET", EVENT_CONFIG_PRESET},
            {"EVENT_ALTERNATOR_LINE_SWITCH", EVENT_ALTERNATOR_LINE_SWITCH},
            {"EVENT_CONVERTISSEUR_SWITCH", EVENT_CONVERTISSEUR_SWITCH},
            {"EVENT_ADF1_SWITCH", EVENT_ADF1_SWITCH},
            {"EVENT_COM1_SWITCH", EVENT_COM1_SWITCH},
            {"EVENT_NAV1_SWITCH", EVENT_NAV1_SWITCH},
            {"EVENT_NAV2_SWITCH", EVENT_NAV2_SWITCH},
            {"EVENT_XPDR_SWITCH", EVENT_XPDR_SWITCH},
            {"EVENT_DUMP_SWITCH", EVENT_DUMP_SWITCH},
        }};
    return names;
}

int32_t Cockpit::register_variable(const std::string& name) {
    auto found = ids_.find(name);
    if (found != ids_.end()) {
        return found->second;
    }
    names_.push_back(name);
    // Taken after the push, so the first name gets id 1 and name_of subtracts 1 to find it again.
    const auto id = static_cast<int32_t>(names_.size());
    ids_.emplace(name, id);
    values_.emplace(name, 0.0);  // keeps a value the scripts gave it earlier
    return id;
}

// The pointer leads into names_, so a later register_variable that grows the vector can invalidate
// it.
const std::string* Cockpit::name_of(int32_t id) const {
    if (id < 1 || static_cast<size_t>(id) > names_.size()) {
        return nullptr;
    }
    return &names_[static_cast<size_t>(id) - 1];
}

double Cockpit::local(const std::string& name) const {
    // The address is only a hint: the string there may have changed or given way to another, so
    // the node's key must match before its value is used.
    if (const auto* cached = by_address_.find(&name);
        cached != nullptr && (*cached)->first == name) {
        return (*cached)->second;
    }
    auto found = values_.find(name);
    // An unknown name is neither inserted nor cached, so reading it leaves has() false.
    if (found == values_.end()) {
        return 0.0;
    }
    // The node is the cockpit's own; only set_local writes through the cache.
    by_address_.store(&name, const_cast<std::map<std::string, double>::value_type*>(&*found));
    return found->second;
}

void Cockpit::set_local(const std::string& name, double value) {
    if (const auto* cached = by_address_.find(&name);
        cached != nullptr && (*cached)->first == name) {
        (*cached)->second = value;
        return;
    }
    // Adds a node only when the name is new. Map nodes stay in place as others are inserted, which
    // keeps the cached pointers usable.
    auto& entry = *values_.try_emplace(name).first;
    entry.second = value;
    by_address_.store(&name, &entry);
}

bool Cockpit::has(const std::string& name) const {
    return values_.count(name) != 0;
}

std::optional<std::string_view> Cockpit::toggled_variable(uint32_t id) {
    for (const Toggle& toggle : kToggles) {
        if (toggle.event_id == id) {
            return toggle.variable;
        }
    }
    return std::nullopt;
}

bool Cockpit::handle_key_event(uint32_t id, uint32_t) {
    const auto variable = toggled_variable(id);
    if (!variable) {
        return false;
    }
    const std::string name(*variable);
    // A switch never set reads 0, so its first event creates it at 1 and the next returns it to 0.
    set_local(name, local(name) != 0.0 ? 0.0 : 1.0);
    return true;
}

}  // namespace deckhost
