// The cockpit variables the module's own scripts read and write, each with
// the unit the module uses it in (docs/cockpit-interface.md's table; a test
// holds this one to the module's sources). A scenario that reads or sets one
// of them in a unit of another family is almost always a slip
// (L:AccelerationRequired,knots): deckhost warns of it, and `check --strict`
// refuses it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace deckhost {

struct ModuleLocal {
    std::string_view name;
    std::string_view unit;  // as the module's scripts write it
};

// The module's use of the cockpit variable `name`, if it has one.
const ModuleLocal* find_module_local(std::string_view name);

// Why `unit` does not fit the module's use of `name` (its family differs),
// or nothing when it fits, when the module has no such variable, or when
// either unit is unknown (the reader refuses an unknown unit itself).
std::optional<std::string> module_local_unit_mismatch(std::string_view name, std::string_view unit);

}  // namespace deckhost
