// deckhost: runs the gauge module headless, as the simulator's panel host
// would, frame by frame from a scenario file.
//
//   deckhost run FILE [--trace out.csv] [--plot out.png] [--ref REF]...
//                     [--module PATH] [--events immediate|deferred]
//   deckhost check FILE [--module PATH]
//
// Exit status: 0 when the run passed, 1 when an expectation failed (or the
// module misused a service or allocated), 2 when the scenario was refused or
// the module could not be loaded.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "deckhost/scenario/plot.h"
#include "deckhost/scenario/scenario.h"
#include "deckhost/scenario/scenario_runner.h"
#include "deckhost/session/module_library.h"

namespace {

namespace fs = std::filesystem;
using namespace deckhost;

constexpr int EXIT_PASSED = 0;
constexpr int EXIT_FAILED = 1;
constexpr int EXIT_REFUSED = 2;

// The options of both subcommands, filled by CLI11 while it parses. An empty string means the
// option was not given, and run() and check() test for that before they override a default.
struct Arguments {
    std::string file;
    std::string trace;
    std::string plot;
    std::vector<std::string> refs;
    std::string module;
    std::string events;
};

// Runs one scenario and writes what was asked for. A refusal is thrown rather than returned, so
// the only statuses returned here are 0 and 1, and main() turns every exception into 2.
int run(const Arguments& args) {
    const Scenario scenario = load_scenario(args.file);
    RunOptions options;
    if (!args.module.empty()) {
        options.module_path = args.module;
    }
    // The parser admits just these two words, so the case left over is the empty string, which
    // keeps the delivery that RunOptions starts with.
    if (args.events == "immediate") {
        options.delivery = EventDelivery::immediate;
    } else if (args.events == "deferred") {
        options.delivery = EventDelivery::deferred;
    }
    // A malformed reference is rethrown as a ScenarioError so that the message names the --ref
    // text at fault.
    for (const std::string& text : args.refs) {
        try {
            options.extra_trace.push_back(parse_reference(text));
        } catch (const ReferenceError& error) {
            throw ScenarioError("--ref " + text + ": " + error.what());
        }
    }
    // A plot is drawn from the CSV file, so --plot alone needs the trace kept as well.
    const bool tracing = !args.trace.empty() || !args.plot.empty();
    // Tested before the run, so that a long scenario is not played only to end with an empty
    // trace. References from --ref count as much as the scenario's own.
    if (tracing && scenario.trace.empty() && options.extra_trace.empty()) {
        throw ScenarioError(args.file +
                            ": nothing to trace: list references under \"trace\" or give --ref");
    }
    options.keep_trace = tracing;

    const RunReport report = run_scenario(scenario, options);
    print_report(report, std::cout);

    if (tracing) {
        // With --plot alone the CSV is only a step on the way: it goes to the temporary folder
        // under a name holding the process id, such as deckhost-trace-4321.csv for process 4321,
        // so that runs going on at once do not share it.
        fs::path csv = args.trace;
        const bool temporary = csv.empty();
        if (temporary) {
            csv =
                fs::temp_directory_path() / ("deckhost-trace-" + std::to_string(getpid()) + ".csv");
        }
        {
            // The stream lives in a block of its own: its destructor flushes and closes the file
            // before plot_trace() opens it by name. Without the block, the plot could miss the
            // last rows.
            std::ofstream out(csv);
            if (!out) {
                throw std::runtime_error("cannot write the trace to " + csv.string());
            }
            write_trace_csv(report, out);
        }
        if (!args.trace.empty()) {
            std::cout << "trace       " << csv.string() << "\n";
        }
        if (!args.plot.empty()) {
            // A failed plot must not leave the temporary CSV behind, so it is removed before the
            // exception goes on to main(). A CSV named by --trace stays, as the user asked for it.
            try {
                plot_trace(csv, report.trace.columns, args.plot);
                std::cout << "plot        " << args.plot << "\n";
            } catch (...) {
                if (temporary) {
                    fs::remove(csv);
                }
                throw;
            }
        }
        if (temporary) {
            fs::remove(csv);
        }
    }
    return report.passed() ? EXIT_PASSED : EXIT_FAILED;
}

// Validates a scenario against the module's gauges without running a frame. The module is still
// loaded, because the gauge names come from its linkage table.
int check(const Arguments& args) {
    const Scenario scenario = load_scenario(args.file);
    const ModuleLibrary module(args.module.empty() ? default_module_path() : fs::path(args.module));
    std::vector<std::string> gauges;
    // The gauge table carries no count: it ends with a null pointer, so a table of four gauges has
    // five entries.
    for (GAUGEHDR* const* entry = module.linkage().gauge_table; *entry != nullptr; ++entry) {
        gauges.push_back((*entry)->gauge_name);
    }
    check_gauge_names(scenario, gauges);
    std::cout << args.file << ": valid, " << scenario.frames << " frames, "
              << scenario.timeline.size() << " steps\n";
    return EXIT_PASSED;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"deckhost: runs the gauge module headless, frame by frame, from a scenario",
                 "deckhost"};
    app.footer(
        "Exit status: 0 passed, 1 an expectation failed, 2 the scenario was refused.\n"
        "The scenario format: docs/scenarios.md.");
    // Exactly one subcommand must be given, which is why the code after parsing can take anything
    // that is not "run" to be "check".
    app.require_subcommand(1);
    Arguments args;

    CLI::App* run_command = app.add_subcommand("run", "run a scenario and report");
    run_command->add_option("FILE", args.file, "scenario file (JSON)")->required();
    run_command->add_option("--trace", args.trace, "write the traced references per frame (CSV)");
    run_command->add_option("--plot", args.plot, "draw the traced references (PNG, via gnuplot)");
    run_command->add_option("--ref", args.refs,
                            "a reference to trace besides the scenario's \"trace\"");
    run_command->add_option("--module", args.module, "module library to load");
    run_command->add_option("--events", args.events, "event delivery: immediate or deferred")
        ->check(CLI::IsMember({"immediate", "deferred"}));

    CLI::App* check_command = app.add_subcommand("check", "check a scenario without running it");
    check_command->add_option("FILE", args.file, "scenario file (JSON)")->required();
    check_command->add_option("--module", args.module, "module library whose gauges to check");

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        // CLI11 reports --help as a ParseError too, with code 0. exit() prints the help or the
        // error, and whatever nonzero code it returns becomes 2, to keep to the statuses in the
        // footer.
        const int code = app.exit(error);
        return code == 0 ? 0 : EXIT_REFUSED;
    }

    try {
        if (*run_command) {
            return run(args);
        }
        return check(args);
    } catch (const ScenarioError& error) {
        std::cerr << "deckhost: " << error.what() << "\n";
    } catch (const std::exception& error) {
        std::cerr << "deckhost: " << error.what() << "\n";
    }
    // Reached only from the handlers above, after the message is printed.
    return EXIT_REFUSED;
}
