// The narrated report of a run: the sortie told phase by phase, each with its
// frames and time and the values that matter in it (the fuel by tank pair,
// the attitude and its freeze, acceleration and speed, the events the module
// sent, its traffic with the offset server, the expectations checked).
#pragma once

#include <ostream>

#include "deckhost/scenario/scenario_runner.h"

namespace deckhost {

// Tells the run's story; print_report's summary follows it in
// `deckhost run --narrate`.
void print_narration(const RunReport& report, std::ostream& out);

}  // namespace deckhost
