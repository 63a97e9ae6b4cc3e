// The story of a run, part by part, as the narrated report tells it: the
// aircraft's fuel, attitude and motion at the start and at the end of each
// part of the sortie, and what the module did in it (the events it sent, its
// traffic with the offset server) and how the expectations fared.
//
// The parts are the scenario's phases. Frames before the first phase make a
// part of their own, "Start", which always holds frame 0 when the first
// phase begins later; a run without phases is one part.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "deckhost/offset/offset_server.h"
#include "deckhost/session/panel_services.h"

namespace deckhost {

class Session;
struct PhaseRecord;

// The aircraft at one moment.
struct AircraftSnapshot {
    // Percent of full, per tank kind in the order of tank_kinds(), per tank.
    std::vector<std::vector<double>> tanks;
    double attitude = 0.0;  // degrees
    bool frozen = false;    // the host's attitude freeze
    double speed = 0.0;     // ft/s
    double distance = 0.0;  // ft along the deck
};

AircraftSnapshot take_snapshot(const Session& session);

// Something told at a frame: a step's note, an action, a failed exchange.
struct FrameText {
    uint64_t frame;
    std::string text;
};

struct StoryPart {
    std::string name;
    std::string note;
    bool is_phase = true;  // false for the start before the first phase, or a run without any
    uint64_t first_frame = 0;
    uint64_t last_frame = 0;
    uint64_t frames = 0;   // panel updates, as PhaseRecord counts them
    double seconds = 0.0;  // their time
    AircraftSnapshot before;
    AircraftSnapshot after;
    double peak_acceleration = 0.0;  // the largest applied, by magnitude, in ft/s^2
    std::vector<EventRecord> module_events;
    std::vector<EventRecord> scenario_events;  // sent by its steps and scripts
    std::vector<FrameText> notes;              // of its steps (the phase's own aside)
    std::vector<FrameText> actions;            // the scenario's steps: sets, scripts, faults...
    OffsetCounts traffic;
    std::vector<FrameText> failed_exchanges;  // as the trace writes them, with their answer
    uint64_t expectations = 0;
    uint64_t failures = 0;
    std::vector<std::string> failure_texts;  // the FAILED lines of the part
};

// Takes the run's accounts frame by frame as the runner goes, then cuts them
// into parts.
class StoryRecorder {
  public:
    // The world after the initial values, before frame 0 runs.
    void start(const AircraftSnapshot& initial) { initial_ = initial; }
    // At the end of every frame, in order from frame 0.
    // `failed_exchanges`: the frame's exchanges that were not carried out.
    void end_frame(uint64_t number, const AircraftSnapshot& after, double acceleration,
                   const OffsetCounts& traffic, std::vector<std::string> failed_exchanges);
    // A step of the timeline, as it is taken: its note and, for an action,
    // what it did.
    void step_taken(uint64_t frame, const std::string& note, const std::string& action);
    void expectation_checked(uint64_t frame);
    void failed(uint64_t frame, const std::string& text);

    // The parts of the run: the phases (closed, with their frames), the
    // events logged during the run and the frame time.
    std::vector<StoryPart> parts(const std::vector<PhaseRecord>& phases,
                                 const std::vector<EventRecord>& events, double frame_time) const;

  private:
    struct Frame {
        AircraftSnapshot after;
        double acceleration = 0.0;
        OffsetCounts traffic;
        std::vector<std::string> failed_exchanges;
        std::vector<std::string> notes;
        std::vector<std::string> actions;
        uint64_t expectations = 0;
        std::vector<std::string> failures;
    };

    Frame& frame(uint64_t number);
    StoryPart part(uint64_t first, uint64_t last, const std::vector<EventRecord>& events,
                   double frame_time) const;

    AircraftSnapshot initial_;
    std::vector<Frame> frames_;
};

}  // namespace deckhost
