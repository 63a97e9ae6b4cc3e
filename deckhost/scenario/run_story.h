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
#include <optional>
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
    double distance = 0.0;  // ft along the deck (at launch, once airborne)
    bool airborne = false;  // off the deck's end
    // The module's OffsetLink, the state of its offset-server connection;
    // none until a gauge has tried to open it.
    std::optional<double> offset_link;
};

AircraftSnapshot take_snapshot(const Session& session);

// The failed exchanges a part tells one by one; the rest are counted.
constexpr size_t FAILED_EXCHANGES_TOLD = 20;

// Something told at a frame: a step's note, an action, a failed exchange.
struct FrameText {
    uint64_t frame;
    std::string text;
};

// OffsetLink as a frame left it, where it differed from the frame before.
struct LinkChange {
    uint64_t frame;
    double value;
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
    // Every frame of the part that left OffsetLink changed, in order; a
    // gauge leaving and coming back within one frame leaves it as it was.
    std::vector<LinkChange> link_changes;
    OffsetCounts traffic;
    // The exchanges not carried out, as the trace writes them, with their
    // answer: all counted, the first FAILED_EXCHANGES_TOLD of them told.
    uint64_t failed_exchange_count = 0;
    std::vector<FrameText> failed_exchanges;
    uint64_t expectations = 0;
    uint64_t failures = 0;
    std::vector<std::string> failure_texts;  // the FAILED lines of the part
};

// Takes the run's accounts frame by frame as the runner goes, adding each
// frame to the part it belongs to: what it keeps grows with the parts, not
// with the frames, so that a long run needs no more memory than a short one.
class StoryRecorder {
  public:
    // The world after the initial values, before frame 0 runs.
    void start(const AircraftSnapshot& initial);
    // A phase starts at `frame`, before the frame's panel update.
    void start_phase(uint64_t frame, const std::string& name, const std::string& note);
    // At the end of every frame, in order from frame 0.
    // `failed_exchanges`: the frame's exchanges that were not carried out.
    void end_frame(uint64_t number, const AircraftSnapshot& after, double acceleration,
                   const OffsetCounts& traffic, const std::vector<std::string>& failed_exchanges);
    // A step of the frame being run, as it is taken: its note and, for an
    // action, what it did.
    void step_taken(const std::string& note, const std::string& action);
    void expectation_checked();
    // A failure of a step at `frame`: told in the part that holds the frame.
    void failed(uint64_t frame, const std::string& text);

    // The parts of the run, given the events logged during the run and the
    // frame time.
    std::vector<StoryPart> parts(const std::vector<EventRecord>& events, double frame_time) const;

  private:
    // What was told of the frame being run: it goes to its part when the
    // frame ends, as a phase may start at any of the frame's steps.
    struct OpenFrame {
        std::vector<std::string> notes;
        std::vector<std::string> actions;
        uint64_t expectations = 0;
        std::vector<std::string> failures;
    };

    bool is_open(uint64_t frame) const { return !any_frame_ || frame > last_frame_; }
    StoryPart& part_of(uint64_t frame);

    std::vector<StoryPart> parts_;  // the last one is being run
    OpenFrame open_;
    uint64_t last_frame_ = 0;  // the last frame ended
    bool any_frame_ = false;
};

}  // namespace deckhost
