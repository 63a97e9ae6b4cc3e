// The meeting place of a live session's threads: see live_channel.h.
#include "deckhost/live/live_channel.h"

#include <algorithm>
#include <cstdint>

#include "deckhost/live/recorder.h"

namespace deckhost {

// Passes actions and controls to the frame thread and hands back what it publishes, with mutex_
// guarding the queues, state, log and chart, and recording_mutex_ the recording's parts. The two
// locks are never held together, so they need no order between them. A recording can be read once
// open_recording() and a first publish() have run; RecordingWriter then builds its text from those
// parts, and recording() keeps the result. After end() the final text replaces it.
std::optional<uint64_t> LiveChannel::queue_action(ActionRequest action) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (closed_) {
        return std::nullopt;
    }
    actions_.push_back(std::move(action));
    queued_.notify_all();
    return ++actions_queued_;
}

bool LiveChannel::queue_control(const Control& control) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (closed_) {
        return false;
    }
    // Queued before the channel closes, so "end" itself still reaches take().
    controls_.push_back(control);
    // What comes after "end" would never be taken: it is refused instead.
    closed_ = control.kind == ControlKind::end;
    queued_.notify_all();
    return true;
}

std::shared_ptr<const std::string> LiveChannel::recording() {
    std::optional<RecordingParts> parts = recording_parts();
    if (!parts || parts->final_text) {
        return parts ? parts->final_text : nullptr;
    }
    // Copied because parts is moved into the writer below, while these values are still needed as
    // the key of the kept text.
    const RecordingEnd end = parts->end;
    {
        std::lock_guard<std::mutex> lock(recording_mutex_);
        // Expectations are compared by pointer, not content. made_expectations_ holds on to the
        // old list, so its address cannot be reused by a new one and match by mistake.
        if (made_ && made_frame_ == end.frame && made_steps_ == end.steps &&
            made_expectations_ == end.expectations) {
            return made_;
        }
    }
    std::string whole;
    RecordingWriter writer(*this, std::move(*parts));
    // With SIZE_MAX a batch of steps is not cut short. The call that returns false has already
    // appended the tail, so nothing is left to add after the loop.
    while (writer.next(whole, SIZE_MAX)) {
    }
    auto text = std::make_shared<const std::string>(std::move(whole));
    // The session may have ended while the text was being made. Keeping this text then does no
    // harm, as recording_parts() gives the final one first.
    std::lock_guard<std::mutex> lock(recording_mutex_);
    made_ = text;
    made_frame_ = end.frame;
    made_steps_ = end.steps;
    made_expectations_ = end.expectations;
    return text;
}

bool RecordingWriter::next(std::string& out, size_t enough) {
    // Steps are taken from the channel this many at a time.
    constexpr size_t kStepBatch = 16;
    if (!started_) {
        started_ = true;
        out += recording_head(parts_.setup, parts_.end.frame);
        return true;
    }
    // The number of steps was fixed when the parts were taken, so steps recorded since stay out:
    // 40 steps come as 16, 16 and 8. That many must already be in the channel, since an empty
    // batch would not move step_ on.
    if (step_ < parts_.end.steps) {
        // A step may be long (a script, a note): no more are added once
        // `out` holds enough. Their texts are made once and kept.
        for (const auto& text :
             channel_.recording_step_texts(step_, std::min(kStepBatch, parts_.end.steps - step_))) {
            out += entry_prefix(entries_++ == 0);
            out += *text;
            // Counts only what was appended. If the batch is cut short, its other steps are asked
            // for again at the next call, their texts already made.
            ++step_;
            if (out.size() >= enough) {
                break;
            }
        }
        return true;
    }
    // The expectations are not null here as long as the parts came from recording_parts() without
    // a final text.
    if (expectation_ < parts_.end.expectations->size()) {
        const Json& expectation = (*parts_.end.expectations)[expectation_++];
        out += timeline_entry_text(step_in_frame(parts_.end.frame, expectation), entries_++ == 0);
        return true;
    }
    out += recording_tail(entries_ == 0);
    return false;
}

std::vector<std::shared_ptr<const std::string>> LiveChannel::recording_step_texts(
    size_t from, size_t most) const {
    std::vector<std::shared_ptr<const Json>> steps;
    std::vector<std::shared_ptr<const std::string>> texts;
    {
        std::lock_guard<std::mutex> lock(recording_mutex_);
        if (from >= steps_.size()) {
            return {};
        }
        const size_t count = std::min(most, steps_.size() - from);
        // Gives each step a slot for its text, null until it is made, so that both vectors share
        // their indices.
        step_texts_.resize(steps_.size());
        const auto first = static_cast<std::ptrdiff_t>(from);
        const auto last = static_cast<std::ptrdiff_t>(from + count);
        steps.assign(steps_.begin() + first, steps_.begin() + last);
        texts.assign(step_texts_.begin() + first, step_texts_.begin() + last);
    }
    // Made without the lock, so that the frame thread never waits on it;
    // only the HTTP thread makes them.
    bool made = false;
    for (size_t i = 0; i < texts.size(); ++i) {
        if (!texts[i]) {
            texts[i] = std::make_shared<const std::string>(indented_entry(*steps[i]));
            made = true;
        }
    }
    if (made) {
        std::lock_guard<std::mutex> lock(recording_mutex_);
        for (size_t i = 0; i < texts.size(); ++i) {
            // The slot is still there although the lock was released in between: neither steps_
            // nor step_texts_ ever shrinks.
            step_texts_[from + i] = texts[i];
        }
    }
    return texts;
}

Publication LiveChannel::latest() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return latest_;
}

std::vector<LogEntry> LiveChannel::log_since(uint64_t index, uint64_t* total, size_t most) const {
    std::lock_guard<std::mutex> lock(mutex_);
    *total = log_.size();
    // An index equal to the log's size is the usual case of a reader that has seen everything.
    if (index >= log_.size()) {
        return {};
    }
    // Subtracting avoids adding index and most, which could overflow when most is SIZE_MAX. With
    // 100 entries, index 90 and most 50, 10 are returned.
    const size_t count = std::min<uint64_t>(most, log_.size() - index);
    const auto first = log_.begin() + static_cast<std::ptrdiff_t>(index);
    return {first, first + static_cast<std::ptrdiff_t>(count)};
}

std::optional<LiveChannel::RecordingParts> LiveChannel::recording_parts() const {
    std::lock_guard<std::mutex> lock(recording_mutex_);
    RecordingParts parts;
    if (final_recording_) {
        parts.final_text = final_recording_;
        return parts;
    }
    // The expectations are set by publish(), so an opened recording stays empty until the first
    // publication.
    if (!setup_ || !recording_end_.expectations) {
        return std::nullopt;
    }
    parts.setup = *setup_;
    parts.end = recording_end_;
    return parts;
}

uint64_t LiveChannel::log_size() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return log_.size();
}

std::vector<ChartRow> LiveChannel::chart() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return {chart_.begin(), chart_.end()};
}

bool LiveChannel::ended() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return ended_;
}

LiveChannel::Queued LiveChannel::take() {
    std::lock_guard<std::mutex> lock(mutex_);
    Queued queued;
    queued.actions.swap(actions_);
    queued.controls.swap(controls_);
    return queued;
}

LiveChannel::Queued LiveChannel::close() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Closing and taking happen under one lock, so no action can be accepted after the last take
    // and then be lost.
    closed_ = true;
    Queued queued;
    queued.actions.swap(actions_);
    queued.controls.swap(controls_);
    return queued;
}

void LiveChannel::wait_until(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The condition is tested before waiting, so something queued earlier returns at once, and a
    // spurious wake-up goes back to waiting.
    queued_.wait_until(lock, deadline, [&] { return !actions_.empty() || !controls_.empty(); });
}

void LiveChannel::open_recording(Json setup) {
    std::lock_guard<std::mutex> lock(recording_mutex_);
    setup_ = std::move(setup);
}

void LiveChannel::record(std::shared_ptr<const Json> step) {
    std::lock_guard<std::mutex> lock(recording_mutex_);
    steps_.push_back(std::move(step));
}

void LiveChannel::publish(std::string state, RecordingEnd end) {
    {
        std::lock_guard<std::mutex> lock(recording_mutex_);
        // Set before the state, so a reader who sees the new serial finds a recording at least as
        // recent. The steps counted in end must have been passed to record() first.
        recording_end_ = std::move(end);
    }
    auto text = std::make_shared<const std::string>(std::move(state));
    std::lock_guard<std::mutex> lock(mutex_);
    latest_.serial += 1;
    latest_.state = std::move(text);
}

void LiveChannel::add_log(const std::vector<LogEntry>& entries) {
    if (entries.empty()) {
        return;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    log_.insert(log_.end(), entries.begin(), entries.end());
}

void LiveChannel::add_chart_row(const ChartRow& row) {
    std::lock_guard<std::mutex> lock(mutex_);
    chart_.push_back(row);
    // Drops the oldest rows: with 600 kept, the 601st pushes out the first.
    while (chart_.size() > chart_rows_) {
        chart_.pop_front();
    }
}

void LiveChannel::end(std::string recording) {
    {
        std::lock_guard<std::mutex> lock(recording_mutex_);
        // Stored before ended_ is set, so whoever sees ended() return true gets the final text.
        final_recording_ = std::make_shared<const std::string>(std::move(recording));
        made_ = nullptr;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    ended_ = true;
    closed_ = true;
    // The session took its last with close(): nothing is left but what a
    // caller that never closed the queue left.
    actions_.clear();
    controls_.clear();
    queued_.notify_all();
}

}  // namespace deckhost
