// Drawing a trace with gnuplot: one panel per traced reference, frame on the
// horizontal axis.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace deckhost {

// Runs gnuplot on a trace CSV written by write_trace_csv and writes a PNG;
// `columns` are the traced references, the curves' titles.
// gnuplot is started directly, with the file names as arguments, never
// through a shell. Throws std::runtime_error if it cannot run or fails.
void plot_trace(const std::filesystem::path& csv, const std::vector<std::string>& columns,
                const std::filesystem::path& png);

}  // namespace deckhost
