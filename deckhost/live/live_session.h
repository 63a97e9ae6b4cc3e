// A live session: the module run in real time on the calling thread, the
// frame thread, which alone calls the module. Between frames it takes the
// actions, controls and requests queued on the channel; after each frame it
// publishes the frame's state, the new events and a strip-chart row. The
// HTTP side (live_server.h) sees only the channel.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "deckhost/drive/frame_record.h"
#include "deckhost/drive/session_totals.h"
#include "deckhost/drive/step.h"
#include "deckhost/drive/step_verbs.h"
#include "deckhost/live/live_channel.h"
#include "deckhost/live/recorder.h"
#include "deckhost/session/session.h"

namespace deckhost {

struct LiveOptions {
    SessionOptions session;
    // Placed at frame 0, after the initial values are set.
    std::vector<std::string> gauges = {"SurGonflage", "VideVite", "AccelerationControl",
                                       "ReglageCarburant"};
    std::vector<Assignment> initial;
    // The scenario keys that set the session up, for the recording.
    Json setup = Json::object();
    bool paused = false;
    // Keep every frame's lines of the frame record, to be written at the end.
    bool keep_frame_record = false;
    // The session pauses here, the most frames a scenario may run.
    uint64_t frame_limit = MAX_FRAMES;
    // The session ends by itself once it has run this many frames, as "end"
    // ends it (0: only "end" or Ctrl-C end it).
    uint64_t end_after = 0;
};

// What the session did, for the summary printed at its end.
struct LiveSummary {
    uint64_t frames = 0;
    double frame_time = 0.0;
    std::vector<std::string> gauges_placed;
    uint64_t actions = 0;
    std::vector<std::string> refused_actions;
    SessionTotals totals;
    bool passed() const { return totals.host_errors.empty() && totals.module_allocations == 0; }
};

class LiveSession {
  public:
    // Loads the module, sets the initial values and places the gauges: frame
    // 0. Throws std::runtime_error (the module) or std::invalid_argument (a
    // gauge the module lacks).
    LiveSession(const LiveOptions& options, LiveChannel& channel);
    ~LiveSession();

    // Runs frames until "end" is asked for or `stop` is set (Ctrl-C), then
    // ends the session, publishes its last state and ends the channel.
    LiveSummary run(const std::atomic<bool>& stop);

    // After run(): the recording as a scenario, and the frame record.
    const std::string& recording() const { return recording_; }
    const FrameRecorder& frame_record() const { return frames_; }

  private:
    void take_queued(bool* step);
    // Refuses an action that was queued: counted, and told on standard error.
    void refuse(const ActionRequest& action, uint64_t frame, const std::string& why);
    bool at_frame_limit() const;
    // Pauses the session at the scenario frame limit and says why, once.
    void stop_at_limit();
    void run_frame();
    void publish();
    std::string state_text();
    std::string recording_text();

    LiveChannel& channel_;
    std::unique_ptr<Session> session_;
    FrameRecorder frames_;
    Recorder recorder_;
    std::vector<ActionRequest> pending_;  // for the next frame run
    std::vector<std::string> refused_;    // actions that could not be taken
    std::string phase_;
    std::string stopped_;  // why the session stopped before its end, if it did
    bool paused_;
    uint64_t frame_limit_;
    uint64_t end_after_;
    unsigned speed_ = 1;  // 0: as fast as it goes
    bool end_asked_ = false;
    bool published_last_ = false;
    uint64_t publications_ = 0;
    std::string session_id_;  // tells this session's states from another's
    size_t events_logged_ = 0;
    std::string recording_;
};

}  // namespace deckhost
