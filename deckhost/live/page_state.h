// The state the live page is sent each frame, as JSON: the frame record's
// lines of the frame and everything the cockpit shows (tanks, attitude,
// motion, the cockpit's and the simulator's variables, the gauges, the
// offset server's traffic). A live session publishes it once a frame;
// docs/live.md describes its fields.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "deckhost/drive/frame_record.h"
#include "deckhost/session/panel_services.h"

namespace deckhost {

class Session;

// The state at the end of the frame the recorder has just captured.
nlohmann::json page_state(const Session& session, const FrameRecorder& record);

// An event as the state and the event log give it: its place in the
// session's log of events (`index`), frame, sender, id, name and value.
nlohmann::json event_entry(uint64_t index, uint64_t frame, EventSender sender, uint32_t id,
                           uint32_t value);

// The simulator variables a cockpit page shows and sets, as references.
const std::vector<std::string>& simulator_controls();

// The strip chart's columns, by name: "frame", "time", the first tank of
// each kind in percent ("MAIN", ...), "attitude", "acceleration", "speed".
const std::vector<std::string>& chart_columns();

// The strip chart's row of the frame just run, in chart_columns()'s order.
std::vector<double> chart_row(const Session& session);

// The tables the page reads once, as the session reads requests: the tank
// kinds, the fault kinds with the keys that go with each, the record fields
// a fault names, the verbs of actions and the chart's columns.
nlohmann::json page_tables();

}  // namespace deckhost
