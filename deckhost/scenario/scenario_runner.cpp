// The scenario runner: frame 0 is the start (initial values, frame-0
// actions, then the gauges placed), frames 1 to N run the gauges. In each
// frame the actions come first, then the frame itself, then the
// expectations, then a trace row.
#include "deckhost/scenario/scenario_runner.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iomanip>
#include <sstream>

#include "deckhost/script/units.h"
#include "deckhost/session/session.h"

namespace deckhost {

namespace {

// The shortest form that reads back as the same double, so that a failure
// never shows two different numbers as one.
std::string format_number(double value) {
    char text[40];
    if (std::trunc(value) == value && std::fabs(value) < 1e15) {
        std::snprintf(text, sizeof text, "%.0f", value);
        return text;
    }
    for (int precision = 1; precision <= 17; ++precision) {
        std::snprintf(text, sizeof text, "%.*g", precision, value);
        if (std::strtod(text, nullptr) == value) {
            break;
        }
    }
    return text;
}

std::string describe(const EventRecord& event) {
    return event_label(event.id) + "=" + std::to_string(event.value);
}

std::string describe(const EventPattern& pattern) {
    return pattern.label + (pattern.value ? "=" + std::to_string(*pattern.value) : "");
}

bool matches(const EventPattern& pattern, const EventRecord& event) {
    return pattern.id == event.id && (!pattern.value || *pattern.value == event.value);
}

class Runner {
  public:
    Runner(const Scenario& scenario, const RunOptions& options, RunReport& report)
        : scenario_(scenario), options_(options), report_(report) {}

    void run();

  private:
    void apply(const Step& step);
    void check(const Step& step);
    void fail(const Step& step, const std::string& text) {
        report_.failures.push_back({step.frame, "frame " + std::to_string(step.frame) + ": " +
                                                    text + " (" + step.where + ")"});
    }
    void place(const std::string& gauge);
    void trace_row();
    std::vector<EventRecord> events_of_frame(uint64_t frame,
                                             const std::optional<EventSender>& from) const;

    const Scenario& scenario_;
    const RunOptions& options_;
    RunReport& report_;
    std::unique_ptr<Session> session_;
    std::vector<Reference> traced_;
};

void Runner::place(const std::string& gauge) {
    session_->place(gauge);
    if (std::find(report_.gauges_placed.begin(), report_.gauges_placed.end(), gauge) ==
        report_.gauges_placed.end()) {
        report_.gauges_placed.push_back(gauge);
    }
}

void Runner::apply(const Step& step) {
    switch (step.kind) {
        case StepKind::set:
            for (const Assignment& a : step.assignments) {
                write_reference(a.reference, a.value, *session_);
            }
            break;
        case StepKind::send_event:
            session_->services().send_event(step.event_id, step.event_value, EventSender::scenario);
            break;
        case StepKind::script:
            session_->services().run_script(step.text);
            break;
        case StepKind::place:
            place(step.text);
            break;
        case StepKind::remove:
            if (!session_->has_gauge(step.text)) {
                fail(step, "remove " + step.text + ": the gauge is not placed");
                break;
            }
            session_->remove(step.text);
            break;
        case StepKind::fault: {
            OffsetServer& server = session_->server();
            switch (step.fault) {
                case FaultKind::window_gone:
                    server.close_window();
                    break;
                case FaultKind::window_back:
                    server.open_window();
                    break;
                case FaultKind::failed_exchanges:
                    if (step.count) {
                        const uint64_t first = server.next_exchange();
                        for (uint64_t i = 0; i < *step.count; ++i) {
                            server.answer_on(first + i, step.answer);
                        }
                    } else {
                        server.answer_from(server.next_exchange(), step.answer);
                    }
                    break;
                case FaultKind::damaged_record:
                    server.damage_record(server.next_exchange(), step.record_index, step.field,
                                         step.field_value);
                    break;
                case FaultKind::none:
                    server.clear_faults();
                    break;
            }
            break;
        }
        case StepKind::offset_server: {
            OffsetServerConfig config = session_->server().config();
            if (step.server.version)
                config.version = *step.server.version;
            if (step.server.mark)
                config.mark = *step.server.mark;
            if (step.server.sim_id)
                config.sim_id = *step.server.sim_id;
            session_->server().configure(config);
            if (step.server.present) {
                session_->set_server_present(*step.server.present);
            }
            break;
        }
        default:
            break;
    }
}

std::vector<EventRecord> Runner::events_of_frame(uint64_t frame,
                                                 const std::optional<EventSender>& from) const {
    std::vector<EventRecord> out;
    for (const EventRecord& event : session_->services().events()) {
        if (event.frame == frame && (!from || *from == event.sender)) {
            out.push_back(event);
        }
    }
    return out;
}

void Runner::check(const Step& step) {
    ++report_.expectations_checked;
    switch (step.kind) {
        case StepKind::expect_value: {
            double actual = 0.0;
            try {
                actual = read_reference(step.reference, *session_);
            } catch (const std::exception& error) {
                fail(step, step.reference.text + ": cannot be read: " + error.what());
                return;
            }
            if (!(std::fabs(actual - step.expected) <= step.tolerance)) {
                std::string expected = format_number(step.expected);
                if (step.tolerance > 0.0) {
                    expected += " ±" + format_number(step.tolerance);
                }
                fail(step, step.reference.text + ": expected " + expected + ", actual " +
                               format_number(actual));
            }
            return;
        }
        case StepKind::expect_sent:
        case StepKind::expect_sent_only: {
            const std::vector<EventRecord> sent = events_of_frame(step.frame, step.from);
            std::string wanted;
            for (const EventPattern& pattern : step.events) {
                wanted += (wanted.empty() ? "" : ", ") + describe(pattern);
            }
            std::string actual;
            for (const EventRecord& event : sent) {
                actual += (actual.empty() ? "" : ", ") + describe(event);
            }
            const std::string who =
                step.from ? std::string(" by the ") + event_sender_name(*step.from) : "";
            bool ok = true;
            if (step.kind == StepKind::expect_sent_only) {
                ok = sent.size() == step.events.size() &&
                     std::equal(step.events.begin(), step.events.end(), sent.begin(), matches);
            } else {
                size_t next = 0;
                for (const EventRecord& event : sent) {
                    if (next < step.events.size() && matches(step.events[next], event)) {
                        ++next;
                    }
                }
                ok = next == step.events.size();
            }
            if (!ok) {
                fail(step, std::string(step.kind == StepKind::expect_sent_only ? "events sent only"
                                                                               : "events sent") +
                               who + ": expected [" + wanted + "], actual [" + actual + "]");
            }
            return;
        }
        case StepKind::expect_exchanges: {
            const OffsetCounts& counts = session_->server().frame();
            auto compare = [&](const char* what, const std::optional<uint64_t>& expected,
                               uint64_t actual) {
                if (expected && *expected != actual) {
                    fail(step, std::string("offset ") + what + ": expected " +
                                   std::to_string(*expected) + ", actual " +
                                   std::to_string(actual));
                }
            };
            compare("exchanges", step.exchanges, counts.exchanges);
            compare("read records", step.reads, counts.reads);
            compare("write records", step.writes, counts.writes);
            return;
        }
        default:
            return;
    }
}

void Runner::trace_row() {
    if (traced_.empty()) {
        return;
    }
    std::vector<double> row;
    row.push_back(static_cast<double>(session_->frame()));
    for (const Reference& ref : traced_) {
        double value = std::nan("");
        try {
            value = read_reference(ref, *session_);
        } catch (const std::exception&) {
        }
        row.push_back(value);
    }
    report_.trace.rows.push_back(std::move(row));
}

void Runner::run() {
    SessionOptions session_options;
    if (options_.module_path) {
        session_options.module_path = *options_.module_path;
    }
    session_options.delivery =
        options_.delivery.value_or(scenario_.delivery.value_or(EventDelivery::immediate));
    session_options.frame_time = 1.0 / scenario_.frame_rate;
    if (scenario_.server.version)
        session_options.server.version = *scenario_.server.version;
    if (scenario_.server.mark)
        session_options.server.mark = *scenario_.server.mark;
    if (scenario_.server.sim_id)
        session_options.server.sim_id = *scenario_.server.sim_id;
    session_options.server_present = scenario_.server.present.value_or(true);

    report_.scenario_file = scenario_.file;
    report_.scenario_name = scenario_.name;
    report_.module_path = session_options.module_path;
    report_.delivery = session_options.delivery;
    report_.frame_time = session_options.frame_time;

    session_ = std::make_unique<Session>(session_options);
    std::vector<std::string> available;
    for (GAUGEHDR* const* entry = session_->module().linkage().gauge_table; *entry != nullptr;
         ++entry) {
        available.push_back((*entry)->gauge_name);
    }
    check_gauge_names(scenario_, available);

    traced_ = scenario_.trace;
    traced_.insert(traced_.end(), options_.extra_trace.begin(), options_.extra_trace.end());
    for (const Reference& ref : traced_) {
        report_.trace.columns.push_back(ref.text);
    }

    for (const Assignment& a : scenario_.initial) {
        write_reference(a.reference, a.value, *session_);
    }

    auto step = scenario_.timeline.begin();
    const auto end = scenario_.timeline.end();
    for (uint64_t frame = 0; frame <= scenario_.frames; ++frame) {
        if (frame > 0) {
            session_->start_frame();
        }
        auto first_of_frame = step;
        for (; step != end && step->frame == frame; ++step) {
            if (!step->is_expectation()) {
                try {
                    apply(*step);
                } catch (const std::exception& error) {
                    fail(*step, error.what());
                }
            }
        }
        if (frame == 0) {
            for (const std::string& gauge : scenario_.gauges) {
                place(gauge);
            }
        } else {
            session_->finish_frame();
        }
        for (auto it = first_of_frame; it != step; ++it) {
            if (it->is_expectation()) {
                check(*it);
            }
        }
        trace_row();
    }
    report_.frames_run = session_->frame();
    report_.gauges_at_end = session_->placed_gauges();
    report_.speed = session_->aircraft().speed();
    report_.distance = session_->aircraft().distance();
    report_.attitude = session_->aircraft().attitude();

    session_->end();

    const PanelServices& services = session_->services();
    for (const EventRecord& event : services.events()) {
        ++(event.sender == EventSender::module ? report_.events_by_module
                                               : report_.events_by_scenario);
    }
    report_.scripts_run = services.scripts_run();
    for (const HostError& error : services.errors()) {
        report_.host_errors.push_back("frame " + std::to_string(error.frame) + ": " + error.what);
    }
    const OffsetCounts& totals = session_->server().totals();
    report_.exchanges = totals.exchanges;
    report_.reads = totals.reads;
    report_.writes = totals.writes;
    report_.module_allocations = session_->module_allocations();
}

}  // namespace

RunReport run_scenario(const Scenario& scenario, const RunOptions& options) {
    RunReport report;
    Runner(scenario, options, report).run();
    if (!options.keep_trace && scenario.trace.empty() && options.extra_trace.empty()) {
        report.trace = {};
    }
    return report;
}

void print_report(const RunReport& report, std::ostream& out) {
    auto list = [](const std::vector<std::string>& names) {
        std::string text;
        for (const std::string& name : names) {
            text += (text.empty() ? "" : ", ") + name;
        }
        return text.empty() ? std::string("none") : text;
    };
    out << "scenario    " << report.scenario_file;
    if (!report.scenario_name.empty()) {
        out << "  (" << report.scenario_name << ")";
    }
    out << "\n";
    out << "module      " << report.module_path.string() << "\n";
    char frame_line[160];
    std::snprintf(frame_line, sizeof frame_line, "%llu (%.4g s of flight at %.4g frames/s)",
                  static_cast<unsigned long long>(report.frames_run),
                  static_cast<double>(report.frames_run) * report.frame_time,
                  1.0 / report.frame_time);
    out << "frames      " << frame_line << "\n";
    out << "gauges      " << list(report.gauges_placed) << "\n";
    out << "events      " << report.events_by_module << " sent by the module, "
        << report.events_by_scenario << " by the scenario; " << event_delivery_name(report.delivery)
        << " delivery\n";
    out << "scripts     " << report.scripts_run << " run\n";
    out << "exchanges   " << report.exchanges << " with the offset server (" << report.reads
        << " read records, " << report.writes << " write records)\n";
    char aircraft[160];
    std::snprintf(aircraft, sizeof aircraft,
                  "speed %.6g ft/s, %.6g ft along the deck, attitude %.6g degrees", report.speed,
                  report.distance, report.attitude);
    out << "aircraft    " << aircraft << "\n";
    out << "heap allocations by the module: " << report.module_allocations << "\n";
    out << "expectations " << report.expectations_checked << " checked, " << report.failures.size()
        << " failed\n";
    for (const std::string& error : report.host_errors) {
        out << "ERROR " << error << "\n";
    }
    for (const Failure& failure : report.failures) {
        out << "FAILED " << failure.text << "\n";
    }
    if (report.module_allocations != 0) {
        out << "FAILED the module allocated on the heap " << report.module_allocations
            << " time(s); it must not allocate at all\n";
    }
    out << (report.passed() ? "PASS" : "FAIL") << "\n";
}

void write_trace_csv(const RunReport& report, std::ostream& out) {
    auto field = [](const std::string& text) {
        std::string quoted = "\"";
        for (char c : text) {
            quoted += c;
            if (c == '"') {
                quoted += '"';
            }
        }
        return quoted + "\"";
    };
    out << "frame,time";
    for (const std::string& column : report.trace.columns) {
        out << "," << field(column);
    }
    out << "\n";
    for (const std::vector<double>& row : report.trace.rows) {
        char time[32];
        std::snprintf(time, sizeof time, "%.6f", row[0] * report.frame_time);
        out << static_cast<uint64_t>(row[0]) << "," << time;
        for (size_t i = 1; i < row.size(); ++i) {
            out << "," << format_number(row[i]);
        }
        out << "\n";
    }
}

}  // namespace deckhost
