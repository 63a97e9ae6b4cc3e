// The run's report as text: the summary printed after a run, and the trace
// as CSV for a spreadsheet or the plot.
#pragma once

#include <ostream>

#include "deckhost/scenario/scenario_runner.h"

namespace deckhost {

// The run's summary; `list_phases` adds a line per phase (the narrated
// report, which tells them in full, leaves them out).
void print_report(const RunReport& report, std::ostream& out, bool list_phases = true);

// The trace as CSV: a header row of "frame", "time", the references,
// "exchanges" and "faults", then one row per frame; "exchanges" lists the
// offsets each of the frame's exchanges carried, "faults" what each fault
// set by a step did in the frame (the step's place, then what it did).
void write_trace_csv(const RunReport& report, std::ostream& out);

}  // namespace deckhost
