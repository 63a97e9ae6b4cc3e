// deckhost: runs the gauge module headless, as the simulator's panel host
// would, frame by frame from scenario files.
//
//   deckhost run FILE|FOLDER... [--narrate] [--trace out.csv | --trace-dir DIR] [--plot out.png]
//                        [--ref REF]... [--module PATH] [--events immediate|deferred]
//                        [--jobs N] [--junit results.xml]
//   deckhost check FILE... [--module PATH] [--strict]
//   deckhost schema
//   deckhost soak [FRAMES] [--module PATH] [--events immediate|deferred]
//   deckhost live [SCENARIO] [--port N] [--module PATH] [--events immediate|deferred]
//                 [--paused] [--record FILE] [--trace-dir DIR] [--frames N]
//
// Exit status: 0 when every run passed; 1 when an expectation failed (or the
// module misused a service or allocated, or a fault a step set hit
// nothing); 2 when a scenario was refused, the module could not be loaded
// or an output could not be prepared (a name given twice, a folder that is
// not there), so that nothing of it ran; 3 when the runs passed but a
// report, trace or plot could not be written. With several
// files, the worst of their statuses: 2, then 1, then 3.
#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "deckhost/drive/frame_record.h"
#include "deckhost/platform/foreign_window.h"
#include "deckhost/platform/process.h"
#include "deckhost/scenario/narration.h"
#include "deckhost/scenario/output_files.h"
#include "deckhost/scenario/plot.h"
#include "deckhost/scenario/run_outcome.h"
#include "deckhost/scenario/run_report.h"
#include "deckhost/scenario/scenario.h"
#include "deckhost/scenario/scenario_runner.h"
#include "deckhost/scenario/scenario_schema.h"
#include "deckhost/session/module_library.h"
#include "deckhost/soak/soak.h"
#include "deckhost/text/text.h"
#include "resources/version.h"
#include "tools/deckhost/run_of_many.h"
#include "tools/deckhost/live_command.h"
#include "tools/deckhost/exit_status.h"

namespace {

namespace fs = std::filesystem;
using namespace deckhost;

using namespace deckhost_tool;

// What went to the standard output is there, or the run's output is lost.
bool report_written() {
    std::cout.flush();
    if (std::cout) {
        return true;
    }
    complain("the report could not be written to the standard output");
    std::cout.clear();
    return false;
}

struct Arguments {
    std::vector<std::string> files;
    std::string trace;
    std::string trace_dir;
    std::string plot;
    std::vector<std::string> refs;
    std::string module;
    std::string events;
    uint64_t soak_frames = SoakOptions{}.frames;
    bool narrate = false;
    bool strict = false;  // check: a warning refuses the file
    unsigned jobs = 0;    // 0: not given
    std::string junit;    // the results file of a run of many
    std::string outcome;  // where a run started by a run of many says how it ended
};

// The trace of `file` in the --trace-dir folder: its name without the
// folder and the extension, then `suffix`.
fs::path trace_dir_file(const Arguments& args, const std::string& file, const char* suffix) {
    return fs::path(args.trace_dir) / (fs::path(file).stem().string() + suffix);
}

// Writes the trace (to --trace, into --trace-dir, or to a private file for
// --plot alone) and draws the plot. Throws std::runtime_error if a file
// cannot be written.
void write_outputs(const Arguments& args, const std::string& file, const RunReport& report) {
    fs::path csv =
        args.trace_dir.empty() ? fs::path(args.trace) : trace_dir_file(args, file, ".csv");
    const bool temporary = csv.empty();
    if (temporary) {
        csv = make_private_file("deckhost-trace");
    }
    struct RemoveTemporary {
        const fs::path* path;
        ~RemoveTemporary() {
            if (path != nullptr) {
                std::error_code ignored;
                fs::remove(*path, ignored);
            }
        }
    } cleanup{temporary ? &csv : nullptr};

    write_whole_file(csv, "trace", [&](std::ostream& out) { write_trace_csv(report, out); });
    if (!temporary) {
        std::cout << "trace       " << printable(csv.string()) << "\n";
    }
    if (!args.plot.empty()) {
        plot_trace(csv, report, args.plot);
        std::cout << "plot        " << printable(args.plot) << "\n";
    }
}

// How one scenario's run went: its verdict, and whether its output was
// written whole.
struct Outcome {
    int verdict;
    bool written;

    int status() const { return written ? verdict : worst(verdict, EXIT_UNWRITTEN); }
};

// For a run started by a run of many: how it ended, for the process that
// started it. A file that cannot be written leaves the outcome untold, which
// that process takes as a run that failed.
void write_outcome(const Arguments& args, const RunOutcome& outcome) {
    if (args.outcome.empty()) {
        return;
    }
    try {
        replace_whole_file(args.outcome, "outcome",
                           [&](std::ostream& out) { out << outcome_json(outcome).dump() << "\n"; });
    } catch (const std::exception& error) {
        complain(error.what());
    }
}

// The messages of a refusal, one a line, as complain() tells them.
std::vector<std::string> refusal_messages(const std::exception& error) {
    if (const auto* refused = dynamic_cast<const ReadError*>(&error)) {
        return refused->messages();
    }
    return {error.what()};
}

Outcome run_one(const std::string& file, const Arguments& args, const RunOptions& base) {
    RunReport report;
    FrameRecorder frames;
    bool traced = base.keep_trace;
    RunOutcome told;
    told.file = file;
    try {
        const Scenario scenario = load_scenario(file);
        for (const std::string& warning : scenario.warnings) {
            complain("warning: " + warning);
        }
        RunOptions options = base;
        const bool nothing_traced = scenario.trace.empty() && options.extra_trace.empty();
        if (options.keep_trace && nothing_traced && args.trace_dir.empty()) {
            throw ReadError(file +
                            ": nothing to trace: list references under \"trace\" or give --ref");
        }
        if (!args.trace_dir.empty()) {
            // A scenario that traces nothing still has its frame record.
            traced = !nothing_traced;
            options.keep_trace = traced;
            options.on_frame_end = [&frames](const Session& session) { frames.capture(session); };
        }
        told.name = scenario.name;
        report = run_scenario(scenario, options);
    } catch (const std::exception& error) {
        complain(error);
        told.refused = true;
        told.errors = refusal_messages(error);
        write_outcome(args, told);
        return {EXIT_REFUSED, true};
    }
    if (args.narrate) {
        print_narration(report, std::cout);
    }
    print_report(report, std::cout, !args.narrate);
    const int verdict = report.passed() ? EXIT_PASSED : EXIT_FAILED;
    bool written = true;
    try {
        if (!args.trace_dir.empty()) {
            const fs::path record = trace_dir_file(args, file, ".frames.csv");
            write_whole_file(record, "frame record",
                             [&](std::ostream& out) { frames.write_csv(out); });
            std::cout << "frames      " << printable(record.string()) << "\n";
        }
        if (traced) {
            write_outputs(args, file, report);
        }
    } catch (const std::exception& error) {
        complain(error.what());
        written = false;
    }
    written = report_written() && written;
    const Outcome outcome{verdict, written};
    told.status = outcome.status();
    told.frames = report.frames_run;
    told.delivery = std::string(event_deliveries().name_of(report.delivery));
    told.module = report.module_path.string();
    told.failures = report.failures;
    told.errors = report.host_errors;
    if (report.module_allocations > 0) {
        told.errors.push_back("the module allocated on the heap " +
                              std::to_string(report.module_allocations) + " times");
    }
    write_outcome(args, told);
    return outcome;
}

// Every file the run writes, checked before anything runs: no two of them
// one file as the file system compares names, none of them a scenario read,
// every folder there. The --trace-dir folder is made. Returns false, having
// said why, when the run must be refused.
bool prepare_outputs(const Arguments& args) {
    OutputPlan plan;
    for (const std::string& file : args.files) {
        plan.read(file, "the scenario " + file);
    }
    bool ready = true;
    auto plan_write = [&](const fs::path& path, const std::string& what, bool check_place) {
        const std::optional<std::string> fault =
            check_place ? plan.write_in_place(path, what) : plan.write(path, what);
        if (fault && ready) {
            complain(*fault);
            ready = false;
        }
    };
    if (!args.trace.empty()) {
        plan_write(args.trace, "the trace", true);
    }
    if (!args.plot.empty()) {
        plan_write(args.plot, "the plot", true);
    }
    if (!args.trace_dir.empty()) {
        for (const std::string& file : args.files) {
            plan_write(trace_dir_file(args, file, ".frames.csv"), "the frame record of " + file,
                       false);
            plan_write(trace_dir_file(args, file, ".csv"), "the trace of " + file, false);
        }
        if (!ready) {
            return false;
        }
        if (const auto fault = make_trace_folder(args.trace_dir)) {
            complain(*fault);
            return false;
        }
    }
    return ready;
}

int run(Arguments args) {
    // A folder, --jobs or --junit: a run of many, each scenario in its own
    // process, told a line each. Files alone are run here, one after the
    // other, each told in full.
    bool many = args.jobs > 0 || !args.junit.empty();
    for (const std::string& path : args.files) {
        std::error_code error;
        many = many || fs::is_directory(path, error);
    }
    if (many) {
        bool found = true;
        args.files = scenario_paths(args.files, found);
        if (!found) {
            return EXIT_REFUSED;
        }
        if (!args.junit.empty()) {
            if (const auto fault = output_place_fault(args.junit)) {
                complain("cannot write the JUnit results: " + *fault);
                return EXIT_REFUSED;
            }
        }
    }
    RunOptions options;
    if (!args.module.empty()) {
        options.module_path = args.module;
    }
    if (!args.events.empty()) {
        options.delivery = event_deliveries().find(args.events);
    }
    for (const std::string& text : args.refs) {
        try {
            options.extra_trace.push_back(parse_reference(text));
        } catch (const ReferenceError& error) {
            complain("--ref " + text + ": " + error.what());
            return EXIT_REFUSED;
        }
    }
    options.keep_trace = !args.trace.empty() || !args.plot.empty();
    if (options.keep_trace && args.files.size() > 1) {
        complain(
            "--trace and --plot write the trace of one scenario: give one FILE, or "
            "--trace-dir for several");
        return EXIT_REFUSED;
    }
    if (!prepare_outputs(args)) {
        return EXIT_REFUSED;
    }
    if (many) {
        BatchOptions batch;
        batch.files = args.files;
        batch.jobs = args.jobs > 0 ? args.jobs : processor_count();
        batch.junit = args.junit;
        batch.delivery = args.events.empty() ? "as each scenario says" : args.events;
        batch.module = args.module.empty() ? default_module_path().string() : args.module;
        if (args.narrate) {
            batch.child_args.push_back("--narrate");
        }
        for (const std::string& ref : args.refs) {
            batch.child_args.insert(batch.child_args.end(), {"--ref", ref});
        }
        if (!args.module.empty()) {
            batch.child_args.insert(batch.child_args.end(), {"--module", args.module});
        }
        if (!args.events.empty()) {
            batch.child_args.insert(batch.child_args.end(), {"--events", args.events});
        }
        if (!args.trace_dir.empty()) {
            batch.child_args.insert(batch.child_args.end(), {"--trace-dir", args.trace_dir});
        }
        return run_batch(batch);
    }

    int status = EXIT_PASSED;
    int passed = 0;
    for (size_t i = 0; i < args.files.size(); ++i) {
        if (i > 0) {
            std::cout << "\n";
        }
        const Outcome one = run_one(args.files[i], args, options);
        passed += one.verdict == EXIT_PASSED ? 1 : 0;
        status = worst(status, one.status());
    }
    if (args.files.size() > 1) {
        std::cout << "\n" << passed << " of " << args.files.size() << " scenarios passed\n";
        if (!report_written()) {
            status = worst(status, EXIT_UNWRITTEN);
        }
    }
    return status;
}

int check(const Arguments& args) {
    const fs::path module = args.module.empty() ? default_module_path() : fs::path(args.module);
    int status = EXIT_PASSED;
    // Without the module the files are still checked, all but their gauges.
    std::optional<std::vector<std::string>> gauges;
    try {
        gauges = module_gauge_names(module);
    } catch (const std::exception& error) {
        complain(error);
        status = EXIT_REFUSED;
    }
    for (const std::string& file : args.files) {
        try {
            const Scenario scenario = load_scenario(file, gauges ? &*gauges : nullptr);
            for (const std::string& warning : scenario.warnings) {
                complain((args.strict ? "" : "warning: ") + warning);
            }
            if (args.strict && !scenario.warnings.empty()) {
                status = worst(status, EXIT_REFUSED);
                continue;
            }
            std::cout << printable(file) << ": valid, " << scenario.frames << " frames, "
                      << scenario.timeline.size() << " steps\n";
        } catch (const std::exception& error) {
            complain(error);
            status = worst(status, EXIT_REFUSED);
        }
    }
    if (!report_written()) {
        status = worst(status, EXIT_UNWRITTEN);
    }
    return status;
}

int soak(const Arguments& args) {
    SoakOptions options;
    options.frames = args.soak_frames;
    if (!args.module.empty()) {
        options.module_path = args.module;
    }
    if (!args.events.empty()) {
        options.delivery = *event_deliveries().find(args.events);
    }
    const SoakReport report = run_soak(options);
    print_soak_report(report, std::cout);
    const int verdict = report.passed() ? EXIT_PASSED : EXIT_FAILED;
    return report_written() ? verdict : worst(verdict, EXIT_UNWRITTEN);
}

}  // namespace

int main(int argc, char** argv) {
    // The hidden mode of the second process that owns a foreign window.
    if (const std::optional<int> status = deckhost::run_foreign_window_owner(argc, argv)) {
        return *status;
    }
    CLI::App app{"deckhost: runs the gauge module headless, frame by frame, from scenarios",
                 "deckhost"};
    app.set_version_flag("--version", "deckhost " DECK_VERSION,
                         "print deckhost's version and exit");
    app.footer(
        "The scenario format: scenarios.md, beside deckhost in the release's tools (docs/ in the\n"
        "source tree).");
    app.require_subcommand(1);
    Arguments args;

    CLI::App* run_command = app.add_subcommand("run", "run scenarios and report each");
    run_command
        ->add_option("FILE", args.files,
                     "scenario files (JSON), or folders: every *.json below, in name order")
        ->required();
    run_command->add_flag("--narrate", args.narrate,
                          "tell the run phase by phase before its summary");
    CLI::Option* trace_option = run_command->add_option(
        "--trace", args.trace, "write the traced references per frame (CSV); one FILE only");
    CLI::Option* trace_dir_option = run_command->add_option(
        "--trace-dir", args.trace_dir,
        "write each FILE's trace (NAME.csv) and frame record (NAME.frames.csv) "
        "into DIR");
    trace_dir_option->excludes(trace_option);
    CLI::Option* plot_option = run_command->add_option(
        "--plot", args.plot, "draw the traced references (PNG, via gnuplot); one FILE only");
    run_command->footer(
        "Exit status: 0 passed, 1 an expectation failed, 2 a scenario or its output was refused\n"
        "(nothing of it ran), 3 passed but a report, trace or plot could not be written. With\n"
        "several files, the worst of them: 2, then 1, then 3.\n"
        "The scenario format: scenarios.md, beside deckhost in the release's tools.");
    // One reference per --ref, so that the files after it stay files.
    run_command
        ->add_option("--ref", args.refs,
                     "a reference to trace besides the scenario's \"trace\" (one per --ref)")
        ->allow_extra_args(false);
    run_command->add_option("--module", args.module, "module library to load");
    run_command->add_option("--events", args.events, "event delivery: immediate or deferred")
        ->check(CLI::IsMember(event_deliveries().names()));
    run_command
        ->add_option("--jobs", args.jobs,
                     "run the scenarios N at a time, each in its own process, a line each "
                     "(default with a folder or --junit: the processors of this machine)")
        ->check(CLI::Range(1u, 64u));
    CLI::Option* junit_option = run_command->add_option(
        "--junit", args.junit, "write the results as JUnit XML, for a CI system, into FILE");
    run_command->add_option("--outcome", args.outcome)->group("");

    CLI::App* check_command = app.add_subcommand("check", "check scenarios without running them");
    check_command->add_option("FILE", args.files, "scenario files (JSON)")->required();
    check_command->add_option("--module", args.module, "module library whose gauges to check");
    check_command->add_flag("--strict", args.strict,
                            "refuse what deckhost only warns of: a unit of another family than "
                            "the module's for one of its cockpit variables");
    check_command->footer(
        "Exit status: 0 every file is valid, 2 a file was refused (every fault found is listed),\n"
        "3 the lines could not be written.\n"
        "The scenario format: scenarios.md, beside deckhost in the release's tools.");

    CLI::App* schema_command = app.add_subcommand(
        "schema", "print the JSON Schema of scenario files, for editors and validators");
    schema_command->footer(
        "Point an editor at it to complete, describe and check scenarios as they are written:\n"
        "a \"$schema\" key in the file, or the editor's setting for *.json files (scenarios.md).");

    CLI::App* soak_command = app.add_subcommand(
        "soak", "run refuel-and-dump cycles with the four gauges for a long time, checking each");
    soak_command->add_option("FRAMES", args.soak_frames, "frames to run (default 1000000)")
        ->check(CLI::Range(uint64_t{1}, uint64_t{1'000'000'000}));
    soak_command->add_option("--module", args.module, "module library to load");
    soak_command->add_option("--events", args.events, "event delivery: immediate or deferred")
        ->check(CLI::IsMember(event_deliveries().names()));
    soak_command->footer(
        "Exit status: 0 every cycle held, 1 a cycle failed, 2 the module could not be loaded,\n"
        "3 the report could not be written.");

    deckhost_tool::LiveArguments live_args;
    CLI::App* live_command = app.add_subcommand(
        "live", "run the module in real time and serve its cockpit as a web page");
    live_command->add_option("SCENARIO", live_args.scenario,
                             "a scenario whose gauges and initial state to start from (its "
                             "timeline is not played)");
    live_command->add_option("--port", live_args.port, "the port on 127.0.0.1 (0: a free one)")
        ->check(CLI::Range(0, 65535));
    live_command->add_option("--module", live_args.module, "module library to load");
    live_command->add_option("--events", live_args.events, "event delivery: immediate or deferred")
        ->check(CLI::IsMember(event_deliveries().names()));
    live_command->add_flag("--paused", live_args.paused, "start paused at frame 0");
    live_command->add_option("--record", live_args.record,
                             "write what was done as a scenario when the session ends");
    live_command->add_option("--trace-dir", live_args.trace_dir,
                             "write the session's frame record into DIR (NAME.frames.csv)");
    live_command
        ->add_option("--frames", live_args.frames,
                     "end the session by itself after N frames, as \"end\" does (recording "
                     "written, summary printed)")
        ->check(CLI::Range(uint64_t{1}, deckhost::MAX_FRAMES));
    live_command->footer(
        "Exit status: 0 the module used every service correctly and allocated nothing, 1 it did\n"
        "not, 2 the session could not start, 3 the recording or frame record could not be\n"
        "written. The page and its HTTP interface: live.md.");

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        if (error.get_exit_code() == 0) {
            return app.exit(error);
        }
        complain(error.what());
        std::cerr << "Run with --help for more information.\n";
        return EXIT_REFUSED;
    }

    // An empty name is no file: refused rather than taken as "not given".
    const std::pair<const CLI::Option*, const std::string*> named_outputs[] = {
        {trace_option, &args.trace},
        {trace_dir_option, &args.trace_dir},
        {plot_option, &args.plot},
        {junit_option, &args.junit}};
    for (const auto& [option, name] : named_outputs) {
        if (option->count() > 0 && name->empty()) {
            complain(option->get_name() + ": give a name, not an empty one");
            return EXIT_REFUSED;
        }
    }

    try {
        if (*soak_command) {
            return soak(args);
        }
        if (*schema_command) {
            std::cout << scenario_schema_text();
            return report_written() ? EXIT_PASSED : EXIT_UNWRITTEN;
        }
        if (*live_command) {
            return deckhost_tool::run_live(live_args);
        }
        return *run_command ? run(args) : check(args);
    } catch (const std::exception& error) {
        complain(error.what());
    }
    return EXIT_REFUSED;
}
