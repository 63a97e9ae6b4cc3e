// The aircraft's scripted cockpit, as far as the module meets it: the store
// of cockpit (L:) variables, which is also the host's store of named
// variables, and the cockpit switches that answer their toggle events.
//
// An L: variable of the scripts and a registered named variable of the same
// name are one value: both live here, keyed by the name exactly as written.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The events exchanged between the module and the cockpit, by the names the
// cockpit gives them: one definition, the module's.
#include "events/event_ids.h"

#include "deckhost/text/text.h"
#include "deckhost/world/address_cache.h"

namespace deckhost {

// The module's numbered events by the names the module and the cockpit
// give them (exact spelling), handled and sent alike, in id order.
const Choices<uint32_t>& cockpit_event_names();

class Cockpit {
  public:
    // The id of the named variable `name`, created at 0 on first
    // registration; the same name always gives the same id. Ids start at 1.
    int32_t register_variable(const std::string& name);

    // The name behind an id, or null for an id never handed out.
    const std::string* name_of(int32_t id) const;

    // L: variables by name. A variable never set reads 0.
    double local(const std::string& name) const;
    void set_local(const std::string& name, double value);
    bool has(const std::string& name) const;

    // Every variable that has a value, by name.
    const std::map<std::string, double>& variables() const { return values_; }

    // Answers a toggle event by flipping its switch variable (a switch that
    // reads anything but 0 goes to 0, one at 0 goes to 1). False for any
    // event the cockpit does not answer.
    bool handle_key_event(uint32_t id, uint32_t value);

    // The switch variable a toggle event flips, if the id is a toggle.
    static std::optional<std::string_view> toggled_variable(uint32_t id);

  private:
    std::map<std::string, double> values_;
    mutable AddressCache<std::map<std::string, double>::value_type*> by_address_;
    std::map<std::string, int32_t> ids_;
    std::vector<std::string> names_;  // names_[id - 1]
};

}  // namespace deckhost
