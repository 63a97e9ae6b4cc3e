// Scenario files: a sortie of the cockpit as JSON, read and checked in full
// before anything runs. The format is described in docs/scenarios.md.
//
// A scenario that is not valid JSON, has a key the format does not know, a
// reference or name that does not resolve, or a value of the wrong type is
// refused with a ScenarioError naming the file, the place (a JSON pointer)
// and what is wrong.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "deckhost/offset/offset_server.h"
#include "deckhost/scenario/reference.h"
#include "deckhost/session/panel_services.h"

namespace deckhost {

class ScenarioError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

struct Assignment {
    Reference reference;
    double value;
};

// An event as a scenario names it: a number, "0x...", a cockpit event name
// (EVENT_DUMP_SWITCH) or a host event name (FREEZE_ATTITUDE_SET).
struct EventPattern {
    uint32_t id = 0;
    std::optional<uint32_t> value;  // any value when empty
    std::string label;              // as written
};

struct ServerSettings {
    std::optional<bool> present;
    std::optional<uint32_t> version;
    std::optional<uint16_t> mark;
    std::optional<uint16_t> sim_id;
};

enum class StepKind {
    // Actions, at the start of their frame.
    set,            // assignments (also the tank helper)
    send_event,     // event_id, event_value
    script,         // text
    place,          // text: the gauge
    remove,         // text: the gauge
    fault,          // fault fields
    offset_server,  // server
    // Expectations, at the end of their frame.
    expect_value,      // reference, expected, tolerance
    expect_sent,       // events, in this order, among those sent
    expect_sent_only,  // exactly these events, in this order
    expect_exchanges,  // exchanges, reads, writes
};

enum class FaultKind { window_gone, window_back, failed_exchanges, damaged_record, none };

struct Step {
    StepKind kind = StepKind::set;
    uint64_t frame = 0;
    std::string where;  // JSON pointer of the step
    std::string note;

    std::vector<Assignment> assignments;

    Reference reference;
    double expected = 0.0;
    double tolerance = 0.0;

    uint32_t event_id = 0;
    uint32_t event_value = 0;
    std::string event_label;
    std::vector<EventPattern> events;
    std::optional<EventSender> from;  // any sender when empty

    std::string text;

    FaultKind fault = FaultKind::none;
    int32_t answer = 0;
    std::optional<uint64_t> count;
    uint32_t record_index = 0;
    OffsetServer::RecordField field = OffsetServer::RecordField::Kind;
    uint32_t field_value = 0;

    ServerSettings server;

    std::optional<uint64_t> exchanges;
    std::optional<uint64_t> reads;
    std::optional<uint64_t> writes;

    bool is_expectation() const { return kind >= StepKind::expect_value; }
};

struct GaugeUse {
    std::string name;
    std::string where;
};

struct Scenario {
    std::string file;
    std::string name;
    std::string description;
    std::optional<EventDelivery> delivery;
    double frame_rate = 18.0;
    uint64_t frames = 0;
    ServerSettings server;
    std::vector<std::string> gauges;
    std::vector<Assignment> initial;
    std::vector<Step> timeline;  // in frame order
    std::vector<Reference> trace;
    std::vector<GaugeUse> gauge_uses;  // every gauge name the scenario mentions
};

// Reads and checks a scenario file.
Scenario load_scenario(const std::filesystem::path& file);
// The same from text; `file` names it in messages.
Scenario parse_scenario(const std::string& text, const std::string& file);

// Refuses a scenario that names a gauge the module does not have.
void check_gauge_names(const Scenario& scenario, const std::vector<std::string>& available);

// Resolves an event name or number as scenarios write it; empty if unknown.
std::optional<uint32_t> resolve_event(const std::string& text);
// A readable name of an event id: its cockpit or host name, or hex.
std::string event_label(uint32_t id);

}  // namespace deckhost
