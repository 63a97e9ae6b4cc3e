// The state the live page is sent each frame, as JSON: the frame record's
// lines of the frame and everything the cockpit shows (tanks, attitude,
// motion, the cockpit's and the simulator's variables, the gauges, the
// offset server's traffic). A live session publishes it once a frame;
// docs/live.md describes its fields.
#pragma once

#include <nlohmann/json.hpp>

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

}  // namespace deckhost
