// The state the page is sent each frame: see page_state.h.
#include "deckhost/live/page_state.h"

#include <cmath>

#include "deckhost/drive/event_names.h"
#include "deckhost/drive/exchange_text.h"
#include "deckhost/drive/reference.h"
#include "deckhost/drive/step_verbs.h"
#include "deckhost/session/session.h"
#include "deckhost/text/text.h"

namespace deckhost {

namespace {

// Feet to metres, seconds to hours, metres to nautical miles: about 0.5925, so a speed of 100 ft/s
// is shown as about 59.2 knots.
constexpr double KNOTS_PER_FOOT_PER_SECOND = 0.3048 * 3600.0 / 1852.0;
// The most of a frame's events its state carries: the last ones.
constexpr size_t kMostFrameEvents = 100;

// A value as JSON: a number, or null for one that JSON cannot hold.
nlohmann::json number(double value) {
    // Both arms are spelled as JSON values so that the conditional has one type; a default-built
    // one is null.
    return std::isfinite(value) ? nlohmann::json(value) : nlohmann::json();
}

}  // namespace

// page_tables() and page_state() both parse these same strings and use the parsed text, one as the
// value its names lead to and the other as the key of "simulator". A control added here therefore
// reaches both without further change.
const std::vector<std::string>& simulator_controls() {
    static const std::vector<std::string> names = {
        "A:LAUNCHBAR SWITCH,bool",
        "A:IS ATTITUDE FREEZE ON,bool",
        "A:SPOILERS LEFT POSITION,percent",
        "A:GEAR LEFT POSITION,percent",
        "A:ELECTRICAL MASTER BATTERY,bool",
        "A:GENERAL ENG GENERATOR SWITCH:1,bool",
        "A:PITOT HEAT,bool",
        "A:GENERAL ENG FUEL VALVE:1,bool",
        "A:GENERAL ENG MIXTURE LEVER POSITION:1,percent",
        "A:BRAKE PARKING INDICATOR,bool",
    };
    return names;
}

// The index is the caller's: page_state() gives the event's position in the whole session's log,
// not its place within the frame, so it keeps growing from frame to frame.
nlohmann::json event_entry(uint64_t index, uint64_t frame, EventSender sender, uint32_t id,
                           uint32_t value) {
    return {{"index", index}, {"frame", frame},          {"sender", event_sender_name(sender)},
            {"id", id},       {"name", event_label(id)}, {"value", value}};
}

// The names must stay in the order in which chart_row() pushes its values, since a row carries no
// names of its own: frame, time, one column per tank kind, then the three aircraft values. Change
// the two together.
const std::vector<std::string>& chart_columns() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> out = {"frame", "time"};
        for (const TankKind& kind : tank_kinds()) {
            out.emplace_back(kind.name);
        }
        out.insert(out.end(), {"attitude", "acceleration", "speed"});
        return out;
    }();
    return names;
}

std::vector<double> chart_row(const Session& session) {
    const Aircraft& aircraft = session.aircraft();
    const OffsetSpace& space = session.server().space();
    // Time is the frame count multiplied by the frame time, not a running sum, so rounding errors
    // do not build up over a long session.
    std::vector<double> row = {static_cast<double>(session.frame()),
                               static_cast<double>(session.frame()) * aircraft.frame_time()};
    for (const TankKind& kind : tank_kinds()) {
        // Only the first offset of a kind is charted, so a kind must have at least one; "tanks" in
        // page_state() carries the level at every offset.
        row.push_back(tank_level_percent(space.s32(kind.offsets.front())));
    }
    row.insert(row.end(), {aircraft.attitude(), aircraft.acceleration(), aircraft.speed()});
    return row;
}

nlohmann::json page_tables() {
    nlohmann::json tanks = nlohmann::json::array();
    for (const TankKind& kind : tank_kinds()) {
        tanks.push_back(kind.name);
    }
    nlohmann::json faults = nlohmann::json::array();
    for (const std::string& name : fault_kinds().names()) {
        // The result of find() is dereferenced unchecked: this relies on each name listed by
        // names() being one that find() knows.
        faults.push_back({{"name", name}, {"keys", fault_keys(*fault_kinds().find(name))}});
    }
    // The simulator's controls by the name the page asks for them, folded as
    // the host matches names (A:NAME[:index], no unit), each to its key in
    // a state's "simulator".
    nlohmann::json simulator = nlohmann::json::object();
    for (const std::string& name : simulator_controls()) {
        const Reference control = parse_reference(name);
        // An index above 0 is appended, so the generator switch's key ends in ":1", while a
        // control without an index gets no suffix.
        simulator["A:" + normalise_name(control.name, LetterCase::upper) +
                  (control.index > 0 ? ":" + std::to_string(control.index) : "")] = control.text;
    }
    return {{"tank_kinds", tanks},
            {"faults", faults},
            {"record_fields", record_field_names().names()},
            {"actions", action_verbs()},
            {"chart_columns", chart_columns()},
            {"simulator", simulator}};
}

// The record must already have captured the session's current frame, as LiveSession does before it
// publishes: the faults, errors, record lines and locals come from it, the rest from the session.
// LiveSession::state_text() then adds the keys that belong to the live clock and the recording.
nlohmann::json page_state(const Session& session, const FrameRecorder& record) {
    nlohmann::json state;
    const uint64_t frame = session.frame();
    state["frame"] = frame;
    state["time"] = static_cast<double>(frame) * session.aircraft().frame_time();
    state["frame_rate"] = 1.0 / session.aircraft().frame_time();

    state["gauges"] = session.placed_gauges();
    // LiveSession::run() publishes once more after ending the session; the module is not asked for
    // its gauges then, and the key is absent from that last state.
    if (!session.ended()) {
        state["module_gauges"] = session.module().gauge_names();
    }
    const OffsetServer& server = session.server();
    state["server"] = {{"present", server.window_open()},
                       {"version", hex(server.config().version, 8)},
                       {"mark", hex(server.config().mark, 4)},
                       {"sim_id", server.config().sim_id}};

    const OffsetCounts& traffic = server.frame();
    state["traffic"] = {
        {"exchanges", traffic.exchanges}, {"reads", traffic.reads}, {"writes", traffic.writes}};
    nlohmann::json exchanges = nlohmann::json::array();
    for (const LoggedExchange& exchange : server.frame_exchanges()) {
        exchanges.push_back(describe_exchange(exchange, server.logged_records()));
    }
    state["exchanges"] = exchanges;

    // Events are logged in frame order: the frame's are the last ones, of
    // which the state carries at most kMostFrameEvents (a script may send
    // thousands in one frame; the event log has them all).
    const std::vector<EventRecord>& events = session.services().events();
    // Walks back from the end of the log until an event of another frame, the start of the log or
    // the cap. With 1000 events logged, the last 250 of them in this frame, it stops at 900 and
    // the state carries 900 to 999. An empty log leaves it at 0, and testing that first keeps the
    // index below from wrapping.
    size_t first = events.size();
    while (first > 0 && events[first - 1].frame == frame &&
           events.size() - first < kMostFrameEvents) {
        --first;
    }
    nlohmann::json frame_events = nlohmann::json::array();
    for (size_t i = first; i < events.size(); ++i) {
        const EventRecord& event = events[i];
        frame_events.push_back(event_entry(i, event.frame, event.sender, event.id, event.value));
    }
    state["events"] = frame_events;

    // Created as arrays so that a frame with nothing to list gives an empty list and not null.
    nlohmann::json faults = nlohmann::json::array();
    nlohmann::json errors = nlohmann::json::array();
    nlohmann::json lines = nlohmann::json::array();
    for (const FrameRecorder::Line& line : record.last_frame()) {
        lines.push_back({line.reference, line.value});
        // Fault and error lines are copied into lists of their own and also stay in "record".
        if (line.reference == "fault") {
            faults.push_back(line.value);
        } else if (line.reference == "error") {
            errors.push_back(line.value);
        }
    }
    state["faults"] = faults;
    state["errors"] = errors;
    state["record"] = lines;

    nlohmann::json tanks = nlohmann::json::object();
    for (const TankKind& kind : tank_kinds()) {
        nlohmann::json levels = nlohmann::json::array();
        for (const uint32_t offset : kind.offsets) {
            levels.push_back(tank_level_percent(server.space().s32(offset)));
        }
        tanks[std::string(kind.name)] = levels;
    }
    state["tanks"] = tanks;

    const Aircraft& aircraft = session.aircraft();
    state["aircraft"] = {{"speed", number(aircraft.speed())},
                         {"speed_kt", number(aircraft.speed() * KNOTS_PER_FOOT_PER_SECOND)},
                         {"distance", number(aircraft.distance())},
                         {"acceleration", number(aircraft.acceleration())},
                         {"attitude", number(aircraft.attitude())},
                         {"attitude_frozen", aircraft.attitude_frozen()},
                         {"airborne", aircraft.airborne()}};

    nlohmann::json simulator = nlohmann::json::object();
    // Parsed on the first call only, since this function runs for every published state.
    static const std::vector<Reference> controls = [] {
        std::vector<Reference> parsed;
        for (const std::string& name : simulator_controls()) {
            parsed.push_back(parse_reference(name));
        }
        return parsed;
    }();
    for (const Reference& control : controls) {
        // A control that cannot be read becomes null and the rest of the state still goes out. A
        // value that is not finite is null too, so the page cannot tell the two cases apart.
        try {
            simulator[control.text] = number(read_reference(control, session));
        } catch (const std::exception&) {
            simulator[control.text] = nullptr;
        }
    }
    state["simulator"] = simulator;

    nlohmann::json locals = nlohmann::json::array();
    for (const auto& [name, local] : record.locals()) {
        locals.push_back(
            {{"name", name}, {"value", number(local.value)}, {"changed", local.changed}});
    }
    state["locals"] = locals;
    nlohmann::json chart = nlohmann::json::array();
    // chart_row() returns plain doubles, so each passes through number() here before it becomes
    // JSON.
    for (const double value : chart_row(session)) {
        chart.push_back(number(value));
    }
    state["chart"] = chart;
    state["allocations"] = session.module_allocations();
    return state;
}

}  // namespace deckhost
