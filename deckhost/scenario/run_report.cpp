// The run's report: the summary printed after a run, and the trace as CSV.
#include "deckhost/scenario/run_report.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "deckhost/text/text.h"

namespace deckhost {

namespace {

// A path under the current folder as relative to it, which is shorter and
// the same on every machine; any other as it is.
std::filesystem::path shown_path(const std::filesystem::path& path) {
    // The error_code form reports a failed lookup through `error` instead of throwing, so a path
    // that cannot be resolved is still printed, as it was given.
    std::error_code error;
    const std::filesystem::path relative = std::filesystem::proximate(path, error);
    // A first part of ".." means the file lies outside the current folder: from /a/b, the path
    // /a/c/m becomes ../c/m and is shown whole. The comparison takes the whole first part, so a
    // folder whose name merely starts with two dots still counts as inside.
    if (error || relative.empty() || *relative.begin() == "..") {
        return path;
    }
    return relative;
}

// One line per phase: its name, first frame, frames and time.
void print_phases(const RunReport& report, std::ostream& out) {
    // Widths are taken from the printable form, because that is the text the column holds; it may
    // differ in length from the raw name.
    size_t width = 0;
    for (const PhaseRecord& phase : report.phases) {
        width = std::max(width, printable(phase.name).size());
    }
    // Only the first phase carries the heading; after it, blanks of the same width keep the lines
    // aligned. Without phases nothing is printed.
    const char* heading = "phases      ";
    for (const PhaseRecord& phase : report.phases) {
        const std::string name = printable(phase.name);
        char line[128];
        std::snprintf(line, sizeof line, "  from frame %llu, %llu frame%s, %.4g s",
                      static_cast<unsigned long long>(phase.first_frame),
                      static_cast<unsigned long long>(phase.frames), phase.frames == 1 ? "" : "s",
                      phase.seconds);
        // `width` is the longest name's size, so the subtraction cannot wrap below zero. With
        // "Launch" as the longest, "Taxi" gets two spaces.
        out << heading << name << std::string(width - name.size(), ' ') << line << "\n";
        heading = "            ";
    }
}

}  // namespace

void print_report(const RunReport& report, std::ostream& out, bool list_phases) {
    out << "scenario    " << printable(report.scenario_file);
    if (!report.scenario_name.empty()) {
        out << "  (" << printable(report.scenario_name) << ")";
    }
    out << "\n";
    out << "module      " << printable(shown_path(report.module_path).string()) << "\n";
    char frame_line[160];
    // 600 frames with a frame_time of 0.05 print as "600 (30 s of flight at 20 frames/s)". The
    // rate is a division by frame_time, which must therefore not be zero.
    std::snprintf(frame_line, sizeof frame_line, "%llu (%.4g s of flight at %.4g frames/s)",
                  static_cast<unsigned long long>(report.frames_run),
                  static_cast<double>(report.frames_run) * report.frame_time,
                  1.0 / report.frame_time);
    out << "frames      " << frame_line << "\n";
    out << "gauges      " << printable(placement_text(report.gauges_placed)) << "\n";
    out << "events      " << report.events_by_module << " sent by the module, "
        << report.events_by_scenario << " by the scenario; " << event_delivery_name(report.delivery)
        << " delivery\n";
    out << "scripts     " << report.scripts_run << " run\n";
    out << "exchanges   " << report.exchanges << " with the offset server (" << report.reads
        << " read records, " << report.writes << " write records)\n";
    char aircraft[160];
    // Both formats take the same three numbers in the same order, so one argument list serves
    // either; a change to the conversions of one must be made in the other too.
    std::snprintf(
        aircraft, sizeof aircraft,
        report.airborne
            ? "speed %.6g ft/s, airborne after %.6g ft along the deck, attitude %.6g degrees"
            : "speed %.6g ft/s, %.6g ft along the deck, attitude %.6g degrees",
        report.speed, report.distance, report.attitude);
    out << "aircraft    " << aircraft << "\n";
    if (list_phases) {
        print_phases(report, out);
    }
    out << "heap allocations by the module: " << report.module_allocations << "\n";
    out << "expectations " << report.expectations_checked << " checked, " << report.failures.size()
        << " failed\n";
    for (const std::string& warning : placement_warnings(report.gauges_placed)) {
        out << "WARNING " << printable(warning) << "\n";
    }
    for (const std::string& error : report.host_errors) {
        out << "ERROR " << printable(error) << "\n";
    }
    for (const Failure& failure : report.failures) {
        out << "FAILED " << printable(failure.text) << "\n";
    }
    // This line is made from the allocation counter, not from report.failures, whose size is the
    // failed count printed above.
    if (report.module_allocations != 0) {
        out << "FAILED the module allocated on the heap " << report.module_allocations
            << " time(s); it must not allocate at all\n";
    }
    // The verdict comes from report.passed() alone, not from which lines were printed before it.
    out << (report.passed() ? "PASS" : "FAIL") << "\n";
}

// Each row holds the frame number first, then the values in the order of trace.columns.
// trace.exchanges and trace.faults are read with the row's index, so they need an entry for every
// row.
void write_trace_csv(const RunReport& report, std::ostream& out) {
    out << "frame,time";
    for (const std::string& column : report.trace.columns) {
        // A reference may itself contain a comma, as "A:IS ATTITUDE FREEZE ON,bool" does;
        // unquoted, it would split into two columns.
        out << "," << enclose(column, '"');
    }
    out << ",exchanges,faults\n";
    for (size_t r = 0; r < report.trace.rows.size(); ++r) {
        const std::vector<double>& row = report.trace.rows[r];
        char time[32];
        std::snprintf(time, sizeof time, "%.6f", row[0] * report.frame_time);
        // The frame number is stored as a double. Streamed as one, 1234567 would come out as
        // 1.23457e+06, so it is turned back into an integer.
        out << static_cast<uint64_t>(row[0]) << "," << time;
        for (size_t i = 1; i < row.size(); ++i) {
            out << "," << format_number(row[i]);
        }
        out << "," << enclose(report.trace.exchanges[r], '"') << ","
            << enclose(report.trace.faults[r], '"') << "\n";
    }
}

}  // namespace deckhost
