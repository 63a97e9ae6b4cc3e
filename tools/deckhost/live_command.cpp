// deckhost live: see live_command.h and docs/live.md.
#include "tools/deckhost/live_command.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <thread>

#include "deckhost/drive/json_reader.h"
#include "deckhost/live/live_server.h"
#include "deckhost/live/live_session.h"
#include "deckhost/scenario/output_files.h"
#include "deckhost/scenario/scenario.h"
#include "deckhost/scenario/scenario_runner.h"
#include "deckhost/session/module_library.h"
#include "deckhost/session/session.h"
#include "deckhost/text/text.h"
#include "tools/deckhost/exit_status.h"

namespace deckhost_tool {

namespace {

namespace fs = std::filesystem;
using namespace deckhost;

// How long the page is given to receive the session's last state before the
// server stops.
constexpr auto kFarewell = std::chrono::milliseconds(400);

// Set by the signal handler and read by the session while it runs. It is atomic because a signal
// can arrive at any moment. Nothing here sets it back to false, so it serves one session per
// process.
std::atomic<bool> g_stop{false};

// Does no more than set the flag, since stream output and file writing are not allowed in a signal
// handler. The recording and the summary are left to run_live(), once the session has returned.
// The C linkage is what std::signal expects of a handler.
extern "C" void ask_to_stop(int) {
    g_stop = true;
}

void print_summary(const LiveSummary& summary, const std::string& delivery) {
    char frames[160];
    // Flight time is frames times frame time: 1200 frames of 0.05 s print as "1200 (60 s of flight
    // at 20 frames/s)". The frame time must not be zero, as the rate is its reciprocal.
    std::snprintf(frames, sizeof frames, "%llu (%.4g s of flight at %.4g frames/s)",
                  static_cast<unsigned long long>(summary.frames),
                  static_cast<double>(summary.frames) * summary.frame_time,
                  1.0 / summary.frame_time);
    std::cout << "frames      " << frames << "\n";
    std::cout << "gauges      " << printable(placement_text(summary.gauges_placed)) << "\n";
    const SessionTotals& totals = summary.totals;
    std::cout << "events      " << totals.events_by_module << " sent by the module, "
              << totals.events_by_others << " by the page; " << delivery << " delivery\n";
    std::cout << "scripts     " << totals.scripts_run << " run\n";
    std::cout << "exchanges   " << totals.exchanges << " with the offset server (" << totals.reads
              << " read records, " << totals.writes << " write records)\n";
    std::cout << "actions     " << summary.actions << " taken";
    if (!summary.refused_actions.empty()) {
        std::cout << ", " << summary.refused_actions.size() << " could not be";
    }
    std::cout << "\n";
    std::cout << "heap allocations by the module: " << totals.module_allocations << "\n";
    for (const std::string& warning : placement_warnings(summary.gauges_placed)) {
        std::cout << "WARNING " << printable(warning) << "\n";
    }
    for (const std::string& error : totals.host_errors) {
        std::cout << "ERROR " << printable(error) << "\n";
    }
    // Tells the reader why the run failed. The verdict itself comes from summary.passed(), the
    // same call that decides the exit status, so the last line and the status agree about the
    // module.
    if (totals.module_allocations != 0) {
        std::cout << "FAILED the module allocated on the heap " << totals.module_allocations
                  << " time(s); it must not allocate at all\n";
    }
    std::cout << (summary.passed() ? "PASS" : "FAIL") << "\n";
}

}  // namespace

// Everything that can refuse the session comes first and returns 2: the module and scenario, the
// output names, then the port and the session itself. Only then does the server start and the
// session run, and the files are written after the server has stopped.
int run_live(const LiveArguments& args) {
    LiveOptions options;
    if (!args.module.empty()) {
        options.session.module_path = args.module;
    }
    // Left unset when --events is absent, so that a scenario can keep its own delivery. Without a
    // scenario, unset becomes immediate.
    std::optional<EventDelivery> delivery;
    if (!args.events.empty()) {
        delivery = event_deliveries().find(args.events);
    }
    const fs::path record = args.record;
    // The frame record takes its name from the recording: --record out/flight.json with
    // --trace-dir t gives t/flight.frames.csv, and without --record it is t/live.frames.csv. An
    // empty path means no frame record is wanted, and the code below tests for that.
    const fs::path frame_file =
        args.trace_dir.empty()
            ? fs::path()
            : fs::path(args.trace_dir) /
                  ((record.empty() ? std::string("live") : record.stem().string()) + ".frames.csv");
    std::vector<std::string> module_gauges;
    try {
        // Read before the scenario, because load_scenario() checks the scenario's gauges against
        // these names. The server is given the same list later.
        module_gauges = module_gauge_names(options.session.module_path);
        if (!args.scenario.empty()) {
            const Scenario scenario = load_scenario(args.scenario, &module_gauges);
            // This replaces the session options whole, so the module path set from --module is
            // passed in to be carried over.
            options.session =
                scenario_session_options(scenario, options.session.module_path, delivery);
            options.setup = scenario.setup;
            options.gauges = scenario.gauges;
            options.initial = scenario.initial;
        } else {
            options.session.delivery = delivery.value_or(EventDelivery::immediate);
            options.setup["name"] = "Live session";
            options.setup["frame_rate"] = 1.0 / options.session.frame_time;
            options.setup["gauges"] = options.gauges;
        }
    } catch (const std::exception& error) {
        complain(error);
        return EXIT_REFUSED;
    }
    // Set after both branches, when the delivery is settled, so that the setup names the one
    // really used, whether it came from --events, the scenario or the default.
    options.setup["event_delivery"] = std::string(event_delivery_name(options.session.delivery));
    options.paused = args.paused;
    options.end_after = args.frames;
    options.keep_frame_record = !frame_file.empty();

    // The outputs, checked before anything runs: neither over the scenario
    // read nor over each other, and their folders there.
    OutputPlan plan;
    if (!args.scenario.empty()) {
        plan.read(args.scenario, "the scenario " + args.scenario);
    }
    if (!record.empty()) {
        if (const auto fault = plan.write_in_place(record, "the recording")) {
            complain(*fault);
            return EXIT_REFUSED;
        }
    }
    if (!frame_file.empty()) {
        // Unlike the recording, whose folder must already exist, this file is planned without a
        // check of its place: its folder may be missing until make_trace_folder() below.
        if (const auto fault = plan.write(frame_file, "the frame record")) {
            complain(*fault);
            return EXIT_REFUSED;
        }
    }
    // Made only after both names are accepted, so that a name refused above leaves no new folder
    // behind.
    if (!args.trace_dir.empty()) {
        if (const auto fault = make_trace_folder(args.trace_dir)) {
            complain(*fault);
            return EXIT_REFUSED;
        }
    }

    const double rate = 1.0 / options.session.frame_time;
    // Sized for 60 seconds of frames and one more: a frame time of 0.05 s gives 20 frames/s and
    // 1201. The channel is declared before the server and the session, which both use it, so it is
    // destroyed after them.
    LiveChannel channel(static_cast<size_t>(60.0 * rate) + 1);
    LiveServer server(channel, module_gauges);
    std::unique_ptr<LiveSession> session;
    try {
        // The port is taken before the session is built, so that a port in use is refused early.
        // The session is held by pointer because it is created inside this try block but is needed
        // until the recording is written.
        server.bind(args.port);
        session = std::make_unique<LiveSession>(options, channel);
    } catch (const std::exception& error) {
        complain(error.what());
        return EXIT_REFUSED;
    }
    server.start();
    // The server is asked for its address, as port 0 lets the system choose one. The flush
    // matters: the line must be seen while the session runs, even when the output is a pipe.
    std::cout << "live        " << server.address() << "\n"
              << "            open it in a browser; Ctrl-C or the page's \"End session\" ends "
                 "the session\n"
              << std::flush;

    // Installed only now: until here Ctrl-C simply ends the process, and there is nothing yet to
    // save. From here on it ends the session in order, and the files are still written.
    std::signal(SIGINT, ask_to_stop);
    std::signal(SIGTERM, ask_to_stop);
    const LiveSummary summary = session->run(g_stop);
    std::this_thread::sleep_for(kFarewell);
    server.stop();

    // The files are written even after a failed session. If one cannot be written, worst() turns 0
    // into 3 but leaves 1 as it is, since a failure of the module outranks lost output.
    int status = summary.passed() ? EXIT_PASSED : EXIT_FAILED;
    try {
        if (!record.empty()) {
            write_whole_file(record, "recording",
                             [&](std::ostream& out) { out << session->recording(); });
            std::cout << "recording   " << printable(record.string()) << "\n";
        }
        if (!frame_file.empty()) {
            write_whole_file(frame_file, "frame record",
                             [&](std::ostream& out) { session->frame_record().write_csv(out); });
            std::cout << "frame record " << printable(frame_file.string()) << "\n";
        }
    } catch (const std::exception& error) {
        complain(error.what());
        status = worst(status, EXIT_UNWRITTEN);
    }
    // Printed last, after any message about the files, so that the verdict closes the output. PASS
    // speaks for the module alone, and the exit status also covers the files.
    print_summary(summary, std::string(event_delivery_name(options.session.delivery)));
    std::cout.flush();
    return status;
}

}  // namespace deckhost_tool
