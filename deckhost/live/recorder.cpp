// The recording of a live session: see recorder.h.
#include "deckhost/live/recorder.h"

#include <cmath>

#include "deckhost/drive/event_names.h"
#include "deckhost/drive/reference.h"
#include "deckhost/live/action_request.h"
#include "deckhost/session/session.h"

namespace deckhost {

namespace {

// An expectation of the value the reference reads now, if it is a number
// JSON can hold.
void expect_value(std::vector<Json>& out, const std::string& text, const Session& session) {
    const Reference reference = parse_reference(text);
    const double value = read_reference(reference, session);
    // NaN and infinity add nothing to the list. A ReferenceError from the parsing above is left to
    // the caller, and end_expectations() catches it for cockpit variables.
    if (std::isfinite(value)) {
        out.push_back({{"expect", text}, {"equals", value}});
    }
}

}  // namespace

std::shared_ptr<const Json> Recorder::record(uint64_t frame, const Json& action) {
    // Ask next_label() before this call, since afterwards it names the following step. With three
    // steps held, the label is /timeline/3 and this step takes index 3. The steps are held by
    // shared pointer, so a pointer returned earlier still points to its step when the vector
    // grows.
    steps_.push_back(std::make_shared<const Json>(step_in_frame(frame, action)));
    return steps_.back();
}

Json Recorder::scenario(uint64_t last_frame, const std::vector<Json>& expectations) const {
    return recording_scenario(setup_, steps_, last_frame, expectations);
}

Json recording_scenario(const Json& setup, const std::vector<std::shared_ptr<const Json>>& steps,
                        uint64_t last_frame, const std::vector<Json>& expectations) {
    Json scenario = Json::object();
    for (const char* key : {"name", "description", "event_delivery", "frame_rate"}) {
        if (setup.contains(key)) {
            scenario[key] = setup[key];
        }
    }
    scenario["frames"] = last_frame;
    for (const char* key : {"offset_server", "gauges", "initial"}) {
        if (setup.contains(key)) {
            scenario[key] = setup[key];
        }
    }
    Json timeline = Json::array();
    // Steps keep their positions, so step i is /timeline/i as it was labelled live. With five
    // steps and two expectations, the expectations take places 5 and 6.
    for (const auto& step : steps) {
        timeline.push_back(*step);
    }
    for (const Json& expectation : expectations) {
        timeline.push_back(step_in_frame(last_frame, expectation));
    }
    scenario["timeline"] = timeline;
    return scenario;
}

std::string recording_head(const Json& setup, uint64_t last_frame) {
    // The scenario with an empty timeline, its last key, ends "[]\n}": the
    // entries go between its brackets.
    const std::string whole = recording_scenario(setup, {}, last_frame, {}).dump(2);
    return whole.substr(0, whole.size() - 3);
}

std::string indented_entry(const Json& step) {
    // An entry of the timeline sits two levels in: every line of its own
    // text indented by four more spaces. JSON text holds no newline but
    // those of its layout.
    const std::string text = step.dump(2);
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    size_t at = 0;
    for (size_t eol = text.find('\n'); eol != std::string::npos; eol = text.find('\n', at)) {
        out.append(text, at, eol + 1 - at);
        out += "    ";
        at = eol + 1;
    }
    out.append(text, at, std::string::npos);
    return out;
}

const char* entry_prefix(bool first) {
    return first ? "\n    " : ",\n    ";
}

std::string timeline_entry_text(const Json& step, bool first) {
    return entry_prefix(first) + indented_entry(step);
}

std::string recording_tail(bool empty_timeline) {
    return empty_timeline ? "]\n}\n" : "\n  ]\n}\n";
}

std::vector<Json> end_expectations(const Session& session) {
    std::vector<Json> out;
    for (const TankKind& kind : tank_kinds()) {
        const std::string tank = "tank:" + std::string(kind.name);
        if (kind.offsets.size() == 1) {
            expect_value(out, tank, session);
            continue;
        }
        // Tanks are numbered from 1 in the reference, so a kind with two offsets gives the tank's
        // name followed by :1 and :2.
        for (size_t n = 1; n <= kind.offsets.size(); ++n) {
            expect_value(out, tank + ":" + std::to_string(n), session);
        }
    }
    for (const char* quantity : {"aircraft:attitude", "aircraft:speed", "aircraft:distance"}) {
        expect_value(out, quantity, session);
    }
    for (const auto& [name, value] : session.cockpit().variables()) {
        // A name the L: form cannot spell (a comma, a space at either end)
        // is left out rather than checked as another variable.
        try {
            const std::string text = "L:" + name;
            if (parse_reference(text).name == name) {
                expect_value(out, text, session);
            }
        } catch (const ReferenceError&) {
        }
    }
    Json sent = Json::array();
    const std::vector<EventRecord>& events = session.services().events();
    // The walk goes backwards and stops at the first event of an earlier frame. Inserting each one
    // at the front puts them back in the order they were sent.
    for (auto it = events.rbegin(); it != events.rend() && it->frame == session.frame(); ++it) {
        if (it->sender == EventSender::module) {
            sent.insert(sent.begin(), Json{{"event", event_label(it->id)}, {"value", it->value}});
        }
    }
    // This is added even when the list is empty, so a frame in which the module sent nothing is
    // recorded as such.
    out.push_back({{"sent_only", sent}, {"from", "module"}});
    return out;
}

}  // namespace deckhost
