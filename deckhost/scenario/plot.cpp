// The gnuplot run behind `deckhost run --plot`. The script is written to a
// private file; every name from the scenario (its title, phases, references)
// is in it as a quoted literal made printable, so none can end its line or
// its literal. The CSV and PNG names reach gnuplot only as its ARG1 and
// ARG2, so no file name is ever parsed as a command.
#include "deckhost/scenario/plot.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <limits>
#include <stdexcept>
#include <utility>
#include <vector>

#include "deckhost/platform/process.h"
#include "deckhost/scenario/plot_layout.h"
#include "deckhost/text/text.h"

namespace deckhost {

namespace {

// A gnuplot string literal: inside single quotes only the quote itself is
// special, and it is written twice.
std::string gnuplot_string(const std::string& text) {
    return enclose(text, '\'');
}

// The picture's geometry, in pixels.
constexpr int WIDTH = 1100;
constexpr int TITLE_HEIGHT = 44;
constexpr int PANEL_HEIGHT = 210;  // with the gap above it for its title
constexpr int STRIP_ROW = 17;      // one row of phase names
constexpr int STRIP_PAD = 10;
constexpr int FRAME_AXIS = 34;   // the frame numbers and their label, above the strip
constexpr int PANEL_TITLE = 22;  // above each panel
constexpr int PANEL_GAP = 6;     // below each panel
constexpr int BOTTOM = 52;       // the time axis and its label
constexpr double LEFT = 0.075;   // the plots' sides, as fractions of the width
constexpr double RIGHT = 0.775;
constexpr double KEY = 0.855;       // where the keys start
constexpr double CHAR_WIDTH = 6.6;  // of the phase names' font, in pixels, a fair guess
constexpr size_t MAX_ROWS = 6;

std::string number(double value) {
    char text[40];
    std::snprintf(text, sizeof text, "%.6g", value);
    return text;
}

struct Band {
    std::string name;
    double start;  // seconds
    double end;
    size_t row = 0;  // in the strip, from the top
    bool centred = false;
    bool from_end = false;  // set against the band's end: it would run past the plot's
};

// A phase runs from its first frame to the next phase's; its name goes in
// the strip at the top, centred in its band when it fits there, else from
// its start on the first row where it meets no other name.
std::vector<Band> bands(const RunReport& report, double end_time) {
    std::vector<Band> out;
    const auto& phases = report.phases;
    for (size_t i = 0; i < phases.size(); ++i) {
        Band band;
        band.name = printable(phases[i].name);
        band.start = static_cast<double>(phases[i].first_frame) * report.frame_time;
        band.end = i + 1 < phases.size()
                       ? static_cast<double>(phases[i + 1].first_frame) * report.frame_time
                       : end_time;
        out.push_back(band);
    }
    const double pixels_per_second = (RIGHT - LEFT) * WIDTH / end_time;
    std::vector<double> row_ends;  // the right end of the last name in each row, in pixels
    for (Band& band : out) {
        const double text = static_cast<double>(band.name.size()) * CHAR_WIDTH + 8.0;
        const double width = (band.end - band.start) * pixels_per_second;
        band.centred = width >= text;
        const double plot_width = (RIGHT - LEFT) * WIDTH;
        band.from_end = !band.centred && band.start * pixels_per_second + text > plot_width;
        const double left = band.centred    ? band.start * pixels_per_second + (width - text) / 2
                            : band.from_end ? band.end * pixels_per_second - text
                                            : band.start * pixels_per_second;
        size_t row = 0;
        while (row < row_ends.size() && row_ends[row] > left && row + 1 < MAX_ROWS) {
            ++row;
        }
        if (row == row_ends.size()) {
            row_ends.push_back(0.0);
        }
        row_ends[row] = std::max(row_ends[row], left + text);
        band.row = row;
    }
    return out;
}

// Shaded bands, alternating, with a line where each phase starts.
std::string band_objects(const std::vector<Band>& phases) {
    std::string script;
    for (size_t i = 0; i < phases.size(); ++i) {
        script += "set object " + std::to_string(i + 1) + " rect from " + number(phases[i].start) +
                  ", graph 0 to " + number(phases[i].end) +
                  ", graph 1 behind fillstyle solid noborder fillcolor rgb '" +
                  (i % 2 == 0 ? "#e4ecf7" : "#f3f3f3") + "'\n";
        script += "set arrow " + std::to_string(i + 1) + " from " + number(phases[i].start) +
                  ", graph 0 to " + number(phases[i].start) +
                  ", graph 1 nohead back linecolor rgb '#8899aa' dashtype 2\n";
    }
    return script;
}

// The range of the values drawn on one side of a panel, with a margin so
// that no curve runs along the frame; a flat curve gets a band around it.
std::pair<double, double> value_range(const RunReport& report, const PlotPanel& panel,
                                      AxisSide side) {
    double low = std::numeric_limits<double>::infinity();
    double high = -low;
    for (const PlotCurve& curve : panel.curves) {
        if (curve.side != side) {
            continue;
        }
        for (const std::vector<double>& row : report.trace.rows) {
            const double value = row[curve.column + 1];
            if (std::isfinite(value)) {
                low = std::min(low, value);
                high = std::max(high, value);
            }
        }
    }
    if (low > high) {
        return {-1.0, 1.0};
    }
    const double margin = high > low ? (high - low) * 0.08 : std::max(std::fabs(high) * 0.1, 1.0);
    return {low - margin, high + margin};
}

std::string axis_settings(const std::string& axis, const PlotAxis& settings,
                          std::pair<double, double> range) {
    if (settings.label.empty()) {
        return "unset " + axis + "tics\nunset " + axis + "label\n";
    }
    std::string script = "set " + axis + "label " + gnuplot_string(settings.label) + "\n";
    script += "unset " + axis + "tics\n";
    if (settings.on_off) {
        script += "set " + axis + "range [-0.15:1.3]\n";
        script += "set " + axis + "tics nomirror ('off' 0, 'on' 1)\n";
    } else {
        script +=
            "set " + axis + "range [" + number(range.first) + ":" + number(range.second) + "]\n";
        script += "set " + axis + "tics nomirror autofreq\n";
    }
    return script;
}

}  // namespace

std::string plot_script(const RunReport& report) {
    const std::vector<PlotPanel> panels = plot_panels(report.trace.columns);
    const double end_time =
        std::max(static_cast<double>(report.frames_run), 1.0) * report.frame_time;
    const std::vector<Band> phases = bands(report, end_time);
    size_t rows = 0;
    for (const Band& band : phases) {
        rows = std::max(rows, band.row + 1);
    }
    const int strip =
        phases.empty() ? 0 : static_cast<int>(rows) * STRIP_ROW + STRIP_PAD + FRAME_AXIS;
    const int height =
        TITLE_HEIGHT + strip + static_cast<int>(panels.size()) * PANEL_HEIGHT + BOTTOM;
    auto screen_y = [&](int pixels_from_top) {
        return number(1.0 - static_cast<double>(pixels_from_top) / height);
    };

    std::string script;
    script += "set terminal pngcairo size " + std::to_string(WIDTH) + "," + std::to_string(height) +
              " noenhanced font 'sans,10'\n";
    script += "set output ARG2\n";
    script += "set datafile separator comma\n";
    // Colours that stay apart on the shaded bands and for most colour-blind readers.
    const char* const colours[] = {"#1f77b4", "#d62728", "#2ca02c", "#ff7f0e", "#9467bd",
                                   "#8c564b", "#e377c2", "#7f7f7f", "#17becf", "#bcbd22"};
    for (size_t i = 0; i < std::size(colours); ++i) {
        script += "set linetype " + std::to_string(i + 1) + " linecolor rgb '" + colours[i] + "'\n";
    }
    script += "set lmargin at screen " + number(LEFT) + "\n";
    script += "set rmargin at screen " + number(RIGHT) + "\n";
    script += "set xrange [0:" + number(end_time) + "]\n";
    script += "set key samplen 2 spacing 1.1 left top Left reverse\n";
    script += "set multiplot title " +
              gnuplot_string(printable(report.scenario_name.empty() ? report.scenario_file
                                                                    : report.scenario_name)) +
              " font 'sans,14'\n";
    int top = TITLE_HEIGHT;

    // The strip of phase names, frames along its top.
    if (!phases.empty()) {
        script += "set tmargin at screen " + screen_y(top + FRAME_AXIS) + "\n";
        script += "set bmargin at screen " + screen_y(top + strip) + "\n";
        script += "set yrange [0:" + std::to_string(rows) + "]\n";
        script += "unset ytics\nunset xtics\nunset key\nunset grid\n";
        script += "set x2tics\nset link x2 via x/" + number(report.frame_time) + " inverse x*" +
                  number(report.frame_time) + "\n";
        script += "set x2label 'frame'\nset format x2 '%.0f'\n";
        script += band_objects(phases);
        for (size_t i = 0; i < phases.size(); ++i) {
            const Band& band = phases[i];
            const double x = band.centred    ? (band.start + band.end) / 2
                             : band.from_end ? band.end
                                             : band.start;
            script += "set label " + std::to_string(i + 1) + " " + gnuplot_string(band.name) +
                      " at " + number(x) + ", " +
                      number(static_cast<double>(rows - band.row) - 0.5) +
                      (band.centred    ? " center"
                       : band.from_end ? " right offset -0.4,0"
                                       : " left offset 0.4,0") +
                      " front\n";
        }
        script += "plot -1 notitle\n";
        script += "unset label\nunset x2tics\nunset x2label\nunset link x2\n";
        top += strip;
    }

    // The panels, time along the bottom of the last.
    script += "set grid xtics ytics linecolor rgb '#dddddd'\n";
    script += "set xtics\n";
    for (size_t p = 0; p < panels.size(); ++p) {
        const PlotPanel& panel = panels[p];
        const bool last = p + 1 == panels.size();
        script += "set tmargin at screen " + screen_y(top + PANEL_TITLE) + "\n";
        script += "set bmargin at screen " + screen_y(top + PANEL_HEIGHT - PANEL_GAP) + "\n";
        script += "set title " + gnuplot_string(panel.title) + " offset 0,-0.6\n";
        script += "set key at screen " + number(KEY) + ", " + screen_y(top + PANEL_TITLE) + "\n";
        script +=
            last ? "set format x '%g'\nset xlabel 'time (s)'\n" : "set format x ''\nunset xlabel\n";
        script += axis_settings("y", panel.left, value_range(report, panel, AxisSide::left));
        script += axis_settings("y2", panel.right, value_range(report, panel, AxisSide::right));
        if (phases.empty()) {
            script += "unset object\nunset arrow\n";
        }
        script += "plot ";
        for (size_t c = 0; c < panel.curves.size(); ++c) {
            const PlotCurve& curve = panel.curves[c];
            const bool right = curve.side == AxisSide::right;
            const bool on_off = (right ? panel.right : panel.left).on_off;
            script += (c == 0 ? "" : ", \\\n     ") + std::string("ARG1 using 2:") +
                      std::to_string(curve.column + 3) + " axes x1y" + (right ? "2" : "1") +
                      " with lines linewidth 2" + (on_off ? " dashtype 2" : "") + " title " +
                      gnuplot_string(printable(curve.title));
        }
        script += "\n";
        top += PANEL_HEIGHT;
    }
    script += "unset multiplot\n";
    return script;
}

void plot_trace(const std::filesystem::path& csv, const RunReport& report,
                const std::filesystem::path& png) {
    if (report.trace.columns.empty()) {
        throw std::runtime_error("nothing to plot: no reference is traced");
    }
    const std::string script_path = make_private_file("deckhost-plot").string();
    {
        std::ofstream script(script_path);
        script << plot_script(report);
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
        throw std::runtime_error(not_started +
                                 "; the plot needs gnuplot: install it and put the folder that "
                                 "holds it on the PATH");
    }
    if (status != 0) {
        throw std::runtime_error("gnuplot failed to draw " + png.string() +
                                 (messages.empty() ? "" : ": " + messages));
    }
}

}  // namespace deckhost
