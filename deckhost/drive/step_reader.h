// The values steps are made of, read with their place: references,
// assignments, events and event patterns, tank levels, the offset server's
// settings. Shared by a scenario's top-level keys, its timeline's verbs and
// the live page's requests.
#pragma once

#include <string>
#include <vector>

#include "deckhost/drive/json_reader.h"
#include "deckhost/drive/step.h"

namespace deckhost {

class StepReader : public JsonReader {
  public:
    using JsonReader::JsonReader;

    Reference reference(const Json& value, const std::string& where) const;
    // The reference written as a key, as in "initial".
    Reference reference_key(const std::string& text, const std::string& where) const;
    // A value to write to `ref`, refused if it cannot hold it.
    Assignment assignment(const Reference& ref, const Json& value, const std::string& where) const;

    // An event id: a number, "0x...", or a cockpit or host event name.
    uint32_t event(const Json& value, const std::string& where) const;
    // An event's value: a signed or unsigned 32-bit number, as a 32-bit word.
    uint32_t event_value(const Json& value, const std::string& where) const;
    // One event, or an array of them; each an event or {"event", "value"}.
    std::vector<EventPattern> patterns(const Json& value, const std::string& where) const;

    // Tank levels by kind: a number is a percentage for every tank of the
    // kind; {"percent": p} or {"raw": level} likewise, each also taking an
    // array with one value per tank. One assignment per tank offset.
    std::vector<Assignment> tanks(const Json& value, const std::string& where) const;

    ServerSettings server(const Json& value, const std::string& where) const;
};

}  // namespace deckhost
