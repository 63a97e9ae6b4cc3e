// The frame thread of a live session: see live_session.h.
#include "deckhost/live/live_session.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <random>

#include "deckhost/drive/apply_action.h"
#include "deckhost/drive/reference.h"
#include "deckhost/live/page_state.h"
#include "deckhost/text/text.h"

namespace deckhost {

namespace {

using Clock = std::chrono::steady_clock;

// A frame's state is published at most this often while frames run faster;
// a paused session publishes every frame it runs.
constexpr auto kPublishEvery = std::chrono::milliseconds(33);
// While paused, the frame thread looks for Ctrl-C this often.
constexpr auto kPausedPoll = std::chrono::milliseconds(50);
// Behind by more than this (a slow machine, a long request), the clock is
// set afresh rather than run the missed frames in a burst.
constexpr auto kMostBehind = std::chrono::milliseconds(500);

}  // namespace

LiveSession::LiveSession(const LiveOptions& options, LiveChannel& channel)
    : channel_(channel),
      frames_(options.keep_frame_record),
      recorder_(options.setup),
      paused_(options.paused),
      frame_limit_(std::min(options.frame_limit, MAX_FRAMES)),
      end_after_(options.end_after) {
    std::random_device random;
    char id[24];
    std::snprintf(id, sizeof id, "%08x%08x", random(), random());
    session_id_ = id;
    session_ = std::make_unique<Session>(options.session);
    for (const Assignment& a : options.initial) {
        write_reference(a.reference, a.value, *session_);
    }
    for (const std::string& gauge : options.gauges) {
        session_->place(gauge);
    }
    frames_.capture(*session_);
    channel_.open_recording(recorder_.setup());
    publish();
}

LiveSession::~LiveSession() = default;

// Logs the refusal and keeps it for the summary; the published state shows only how many there
// are. The caller passes the frame, since between frames the action is charged to the next one,
// and must itself skip the action.
void LiveSession::refuse(const ActionRequest& action, uint64_t frame, const std::string& why) {
    refused_.push_back("frame " + std::to_string(frame) + ": " + printable(action.json.dump()) +
                       ": " + why);
    std::cerr << "deckhost: " << refused_.back() << "\n";
}

bool LiveSession::at_frame_limit() const {
    return session_->frame() >= frame_limit_;
}

// Can be called again on every pass at the limit: the message is set and printed only the first
// time, while the pause is put back if a resume had lifted it.
void LiveSession::stop_at_limit() {
    if (!paused_) {
        paused_ = true;
        published_last_ = false;  // the pause is shown at once
    }
    if (stopped_.empty()) {
        stopped_ = "frame " + std::to_string(frame_limit_) +
                   " reached, the most a recording may hold: the session is paused there; "
                   "end it to save the recording";
        std::cerr << "deckhost: " << stopped_ << "\n";
    }
}

// Moves what clients queued into the session's own state, between frames. Actions only wait in
// pending_ here, and while paused they stay there until a step or a resume runs a frame. Controls
// take effect in queue order, so a pause followed by a resume leaves the session running.
void LiveSession::take_queued(bool* step) {
    LiveChannel::Queued queued = channel_.take();
    for (ActionRequest& action : queued.actions) {
        if (at_frame_limit()) {
            refuse(action, session_->frame() + 1, stopped_);
            continue;
        }
        pending_.push_back(std::move(action));
    }
    for (const Control& control : queued.controls) {
        switch (control.kind) {
            case ControlKind::pause:
                paused_ = true;
                break;
            case ControlKind::resume:
                paused_ = false;
                break;
            case ControlKind::step:
                paused_ = true;
                *step = true;
                break;
            case ControlKind::speed:
                speed_ = control.speed;
                break;
            case ControlKind::end:
                end_asked_ = true;
                break;
        }
    }
    // Checked after the controls, so that a resume or step from the same batch cannot carry the
    // session past the limit.
    if (at_frame_limit()) {
        stop_at_limit();
        *step = false;
    }
    if (!queued.controls.empty() || !queued.actions.empty()) {
        publish();  // the new state of the clock, at once
    }
}

// Runs one frame: pending actions are applied between start_frame and finish_frame, then the
// finished frame is captured, and its events and chart row go to the channel. Publishing is left
// to the caller.
void LiveSession::run_frame() {
    session_->start_frame();
    bool phase_started = false;
    for (ActionRequest& action : pending_) {
        const auto* phase = action.step.as<StartPhase>();
        // One phase a frame, as in a scenario: a second would be empty, and
        // its recording refused.
        if (phase != nullptr && phase_started) {
            refuse(action, session_->frame(),
                   "frame " + std::to_string(session_->frame()) + " already starts the phase " +
                       quote(phase_) + "; run a frame before the next phase");
            continue;
        }
        const std::string label = recorder_.next_label();
        try {
            // Applied before it is recorded: an action that throws is refused and never reaches
            // the recording.
            apply_action(action.step.action, label, *session_);
        } catch (const std::exception& error) {
            refuse(action, session_->frame(), error.what());
            continue;
        }
        channel_.record(recorder_.record(session_->frame(), action.json));
        // Noted only once the phase has been applied, so a phase start that failed does not block
        // another in the same frame.
        if (phase != nullptr) {
            phase_ = phase->name;
            phase_started = true;
        }
    }
    pending_.clear();
    session_->finish_frame();
    frames_.capture(*session_);

    const std::vector<EventRecord>& events = session_->services().events();
    std::vector<LogEntry> entries;
    // events_logged_ carries over between frames, so only new events are sent: with 5 logged and 8
    // present, indexes 5 to 7 go out.
    for (; events_logged_ < events.size(); ++events_logged_) {
        const EventRecord& event = events[events_logged_];
        entries.push_back(
            {event.frame, event.id, event.value, event.sender == EventSender::module});
    }
    channel_.add_log(entries);

    channel_.add_chart_row(chart_row(*session_));
    published_last_ = false;
}

std::string LiveSession::state_text() {
    nlohmann::json state = page_state(*session_, frames_);
    state["session"] = session_->ended() ? "ended" : paused_ ? "paused" : "running";
    state["speed"] = speed_name(speed_);
    state["phase"] = phase_;
    state["actions"] = recorder_.size();
    state["refused"] = refused_.size();
    // Every action is taken or refused in the order it was queued: the
    // actions numbered up to this one by POST /api/action are settled.
    state["settled"] = recorder_.size() + refused_.size();
    state["stopped"] = stopped_;
    state["session_id"] = session_id_;
    state["publication"] = publications_ + 1;
    return state.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Hands over the state together with the frame, step count and expectations that would end a
// recording at this point, so the two describe the same moment.
void LiveSession::publish() {
    RecordingEnd end;
    end.frame = session_->frame();
    end.steps = recorder_.size();
    end.expectations = std::make_shared<const std::vector<Json>>(end_expectations(*session_));
    channel_.publish(state_text(), std::move(end));
    ++publications_;
    published_last_ = true;
}

std::string LiveSession::recording_text() {
    return recorder_.scenario(session_->frame(), end_expectations(*session_)).dump(2) + "\n";
}

LiveSummary LiveSession::run(const std::atomic<bool>& stop) {
    // Requests for the recording are answered between frames, from here.
    const auto frame_time = std::chrono::duration<double>(session_->aircraft().frame_time());
    Clock::time_point next = Clock::now();
    Clock::time_point last_publish = Clock::now();
    while (!stop.load() && !end_asked_) {
        bool step = false;
        take_queued(&step);
        if (end_asked_) {
            break;
        }
        const Clock::time_point now = Clock::now();
        if (at_frame_limit()) {
            stop_at_limit();
        }
        if (paused_ && !step) {
            if (!published_last_) {
                publish();
            }
            channel_.wait_until(now + kPausedPoll);
            next = Clock::now();
            continue;
        }
        if (!step && speed_ != 0 && now < next) {
            if (!published_last_ && now - last_publish >= kPublishEvery / 2) {
                publish();
                last_publish = now;
            }
            channel_.wait_until(next);
            continue;
        }
        run_frame();
        if (end_after_ != 0 && session_->frame() >= end_after_) {
            end_asked_ = true;
        }
        if (speed_ != 0) {
            const auto period = std::chrono::duration_cast<Clock::duration>(
                frame_time / static_cast<double>(speed_));
            next += period;
            if (Clock::now() - next > kMostBehind) {
                next = Clock::now();
            }
        }
        const Clock::time_point after = Clock::now();
        if (step || after - last_publish >= kPublishEvery) {
            publish();
            last_publish = after;
        }
    }

    // The end takes what was queued before it: the actions in one last
    // frame, unless the frame limit is reached.
    LiveChannel::Queued last = channel_.close();
    for (ActionRequest& action : last.actions) {
        if (at_frame_limit()) {
            refuse(action, session_->frame() + 1, stopped_.empty() ? "the frame limit" : stopped_);
            continue;
        }
        pending_.push_back(std::move(action));
    }
    if (!pending_.empty()) {
        if (at_frame_limit()) {
            for (const ActionRequest& action : pending_) {
                refuse(action, session_->frame() + 1, "the frame limit is reached");
            }
            pending_.clear();
        } else {
            run_frame();
        }
    }

    // The end: the recording and the summary are taken before the session
    // ends, while the world is as the last frame left it.
    LiveSummary summary;
    recording_ = recording_text();
    summary.frames = session_->frame();
    summary.frame_time = session_->aircraft().frame_time();
    summary.gauges_placed = session_->gauges_ever_placed();
    summary.actions = recorder_.size();
    summary.refused_actions = refused_;
    session_->end();
    summary.totals = session_totals(*session_);
    publish();
    channel_.end(recording_);
    return summary;
}

}  // namespace deckhost
