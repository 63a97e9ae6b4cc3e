// Running many scenarios, each in its own process; see run_of_many.h.
#include "tools/deckhost/run_of_many.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <thread>

#include "deckhost/platform/machine.h"
#include "deckhost/platform/private_library.h"
#include "deckhost/platform/process.h"
#include "deckhost/scenario/junit_report.h"
#include "deckhost/scenario/output_files.h"
#include "deckhost/scenario/run_outcome.h"
#include "deckhost/text/text.h"
#include "resources/version.h"
#include "tools/deckhost/exit_status.h"

namespace deckhost_tool {

namespace fs = std::filesystem;
using namespace deckhost;
using Clock = std::chrono::steady_clock;

namespace {

// Binary mode keeps line ends as written, so collect can see CR LF itself. A file that cannot be
// opened gives an empty string, not an error.
std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// What a refusal said, without "deckhost: FILE:LINE: ".
std::string without_prefix(const std::string& message, const std::string& file) {
    // With file "a.json", "a.json:12: bad key" becomes "12: bad key", then, as two digits and ": "
    // follow, "bad key". "a.json: bad key" has no digits, so just the space goes. A message that
    // does not start with the file's name comes back unchanged.
    std::string text = message;
    const std::string prefix = file + ":";
    if (text.rfind(prefix, 0) == 0) {
        text.erase(0, prefix.size());
        const size_t digits = text.find_first_not_of("0123456789");
        if (digits != std::string::npos && digits > 0 && text.compare(digits, 2, ": ") == 0) {
            text.erase(0, digits + 2);
        } else if (text.rfind(" ", 0) == 0) {
            text.erase(0, 1);
        }
    }
    return text;
}

// The line told as a scenario ends.
std::string ending_line(const RunOutcome& outcome) {
    char time[32];
    std::snprintf(time, sizeof time, "%.2f s", outcome.seconds);
    std::string line;
    // A refused run gets no frame count or time, and is told by its first error alone.
    if (outcome.refused) {
        line = "REFUSED " + outcome.file;
        if (!outcome.errors.empty()) {
            line += "  " + without_prefix(outcome.errors.front(), outcome.file);
        }
        return line;
    }
    // The verdicts are padded to the eight characters of "REFUSED ", so the file names line up.
    line = std::string(outcome.status == EXIT_PASSED ? "PASS    " : "FAIL    ") + outcome.file +
           "  " + std::to_string(outcome.frames) + " frames  " + time;
    // One reason at most is told: the first failure, else the first error, else output that could
    // not be written.
    if (!outcome.failures.empty()) {
        // "frame 12, phase "Launch bar": L:x: expected 1, actual 0 (line 9, /timeline/4)"
        const Failure& first = outcome.failures.front();
        const std::string frame = "frame " + std::to_string(first.frame);
        std::string what = first.text;
        // The failure's text may open with its own frame: for frame 12, "frame 12: " is cut, ten
        // characters, so that the number is not said twice.
        if (what.rfind(frame + ": ", 0) == 0) {
            what.erase(0, frame.size() + 2);
        }
        line += "  " + frame + (first.phase.empty() ? "" : ", phase " + quote(first.phase)) + ": " +
                what;
    } else if (!outcome.errors.empty()) {
        line += "  " + outcome.errors.front();
    } else if (outcome.status == EXIT_UNWRITTEN) {
        line += "  its output could not be written";
    }
    return line;
}

// A run refused because its offset server window could not be made: on a
// desktop of its own under Wine, a program's first window waits a few
// seconds for the desktop, and a loaded machine can miss that; the run is
// started again (as run-pe starts again a program that found no desktop).
bool window_not_made(const RunOutcome& outcome) {
    // The test is on the wording of the first error, so rewording that message where it is raised
    // would end the restarts.
    return outcome.refused && !outcome.errors.empty() &&
           outcome.errors.front().find("the offset server's window") != std::string::npos;
}

// Counts the first start too, so a scenario is restarted at most twice; a third refusal is
// reported like any other.
constexpr int kStartsAtMost = 3;

// A child process under way. Its index is the scenario's place in options.files, and so in
// outcomes and starts as well.
struct Running {
    size_t index;
    StartedProgram program;
    fs::path output;
    fs::path outcome;
    Clock::time_point started;
};

// The run's outcome, and in `told` whether the run wrote it (one stopped
// before its end, by a crash or Ctrl-C, did not).
RunOutcome collect(const std::string& file, const Running& run, int status, bool& told) {
    RunOutcome outcome;
    told = true;
    try {
        std::ifstream in(run.outcome, std::ios::binary);
        if (!in) {
            // Thrown only to reach the handler below, so that a missing file and one cut off in
            // mid-JSON are treated alike.
            throw std::runtime_error("no outcome");
        }
        outcome = outcome_from_json(Json::parse(in));
    } catch (const std::exception&) {
        // The run ended before it could say how: a crash, or a kill.
        told = false;
        outcome.file = file;
        outcome.refused = false;
        outcome.status = EXIT_FAILED;
        outcome.errors.push_back("the run ended without its outcome (exit status " +
                                 std::to_string(status) + ")");
    }
    // The name the caller gave replaces the one the run recorded.
    outcome.file = file;
    // A run that recorded a pass but exited otherwise counts as the worse of the two. Where errors
    // were recorded, or filled in above, the status beside them stands; a negative exit status is
    // ignored.
    if (status != outcome.status && status >= 0 && outcome.errors.empty()) {
        outcome.status = worst(outcome.status, status);
    }
    // Measured from just before the start, so it includes the process's own start-up and replaces
    // any time the run recorded.
    outcome.seconds = std::chrono::duration<double>(Clock::now() - run.started).count();
    // What it printed, with its lines ended as on Linux (a Windows program's
    // standard output ends them with CR LF).
    outcome.output = read_text(run.output);
    // Just the CR directly before an LF goes, and the search resumes at that LF: "a\r\r\n" becomes
    // "a\r\n", and a lone CR stays.
    for (size_t at = outcome.output.find("\r\n"); at != std::string::npos;
         at = outcome.output.find("\r\n", at)) {
        outcome.output.erase(at, 1);
    }
    // A restarted scenario uses the same two names, so an outcome left here could be taken for
    // that of a later run that crashed.
    std::error_code ignored;
    fs::remove(run.output, ignored);
    fs::remove(run.outcome, ignored);
    return outcome;
}

}  // namespace

unsigned processor_count() {
    // hardware_concurrency may return 0 when the number is not known.
    return std::max(1u, std::thread::hardware_concurrency());
}

// An unreadable or empty folder clears `ok` but does not end the loop, so one call tells of
// several bad folders. The list can still hold files from the other paths; check `ok` before using
// it.
std::vector<std::string> scenario_paths(const std::vector<std::string>& paths, bool& ok) {
    ok = true;
    std::vector<std::string> files;
    for (const std::string& path : paths) {
        std::error_code error;
        // A name that does not exist also lands here and is passed on as a file.
        if (!fs::is_directory(path, error)) {
            files.push_back(path);
            continue;
        }
        std::vector<std::string> found;
        for (fs::recursive_directory_iterator it(path, error), end; !error && it != end;
             it.increment(error)) {
            if (it->is_regular_file(error) && it->path().extension() == ".json") {
                found.push_back(it->path().generic_string());
            }
        }
        // Files found before the error are dropped, so a folder is never taken in part.
        if (error) {
            complain(path + ": cannot be read: " + error.message());
            ok = false;
            continue;
        }
        if (found.empty()) {
            complain(path + ": holds no scenario (*.json)");
            ok = false;
        }
        // Directory iteration has no set order. Sorting is within one folder: the order of the
        // arguments is kept, and a file named twice is listed twice.
        std::sort(found.begin(), found.end());
        files.insert(files.end(), found.begin(), found.end());
    }
    return files;
}

// Keeps up to options.jobs children running, takes them in as they end, then prints the count and
// writes the JUnit file. Scenarios are known by their index throughout, so results can arrive in
// any order.
int run_batch(const BatchOptions& options) {
    const std::string started_at = utc_timestamp();
    const Clock::time_point start = Clock::now();
    const fs::path self = executable_path();
    fs::path work;
    try {
        work = make_private_directory("deckhost-run");
    } catch (const std::exception& error) {
        complain(error.what());
        return EXIT_REFUSED;
    }
    watch_interrupt();

    std::vector<RunOutcome> outcomes(options.files.size());
    // Until a result is stored, an entry reads as not run; its name is set now so that the results
    // file can still list it.
    for (size_t i = 0; i < outcomes.size(); ++i) {
        outcomes[i].file = options.files[i];
        outcomes[i].ran = false;
    }
    std::vector<Running> running;
    std::deque<size_t> waiting;  // the scenarios to start, in order
    for (size_t i = 0; i < options.files.size(); ++i) {
        waiting.push_back(i);
    }
    std::vector<int> starts(options.files.size(), 0);
    int status = EXIT_PASSED;
    auto tell = [&](const RunOutcome& outcome) {
        std::cout << printable(ending_line(outcome)) << "\n" << std::flush;
    };
    // After Ctrl-C the waiting scenarios no longer hold the loop open, but the running ones are
    // still waited for.
    while ((!waiting.empty() && !interrupted()) || !running.empty()) {
        while (!interrupted() && !waiting.empty() && running.size() < options.jobs) {
            const size_t next = waiting.front();
            waiting.pop_front();
            ++starts[next];
            // The files are named by index, as two folders may hold scenarios of the same name:
            // index 3 gets run-3.txt and run-3.json.
            Running run{next,
                        {},
                        work / ("run-" + std::to_string(next) + ".txt"),
                        work / ("run-" + std::to_string(next) + ".json"),
                        Clock::now()};
            std::vector<std::string> arguments = {"run", options.files[next]};
            arguments.insert(arguments.end(), options.child_args.begin(), options.child_args.end());
            arguments.push_back("--outcome");
            arguments.push_back(run.outcome.string());
            try {
                run.program = start_program(self, arguments, run.output);
            } catch (const std::exception& error) {
                complain(error.what());
                status = EXIT_REFUSED;
                // If one child cannot be started, no others are tried; those already running are
                // still collected.
                waiting.clear();
                break;
            }
            running.push_back(run);
        }
        if (running.empty()) {
            break;
        }
        // Built in the order of `running`, so that the position wait_for_any returns fits both
        // lists.
        std::vector<StartedProgram> programs;
        for (const Running& run : running) {
            programs.push_back(run.program);
        }
        const ProgramEnd end = wait_for_any(programs);
        if (!end.position) {
            continue;  // Ctrl-C: start no more, wait for those running
        }
        // Copied before the erase, which shifts the later entries down.
        const Running run = running[*end.position];
        running.erase(running.begin() + static_cast<long>(*end.position));
        bool told = true;
        RunOutcome outcome = collect(options.files[run.index], run, end.status, told);
        if (window_not_made(outcome) && starts[run.index] < kStartsAtMost && !interrupted()) {
            // Put at the front to be started next. Nothing is told or added to the status, so a
            // refusal cured by a restart leaves no trace in the results.
            waiting.push_front(run.index);
            continue;
        }
        // A run that wrote its outcome before Ctrl-C still counts; one skipped here stays marked
        // as not run.
        if (interrupted() && !told && end.status != EXIT_PASSED) {
            continue;  // stopped by Ctrl-C: it did not run to its end
        }
        outcome.ran = true;
        status = worst(status, outcome.status);
        tell(outcome);
        // Lines are told in the order runs end, but outcomes keep the order of options.files,
        // which the JUnit file then follows. The move comes last, as `outcome` is read above.
        outcomes[run.index] = std::move(outcome);
    }
    std::error_code ignored;
    fs::remove_all(work, ignored);

    size_t passed = 0, failed = 0, refused = 0, not_run = 0;
    for (const RunOutcome& outcome : outcomes) {
        if (!outcome.ran) {
            ++not_run;
        } else if (outcome.refused) {
            ++refused;
        } else if (outcome.status == EXIT_PASSED) {
            ++passed;
        } else {
            ++failed;
        }
    }
    std::cout << "\n" << passed << " passed, " << failed << " failed";
    if (refused > 0) {
        std::cout << ", " << refused << " refused";
    }
    if (not_run > 0) {
        std::cout << ", " << not_run << " not run (stopped by Ctrl-C)";
        // Scenarios left out keep the batch from passing, even if those that ran all passed.
        status = worst(status, EXIT_REFUSED);
    }
    std::cout << "\n" << std::flush;

    if (!options.junit.empty()) {
        JunitRun junit;
        junit.timestamp = started_at;
        junit.hostname = host_name();
        // Time by the clock for the whole batch, not the sum of the scenarios' times, which
        // overlap when several run at once.
        junit.seconds = std::chrono::duration<double>(Clock::now() - start).count();
        const std::string module_version = library_file_version(options.module);
        junit.properties = {
            {"deckhost.version", DECK_VERSION},
            {"module", options.module},
            {"module.version",
             module_version.empty() ? "not recorded in the library" : module_version},
            {"event_delivery", options.delivery},
            {"jobs", std::to_string(options.jobs)}};
        junit.outcomes = outcomes;
        try {
            write_whole_file(options.junit, "JUnit results",
                             [&](std::ostream& out) { write_junit(junit, out); });
            std::cout << "junit       " << printable(options.junit) << "\n";
        } catch (const std::exception& error) {
            complain(error.what());
            // An unwritten file ranks below a failure: with failed scenarios the status stays 1,
            // and it becomes 3 only if they had passed.
            status = worst(status, EXIT_UNWRITTEN);
        }
    }
    // The stream keeps its failed state, so this one check also catches result lines lost earlier.
    if (!std::cout) {
        status = worst(status, EXIT_UNWRITTEN);
    }
    return status;
}

}  // namespace deckhost_tool
