// The gnuplot run behind `deckhost run --plot`. The script is fixed text
// written to a private file, the curve titles in it as quoted literals; the
// CSV and PNG names reach gnuplot only as its ARG1 and ARG2, so no file name
// is ever parsed as a command.
#include "deckhost/scenario/plot.h"

#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <vector>

#include "deckhost/platform/process.h"
#include "deckhost/scenario/text.h"

namespace deckhost {

namespace {

// A gnuplot string literal: inside single quotes only the quote itself is
// special, and it is written twice.
std::string gnuplot_string(const std::string& text) {
    return enclose(text, '\'');
}

std::string gnuplot_script(const std::vector<std::string>& titles) {
    const size_t columns = titles.size();
    const size_t height = 120 + 220 * columns;
    std::string script;
    script += "set terminal pngcairo size 1000," + std::to_string(height) + " noenhanced\n";
    script += "set output ARG2\n";
    script += "set datafile separator comma\n";
    script += "set key top left\n";
    script += "set grid\n";
    script += "set xlabel 'frame'\n";
    script += "array titles[" + std::to_string(columns) + "] = [";
    for (size_t i = 0; i < columns; ++i) {
        script += (i == 0 ? "" : ", ") + gnuplot_string(titles[i]);
    }
    script += "]\n";
    script += "set multiplot layout " + std::to_string(columns) + ",1\n";
    script += "do for [i=3:" + std::to_string(columns + 2) + "] {\n";
    script += "    plot ARG1 using 1:i with lines linewidth 2 title titles[i - 2]\n";
    script += "}\n";
    script += "unset multiplot\n";
    return script;
}

}  // namespace

void plot_trace(const std::filesystem::path& csv, const std::vector<std::string>& columns,
                const std::filesystem::path& png) {
    if (columns.empty()) {
        throw std::runtime_error("nothing to plot: no reference is traced");
    }
    const std::string script_path = make_private_file("deckhost-plot").string();
    {
        std::ofstream script(script_path);
        script << gnuplot_script(columns);
    }

    // gnuplot's messages are kept aside and shown only if it fails: its
    // warnings about flat curves say nothing to the reader of a report.
    const std::string messages_path = script_path + ".log";
    int status = 0;
    std::string not_started;
    try {
        status =
            run_program("gnuplot", {"-c", script_path, csv.string(), png.string()}, messages_path);
    } catch (const std::runtime_error& error) {
        not_started = error.what();
    }
    // gnuplot's messages in one line: its lines joined, without the blank
    // ones and the caret lines that point into the script.
    std::vector<std::string> lines;
    {
        std::ifstream log(messages_path);
        for (std::string line; std::getline(log, line);) {
            const auto first = line.find_first_not_of(" \t\r");
            if (first != std::string::npos &&
                line.find_first_not_of(" \t\r^") != std::string::npos) {
                lines.push_back(line.substr(first, line.find_last_not_of(" \t\r") + 1 - first));
            }
        }
    }
    const std::string messages = join(lines, "; ");
    std::remove(script_path.c_str());
    std::remove(messages_path.c_str());
    if (!not_started.empty()) {
        throw std::runtime_error(not_started);
    }
    if (status != 0) {
        throw std::runtime_error("gnuplot failed to draw " + png.string() +
                                 (messages.empty() ? "" : ": " + messages));
    }
}

}  // namespace deckhost
