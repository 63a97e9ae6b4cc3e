// The scenario runner: a session driven through the scenario in the order of
// a run (run_order.h), each step visited by its type.
#include "deckhost/scenario/scenario_runner.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <type_traits>

#include "deckhost/drive/apply_action.h"
#include "deckhost/drive/event_names.h"
#include "deckhost/drive/exchange_text.h"
#include "deckhost/drive/session_totals.h"
#include "deckhost/drive/step_verbs.h"
#include "deckhost/scenario/run_order.h"
#include "deckhost/session/module_library.h"
#include "deckhost/session/session.h"
#include "deckhost/text/text.h"

namespace deckhost {

namespace {

// What an action step did, as the narration tells it; empty for what the
// narration tells otherwise (the tanks, the events sent, the phases). One
// case per action, so that a new one is told, or said not to be.
struct Told {
    std::string operator()(const SetValues& set) const {
        if (set.tanks) {
            return "";
        }
        std::vector<std::string> each;
        for (const Assignment& a : set.assignments) {
            each.push_back(a.reference.text + "=" + format_number(a.value));
        }
        return join(each, ", ");
    }
    std::string operator()(const SendEvent&) const { return ""; }
    std::string operator()(const RunScript& script) const {
        return "script \"" + script.text + "\"";
    }
    std::string operator()(const PlaceGauge& place) const { return "place " + place.gauge; }
    std::string operator()(const RemoveGauge& remove) const { return "remove " + remove.gauge; }
    std::string operator()(const InjectFault& fault) const {
        return "fault " + std::string(fault_kinds().name_of(fault.kind));
    }
    std::string operator()(const ConfigureServer& server) const {
        const ServerSettings& settings = server.settings;
        std::vector<std::string> each;
        if (settings.present) {
            each.push_back(*settings.present ? "present" : "absent");
        }
        if (settings.version) {
            each.push_back("version " + hex(*settings.version));
        }
        if (settings.mark) {
            each.push_back("mark " + hex(*settings.mark));
        }
        if (settings.sim_id) {
            each.push_back("simulator id " + std::to_string(*settings.sim_id));
        }
        return "offset server " + join(each, ", ");
    }
    std::string operator()(const StartPhase&) const { return ""; }
};

std::string told(const Step& step) {
    const Action* action = std::get_if<Action>(&step.action);
    return action != nullptr ? std::visit(Told{}, *action) : "";
}

// Gives "label=value", the same shape as the pattern overload below, so the expected and actual
// lists in a failure message can be compared by eye.
std::string describe(const EventRecord& event) {
    return event_label(event.id) + "=" + std::to_string(event.value);
}

// A pattern without a value is written as its bare label, which tells the reader that any value
// would have matched.
std::string describe(const EventPattern& pattern) {
    return pattern.label + (pattern.value ? "=" + std::to_string(*pattern.value) : "");
}

// Goes by the id, never by the label, which serves messages alone. The pattern comes first because
// std::equal in the event expectation passes the expected range as its first argument.
bool matches(const EventPattern& pattern, const EventRecord& event) {
    return pattern.id == event.id && (!pattern.value || *pattern.value == event.value);
}

// What an expectation that may span frames sees now.
struct Look {
    std::string checked;
    std::string expected;
    FrameSpan span;
    bool holds = false;
    std::string actual;
    std::string error;  // the value could not be read
};

Look look(const ExpectValue& expect, const Session& session) {
    Look now;
    now.checked = expect.reference.text;
    now.expected = format_number(expect.expected);
    now.span = expect.span;
    if (expect.tolerance > 0.0) {
        now.expected += " ±" + format_number(expect.tolerance);
    }
    try {
        const double actual = read_reference(expect.reference, session);
        now.holds = std::fabs(actual - expect.expected) <= expect.tolerance;
        now.actual = format_number(actual);
    } catch (const std::exception& error) {
        now.error = expect.reference.text + ": cannot be read: " + error.what();
    }
    return now;
}

Look look(const ExpectUnset& expect, const Session& session) {
    Look now;
    now.checked = expect.reference.text;
    now.expected = "unset";
    now.span = expect.span;
    now.holds = !session.cockpit().has(expect.reference.name);
    now.actual =
        now.holds ? "unset" : format_number(session.cockpit().local(expect.reference.name));
    return now;
}

// An expectation over frames, still open, and how to look at it again.
struct OpenSpanOf {
    const Step* step;
    std::function<Look()> look;
};

class Runner : public RunOrderVisitor {
  public:
    Runner(const Scenario& scenario, const RunOptions& options, RunReport& report)
        : scenario_(scenario), options_(options), report_(report) {}

    void run();

    void begin_frame(uint64_t frame) override {
        if (frame > 0) {
            session_->start_frame();
        }
    }
    void action(const Step& step) override {
        // A phase's note goes with the phase itself.
        story_.step_taken(step.as<StartPhase>() ? "" : step.note, told(step));
        try {
            if (const auto* phase = step.as<StartPhase>()) {
                start_phase(step, *phase);
            } else {
                take_action(step);
            }
        } catch (const std::exception& error) {
            fail(step, error.what());
        }
    }
    void place_start_gauges(const std::vector<std::string>& gauges) override {
        for (const std::string& gauge : gauges) {
            session_->place(gauge);
        }
    }
    void update_panel(uint64_t /*frame*/) override { session_->finish_frame(); }
    void expectation(const Step& step) override {
        story_.step_taken(step.note, "");
        ++report_.expectations_checked;
        story_.expectation_checked();
        visit(step);
    }
    void end_frame(uint64_t frame) override {
        settle_open_spans(frame);
        check_faults(frame);
        const OffsetServer& server = session_->server();
        std::vector<std::string> failed_exchanges;
        for (const LoggedExchange& exchange : server.frame_exchanges()) {
            if (exchange.answer != OFFSET_EXCHANGE_DONE) {
                failed_exchanges.push_back(describe_exchange(exchange, server.logged_records()));
            }
        }
        story_.end_frame(frame, take_snapshot(*session_), session_->aircraft().acceleration(),
                         server.frame(), failed_exchanges);
        trace_row();
        if (options_.on_frame_end) {
            options_.on_frame_end(*session_);
        }
    }

  private:
    // Every kind of expectation has its case: a new one without it does not
    // compile.
    void visit(const Step& step) {
        std::visit([&](const auto& expectation) { take(step, expectation); },
                   std::get<Expectation>(step.action));
    }

    // Actions, taken as a live session takes them.
    void take_action(const Step& step);
    void start_phase(const Step& step, const StartPhase& phase);
    // Expectations.
    void take(const Step& step, const ExpectValue& expect);
    void take(const Step& step, const ExpectUnset& expect);
    void take(const Step& step, const ExpectEvents& expect);
    void take(const Step& step, const ExpectExchanges& expect);
    void take(const Step& step, const ExpectCarried& expect);

    void fail(const Step& step, const std::string& text) { fail(step, text, "", "", ""); }
    // A failed expectation: what it checked, as expected and as it was.
    void fail(const Step& step, const std::string& checked, const std::string& expected,
              const std::string& actual) {
        fail(step, checked + ": expected " + expected + ", actual " + actual, checked, expected,
             actual);
    }
    void fail(const Step& step, const std::string& text, const std::string& checked,
              const std::string& expected, const std::string& actual) {
        fail_at(step.frame, step, text, checked, expected, actual);
    }
    // A failure seen at `frame`: the step's own, or one of its span's.
    void fail_at(uint64_t frame, const Step& step, const std::string& text,
                 const std::string& checked, const std::string& expected,
                 const std::string& actual) {
        const std::string place =
            (step.line > 0 ? "line " + std::to_string(step.line) + ", " : "") + step.where;
        Failure failure;
        failure.frame = frame;
        failure.text = "frame " + std::to_string(frame) + ": " + text + " (" + place + ")";
        failure.where = step.where;
        failure.line = step.line;
        failure.phase = report_.phases.empty() ? "" : report_.phases.back().name;
        failure.checked = checked;
        failure.expected = expected;
        failure.actual = actual;
        report_.failures.push_back(failure);
        story_.failed(frame, report_.failures.back().text);
    }
    // An expectation over frames: settled (held or failed) at `frame`, or
    // still open, to be looked at again at the end of the next frame.
    using OpenSpan = OpenSpanOf;
    bool settle(const OpenSpan& open, uint64_t frame);
    // Checks an expectation that may span frames now, and keeps it open for
    // the frames to come when it is not settled yet.
    template <typename Spanning>
    void take_over_frames(const Step& step, const Spanning& expect);
    void settle_open_spans(uint64_t frame);
    void check_faults(uint64_t frame);
    void check_faults_left(const std::string& when);
    const Step& fault_step(const std::string& label) const { return *fault_steps_.at(label); }
    void trace_row();
    void close_phases();
    std::vector<EventRecord> events_of_frame(uint64_t frame,
                                             const std::optional<EventSender>& from) const;

    const Scenario& scenario_;
    const RunOptions& options_;
    RunReport& report_;
    std::unique_ptr<Session> session_;
    std::vector<Reference> traced_;
    std::vector<std::string> frame_faults_;           // what the faults did in the frame
    std::map<std::string, const Step*> fault_steps_;  // by label: the step's place
    std::vector<OpenSpan> open_spans_;                // expectations over frames, unsettled
    StoryRecorder story_;
};

void Runner::take_action(const Step& step) {
    if (const auto* fault = step.as<InjectFault>()) {
        // Recorded before the fault is applied, so that whatever the fault does later can be
        // reported at this step.
        fault_steps_[step.where] = &step;
        // A fault of kind none clears the others. They are examined before apply_action() carries
        // that out, while the session still lists them with their hits and remaining counts.
        if (fault->kind == FaultKind::none) {
            check_faults_left("was cleared at frame " + std::to_string(step.frame));
        }
    }
    apply_action(step.action, step.where, *session_);
}

void Runner::start_phase(const Step& step, const StartPhase& phase) {
    PhaseRecord record;
    record.name = phase.name;
    record.note = step.note;
    record.first_frame = session_->frame();
    // The length of the phase is not known yet: frames and seconds stay 0 until close_phases()
    // fills them in at the end of the run.
    report_.phases.push_back(record);
    story_.start_phase(record.first_frame, phase.name, step.note);
}

// Events are logged in frame order: the frame's are found by search, not
// by a walk through the whole log.
std::vector<EventRecord> Runner::events_of_frame(uint64_t frame,
                                                 const std::optional<EventSender>& from) const {
    const std::vector<EventRecord>& events = session_->services().events();
    auto first = std::lower_bound(events.begin(), events.end(), frame,
                                  [](const EventRecord& e, uint64_t f) { return e.frame < f; });
    std::vector<EventRecord> out;
    // With logged frames 1, 1, 3, 3, 4 and frame 3 asked for, the search lands on the first 3 and
    // the loop stops at the 4. For a frame without events it stops at once and the result is
    // empty. Without a sender given, events from every sender are taken.
    for (auto it = first; it != events.end() && it->frame == frame; ++it) {
        if (!from || *from == it->sender) {
            out.push_back(*it);
        }
    }
    return out;
}

bool Runner::settle(const OpenSpan& open, uint64_t frame) {
    const Step& step = *open.step;
    const Look now = open.look();
    if (!now.error.empty()) {
        fail_at(frame, step, now.error, "", "", "");
        return true;
    }
    const std::string last = now.span.any() ? std::to_string(now.span.last()) : "";
    if (now.span.by) {
        if (now.holds) {
            return true;
        }
        if (frame < *now.span.by) {
            return false;
        }
        const std::string expected = now.expected + " by frame " + last;
        const std::string actual = now.actual + " at frame " + last + ", the last tried";
        fail_at(frame, step, now.checked + ": expected " + expected + ", actual " + actual,
                now.checked, expected, actual);
        return true;
    }
    if (!now.holds) {
        const std::string expected = now.expected + (now.span.until ? " until frame " + last : "");
        const std::string actual =
            now.actual + (now.span.until ? " at frame " + std::to_string(frame) : "");
        fail_at(frame, step, now.checked + ": expected " + expected + ", actual " + actual,
                now.checked, expected, actual);
        return true;
    }
    return !now.span.until || frame >= *now.span.until;
}

void Runner::settle_open_spans(uint64_t frame) {
    auto it = open_spans_.begin();
    while (it != open_spans_.end()) {
        if (it->step->frame < frame && settle(*it, frame)) {
            it = open_spans_.erase(it);
        } else {
            ++it;
        }
    }
}

template <typename Spanning>
void Runner::take_over_frames(const Step& step, const Spanning& expect) {
    OpenSpan open{&step, [this, &expect] { return look(expect, *session_); }};
    if (!settle(open, step.frame)) {
        open_spans_.push_back(std::move(open));
    }
}

void Runner::take(const Step& step, const ExpectValue& expect) {
    take_over_frames(step, expect);
}

void Runner::take(const Step& step, const ExpectUnset& expect) {
    take_over_frames(step, expect);
}

void Runner::take(const Step& step, const ExpectEvents& expect) {
    const std::vector<EventRecord> sent = events_of_frame(step.frame, expect.from);
    std::vector<std::string> wanted;
    for (const EventPattern& pattern : expect.events) {
        wanted.push_back(describe(pattern));
    }
    std::vector<std::string> actual;
    for (const EventRecord& event : sent) {
        actual.push_back(describe(event));
    }
    const std::string who =
        expect.from ? " by the " + std::string(event_sender_name(*expect.from)) : "";
    bool ok = true;
    if (expect.only) {
        ok = sent.size() == expect.events.size() &&
             std::equal(expect.events.begin(), expect.events.end(), sent.begin(), matches);
    } else {
        size_t next = 0;
        for (const EventRecord& event : sent) {
            if (next < expect.events.size() && matches(expect.events[next], event)) {
                ++next;
            }
        }
        ok = next == expect.events.size();
    }
    if (!ok) {
        fail(step, std::string(expect.only ? "events sent only" : "events sent") + who,
             "[" + join(wanted, ", ") + "]", "[" + join(actual, ", ") + "]");
    }
}

void Runner::take(const Step& step, const ExpectExchanges& expect) {
    const OffsetCounts& counts = session_->server().frame();
    auto compare = [&](const char* what, const std::optional<uint64_t>& expected, uint64_t actual) {
        if (expected && *expected != actual) {
            fail(step, std::string("offset ") + what, std::to_string(*expected),
                 std::to_string(actual));
        }
    };
    compare("exchanges", expect.exchanges, counts.exchanges);
    compare("read records", expect.reads, counts.reads);
    compare("write records", expect.writes, counts.writes);
}

void Runner::take(const Step& step, const ExpectCarried& expect) {
    const OffsetServer& server = session_->server();
    const std::vector<LoggedExchange>& carried = server.frame_exchanges();
    bool ok = server.frame_log_complete() && carried.size() == expect.exchanges.size();
    for (size_t i = 0; ok && i < carried.size(); ++i) {
        ok = exchange_matches(expect.exchanges[i], carried[i], server.logged_records());
    }
    if (!ok) {
        std::vector<std::string> wanted;
        for (const ExpectedExchange& exchange : expect.exchanges) {
            wanted.push_back(exchange.text);
        }
        fail(step, "exchanges carried", "[" + join(wanted, " | ") + "]",
             "[" + describe_frame_exchanges(server) + "]");
    }
}

// What the faults did in the frame, and the faults that did nothing: a
// damage that changed nothing, and a fault aimed at an exchange of the frame
// that the frame ended without.
void Runner::check_faults(uint64_t frame) {
    OffsetServer& server = session_->server();
    frame_faults_.clear();
    // Every act goes into the frame's trace text, but only one that missed is also a failure,
    // charged to the step that set the fault.
    for (const FaultAct& act : server.frame_faults()) {
        frame_faults_.push_back(act.label + ": " + act.text);
        if (act.missed) {
            fail(fault_step(act.label),
                 "the fault hit nothing at frame " + std::to_string(frame) + ": " + act.text);
        }
    }
    // Scripts that a fault kept from running are noted for the trace without being failures.
    for (const PanelServices::FailedScript& failed :
         session_->services().scripts_failed_in_frame()) {
        frame_faults_.push_back(failed.label + ": script not run: " + printable(failed.script));
    }
    // What is left over is either a fault that never hit or a counted one with some of its count
    // unused, as in "the fault still had 2 exchange(s) to take: frame 7 ended after 1
    // exchange(s)".
    for (const ArmedFault& left : server.end_frame_faults()) {
        const std::string text = left.hits == 0 ? "the fault hit nothing"
                                                : "the fault still had " +
                                                      std::to_string(left.count_left.value_or(0)) +
                                                      " exchange(s) to take";
        fail(fault_step(left.label), text + ": frame " + std::to_string(frame) + " ended after " +
                                         std::to_string(server.frame().exchanges) + " exchange(s)");
    }
}

// The faults still set that were never used up: a counted one with some of
// its count left, or one that never hit anything.
void Runner::check_faults_left(const std::string& when) {
    auto check = [&](const std::string& label, uint64_t hits, const std::optional<uint64_t>& left,
                     const char* what) {
        // Tested first, so that a counted fault that never hit is reported once, as having hit
        // nothing. A fault without a count is satisfied by a single hit.
        if (hits == 0) {
            fail(fault_step(label), std::string("the fault ") + when + " having hit nothing");
        } else if (left && *left > 0) {
            fail(fault_step(label), "the fault " + when + " with " + std::to_string(*left) + " " +
                                        what + " still to take");
        }
    };
    for (const ArmedFault& fault : session_->server().armed_faults()) {
        check(fault.label, fault.hits, fault.count_left, "exchange(s)");
    }
    for (const auto& fault : session_->services().armed_script_faults()) {
        check(fault.label, fault.hits, fault.count_left, "script(s)");
    }
}

void Runner::trace_row() {
    if (traced_.empty() || !options_.keep_trace) {
        return;
    }
    std::vector<double> row;
    row.push_back(static_cast<double>(session_->frame()));
    for (const Reference& ref : traced_) {
        // NaN marks a reference that could not be read in this frame, so the row keeps its length
        // and its cells stay under their columns.
        double value = std::nan("");
        try {
            value = read_reference(ref, *session_);
        } catch (const std::exception&) {
        }
        row.push_back(value);
    }
    // Rows, exchanges and faults grow together, so one index means the same frame in all three. A
    // row has one cell more than there are columns, its first being the frame number.
    report_.trace.rows.push_back(std::move(row));
    report_.trace.exchanges.push_back(describe_frame_exchanges(session_->server()));
    report_.trace.faults.push_back(join(frame_faults_, " | "));
}

// A phase runs to the frame before the next one, the last to the end; its
// frames are the panel updates in it.
void Runner::close_phases() {
    std::vector<PhaseRecord>& phases = report_.phases;
    for (size_t i = 0; i < phases.size(); ++i) {
        // Frame 0 is no panel update and is not counted. With phases from frames 0 and 40 and 100
        // frames run, the first gets 40 - 1 = 39 frames and the second 101 - 40 = 61, together
        // 100.
        const uint64_t first = std::max<uint64_t>(phases[i].first_frame, 1);
        const uint64_t next =
            i + 1 < phases.size() ? phases[i + 1].first_frame : report_.frames_run + 1;
        // Two phases named at the same frame leave the earlier one with 0 frames. The test also
        // keeps the unsigned subtraction from wrapping when both start at frame 0.
        phases[i].frames = next > first ? next - first : 0;
        phases[i].seconds = static_cast<double>(phases[i].frames) * report_.frame_time;
    }
}

void Runner::run() {
    const SessionOptions session_options =
        scenario_session_options(scenario_, options_.module_path, options_.delivery);

    report_.scenario_file = scenario_.file;
    report_.scenario_name = scenario_.name;
    report_.module_path = session_options.module_path;
    report_.delivery = session_options.delivery;
    report_.frame_time = session_options.frame_time;

    // Done before the session is made, so that a misspelt gauge name ends the run before the
    // module is initialised.
    check_gauge_names(scenario_, module_gauge_names(session_options.module_path));
    session_ = std::make_unique<Session>(session_options);

    traced_ = scenario_.trace;
    traced_.insert(traced_.end(), options_.extra_trace.begin(), options_.extra_trace.end());
    for (const Reference& ref : traced_) {
        report_.trace.columns.push_back(ref.text);
    }

    // Initial values are written before the story takes its first snapshot, so they count as the
    // start state and not as a change. An error here is not tied to a step and ends the run.
    for (const Assignment& a : scenario_.initial) {
        write_reference(a.reference, a.value, *session_);
    }
    story_.start(take_snapshot(*session_));
    visit_in_run_order(scenario_, *this, FrameVisits::every);

    // From here to the call of end(), the session is read as the last frame left it: faults still
    // set, gauges still placed, the aircraft's final state. close_phases() needs frames_run, so it
    // follows that assignment.
    check_faults_left("was still set when the run ended");
    report_.frames_run = session_->frame();
    report_.gauges_placed = session_->gauges_ever_placed();
    report_.gauges_at_end = session_->placed_gauges();
    report_.speed = session_->aircraft().speed();
    report_.distance = session_->aircraft().distance();
    report_.airborne = session_->aircraft().airborne();
    report_.attitude = session_->aircraft().attitude();
    close_phases();

    session_->end();

    // Taken after the session has ended, so the totals also cover what happens while it ends.
    const SessionTotals totals = session_totals(*session_);
    report_.events_by_module = totals.events_by_module;
    report_.events_by_scenario = totals.events_by_others;
    report_.scripts_run = totals.scripts_run;
    report_.host_errors = totals.host_errors;
    report_.exchanges = totals.exchanges;
    report_.reads = totals.reads;
    report_.writes = totals.writes;
    report_.module_allocations = totals.module_allocations;
    report_.story = story_.parts(session_->services().events(), report_.frame_time);
}

}  // namespace

SessionOptions scenario_session_options(const Scenario& scenario,
                                        const std::optional<std::filesystem::path>& module_path,
                                        std::optional<EventDelivery> delivery) {
    SessionOptions options;
    if (module_path) {
        options.module_path = *module_path;
    }
    // The caller's choice wins over the scenario's, and immediate delivery is used when neither
    // names one.
    options.delivery = delivery.value_or(scenario.delivery.value_or(EventDelivery::immediate));
    // Seconds per frame: a rate of 20 gives 0.05.
    options.frame_time = 1.0 / scenario.frame_rate;
    // Only the settings the scenario gives are overwritten; the others keep the defaults of
    // SessionOptions.
    if (scenario.server.version)
        options.server.version = *scenario.server.version;
    if (scenario.server.mark)
        options.server.mark = *scenario.server.mark;
    if (scenario.server.sim_id)
        options.server.sim_id = *scenario.server.sim_id;
    options.server_present = scenario.server.present.value_or(true);
    return options;
}

std::vector<std::string> module_gauge_names(const std::filesystem::path& module_path) {
    // The library object lives just for this statement, apart from any session that uses the same
    // module.
    return ModuleLibrary(module_path).gauge_names();
}

RunReport run_scenario(const Scenario& scenario, const RunOptions& options) {
    RunReport report;
    // The report is filled through a reference, so an exception from the run leaves the caller
    // with no partial report.
    Runner(scenario, options, report).run();
    if (!options.keep_trace && scenario.trace.empty() && options.extra_trace.empty()) {
        report.trace = {};
    }
    return report;
}

}  // namespace deckhost
