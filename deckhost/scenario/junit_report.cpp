// JUnit XML for a run of many scenarios; see junit_report.h.
#include "deckhost/scenario/junit_report.h"

#include <cstdio>
#include <filesystem>

#include "deckhost/text/text.h"

namespace deckhost {

namespace {

// Fixed at three decimals, so 1.5 becomes "1.500" and anything under half a millisecond becomes
// "0.000".
std::string seconds_text(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", seconds);
    return text;
}

// Starts with a space, so calls can be chained straight after an element's name. The value is
// escaped here, so callers pass raw text: text already escaped would have its "&" turned into
// "&amp;" again. The name is written as it stands.
std::string attribute(const char* name, const std::string& value) {
    return std::string(" ") + name + "=\"" + xml_text(value) + "\"";
}

// The failure's body: each part on a line of its own.
std::string failure_body(const Failure& failure) {
    std::string body = "frame: " + std::to_string(failure.frame) + "\n";
    if (!failure.phase.empty()) {
        body += "phase: " + failure.phase + "\n";
    }
    if (!failure.where.empty()) {
        body += "step: " + failure.where +
                (failure.line > 0 ? " (line " + std::to_string(failure.line) + ")" : "") + "\n";
    }
    // The three lines about an expectation come together or not at all; a failure without one
    // leaves them out.
    if (!failure.checked.empty()) {
        body += "expectation: " + failure.checked + "\nexpected: " + failure.expected +
                "\nseen: " + failure.actual + "\n";
    }
    // Still raw text: write_junit passes the whole body through xml_text, so nothing may be
    // escaped here.
    return body;
}

}  // namespace

// Escapes in two steps: printable() first, then the markup characters of its result, so that
// whatever printable() puts in is escaped as well.
std::string xml_text(const std::string& text) {
    std::string out;
    // Line by line, so that the output keeps its lines: printable() escapes
    // the rest of what a terminal, or XML, would not take.
    size_t start = 0;
    // The test allows start == size, so a text that ends in a newline gets one last, empty piece:
    // "a\n" gives "a&#10;" and then stops at the break. An empty text makes one pass and stays
    // empty.
    while (start <= text.size()) {
        const size_t end = std::min(text.find('\n', start), text.size());
        for (const char c : printable(std::string_view(text).substr(start, end - start))) {
            switch (c) {
                case '&':
                    out += "&amp;";
                    break;
                case '<':
                    out += "&lt;";
                    break;
                case '>':
                    out += "&gt;";
                    break;
                case '"':
                    out += "&quot;";
                    break;
                default:
                    out += c;
            }
        }
        if (end == text.size()) {
            break;
        }
        // A line break as a character reference, because an XML parser turns a raw one inside an
        // attribute value into a space.
        out += "&#10;";
        start = end + 1;
    }
    return out;
}

std::pair<std::string, std::string> junit_case_name(const std::string& file) {
    const std::filesystem::path path(file);
    // relative_path() drops the root, so an absolute path gives no leading dot in the class:
    // /a/b/c.json gives "a.b".
    std::string folder = path.parent_path().relative_path().generic_string();
    while (folder.rfind("./", 0) == 0) {
        folder.erase(0, 2);
    }
    while (folder.rfind("../", 0) == 0) {
        folder.erase(0, 3);
    }
    for (char& c : folder) {
        if (c == '/') {
            c = '.';
        }
    }
    // A file with no folder gets the class "." rather than an empty one. stem() drops just the
    // last extension: "a.b.json" is named "a.b".
    return {folder.empty() ? "." : folder, path.stem().string()};
}

void write_junit(const JunitRun& run, std::ostream& out) {
    size_t failures = 0;
    size_t errors = 0;
    size_t skipped = 0;
    // A pass of its own, since the opening tags carry the totals. The order of the tests matters:
    // a scenario that did not run is skipped whatever its other fields say, and a refused one is
    // an error, not a failure.
    for (const RunOutcome& outcome : run.outcomes) {
        if (!outcome.ran) {
            ++skipped;
        } else if (outcome.refused) {
            ++errors;
        } else if (outcome.status != 0) {
            // Counts scenarios, not failure elements: one run with three failed expectations adds
            // 1 here and writes three elements below.
            ++failures;
        }
    }
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    // The run's name, counts and time, which the suites and the suite both carry.
    const std::string counts = attribute("name", "deckhost") +
                               attribute("tests", std::to_string(run.outcomes.size())) +
                               attribute("failures", std::to_string(failures)) +
                               attribute("errors", std::to_string(errors)) +
                               attribute("skipped", std::to_string(skipped)) +
                               attribute("time", seconds_text(run.seconds));
    out << "<testsuites" << counts << ">\n";
    out << "  <testsuite" << counts << attribute("timestamp", run.timestamp)
        << attribute("hostname", run.hostname) << ">\n";
    out << "    <properties>\n";
    for (const auto& [name, value] : run.properties) {
        out << "      <property" << attribute("name", name) << attribute("value", value) << "/>\n";
    }
    out << "    </properties>\n";
    for (const RunOutcome& outcome : run.outcomes) {
        const auto [classname, name] = junit_case_name(outcome.file);
        out << "    <testcase" << attribute("classname", classname) << attribute("name", name)
            << attribute("file", outcome.file) << attribute("time", seconds_text(outcome.seconds))
            << ">\n";
        if (!outcome.ran) {
            out << "      <skipped" << attribute("message", "not run: stopped by Ctrl-C") << "/>\n";
        } else if (outcome.refused) {
            // The message attribute takes the first error alone, the element's body all of them.
            const std::string first = outcome.errors.empty() ? "refused" : outcome.errors.front();
            out << "      <error" << attribute("type", "refused") << attribute("message", first)
                << ">" << xml_text(join(outcome.errors, "\n")) << "</error>\n";
        } else {
            for (const Failure& failure : outcome.failures) {
                out << "      <failure"
                    << attribute("type", failure.checked.empty() ? "run" : "expectation")
                    << attribute("message", failure.text) << ">" << xml_text(failure_body(failure))
                    << "</failure>\n";
            }
            // A run can fail with no failure recorded. Without this element its testcase would
            // read as passed, although the totals count it as failed.
            if (outcome.status != 0 && outcome.failures.empty()) {
                const std::string what =
                    outcome.errors.empty()
                        ? "the run failed (status " + std::to_string(outcome.status) + ")"
                        : join(outcome.errors, "\n");
                out << "      <failure" << attribute("type", "run")
                    << attribute("message", outcome.errors.empty() ? what : outcome.errors[0])
                    << ">" << xml_text(what) << "</failure>\n";
            }
        }
        // Written for skipped and refused scenarios too, even when the output is empty.
        out << "      <system-out>" << xml_text(outcome.output) << "</system-out>\n";
        out << "    </testcase>\n";
    }
    out << "  </testsuite>\n</testsuites>\n";
}

}  // namespace deckhost
