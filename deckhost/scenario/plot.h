// Drawing a run's trace with gnuplot: the scenario's name as the title, time
// in seconds along the bottom and frames along the top, the phases as shaded
// bands named in a strip above the panels, and related references together
// in panels whose axes carry their units (plot_layout.h).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "deckhost/scenario/scenario_runner.h"

namespace deckhost {

// Runs gnuplot on the trace CSV of `report` (written by write_trace_csv) and
// writes a PNG. gnuplot is started directly, with the file names as
// arguments, never through a shell. Throws std::runtime_error if nothing is
// traced, or gnuplot cannot run or fails.
void plot_trace(const std::filesystem::path& csv, const RunReport& report,
                const std::filesystem::path& png);

// The gnuplot script that plot_trace runs; the CSV and the PNG are its ARG1
// and ARG2.
std::string plot_script(const RunReport& report);

}  // namespace deckhost
