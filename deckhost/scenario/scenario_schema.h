// The JSON Schema (draft 2020-12) of a scenario file, made from the table of
// step kinds (drive/step_verbs.h), the scenario's top-level keys and the
// tables of names they take (events, tank kinds, fault kinds, record fields,
// senders, deliveries), so that an editor completes, describes and checks
// what deckhost reads. It is as strict as deckhost's own check wherever a
// schema can say it, and never stricter: whatever `deckhost check` accepts,
// the schema accepts; what it refuses for a key, a type, a range or a name,
// the schema refuses at the same place.
#pragma once

#include <string>

#include "deckhost/drive/json_reader.h"

namespace deckhost {

Json scenario_schema();

// The schema as `deckhost schema` prints it and docs/scenario.schema.json
// holds it: two spaces of indent, a newline at the end.
std::string scenario_schema_text();

}  // namespace deckhost
