// The host's gauge-script language: reverse Polish scripts that read cockpit
// (L:) and simulator (A:) variables, assign cockpit variables and send host
// (K:) events. Panel services run the module's scripts through this evaluator.
//
// A script is compiled in full before any of it runs, so a script with an
// unknown token, unit or event name, or with unbalanced braces, is refused
// without side effects.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace deckhost {

// A script that cannot run: the message names the script and the 0-based
// character position of the fault.
class ScriptError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// What a running script reads and changes. The panel services implement it.
class ScriptEnvironment {
  public:
    virtual ~ScriptEnvironment() = default;
    // (L:name,unit): the raw value, 0 if never set. The unit does not convert.
    virtual double local(const std::string& name) = 0;
    // (>L:name,unit)
    virtual void set_local(const std::string& name, double value) = 0;
    // (A:NAME:index,unit): the value converted to unit (the unit's canonical
    // name from units.h). May throw UnitError when the variable's family and
    // the unit's differ.
    virtual double simvar(const std::string& name, int index, const std::string& unit) = 0;
    // (>K:EVENT), after the name is mapped to its id (key_event_names.h).
    virtual void send_event(uint32_t event_id, uint32_t value) = 0;
};

// Top of the stack at the end; has_value is false if the stack is empty.
struct ScriptResult {
    double value;
    bool has_value;
};

namespace script_detail {
struct Program;
}

// A compiled script: compile once, run as often as needed. Copies share the
// same immutable program.
class GaugeScript {
  public:
    // Throws ScriptError on an unknown token, unknown unit, unknown K: event
    // name, malformed variable reference or unbalanced braces.
    static GaugeScript compile(std::string_view script);

    // Throws ScriptError if a simulator variable cannot be read in the unit
    // the script asks for.
    ScriptResult run(ScriptEnvironment& env) const;

    const std::string& text() const;

  private:
    explicit GaugeScript(std::shared_ptr<const script_detail::Program> program);
    std::shared_ptr<const script_detail::Program> program_;
};

// The integer result the host hands back: truncation toward zero, saturating
// at the 32-bit limits; NaN gives 0.
int32_t script_value_to_int(double value);

// The 32-bit value a script sends with a K: event: truncated toward zero,
// whole numbers from INT32_MIN to UINT32_MAX kept as their 32-bit pattern
// (-1 is 0xFFFFFFFF), saturating beyond; NaN gives 0.
uint32_t script_value_to_event_value(double value);

}  // namespace deckhost
