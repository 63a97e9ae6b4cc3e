// The meeting place of a live session's threads: see live_channel.h.
#include "deckhost/live/live_channel.h"

namespace deckhost {

std::optional<uint64_t> LiveChannel::queue_action(ActionRequest action) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (ended_) {
        return std::nullopt;
    }
    actions_.push_back(std::move(action));
    queued_.notify_all();
    return ++actions_taken_;
}

bool LiveChannel::queue_control(const Control& control) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (ended_) {
        return false;
    }
    controls_.push_back(control);
    queued_.notify_all();
    return true;
}

std::optional<std::string> LiveChannel::ask(std::function<std::string()> request,
                                            std::chrono::milliseconds patience) {
    auto answer = std::make_shared<std::promise<std::string>>();
    std::future<std::string> future = answer->get_future();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (ended_) {
            return std::nullopt;
        }
        requests_.push_back([answer, request = std::move(request)] {
            try {
                answer->set_value(request());
            } catch (...) {
                answer->set_exception(std::current_exception());
            }
        });
        queued_.notify_all();
    }
    if (future.wait_for(patience) != std::future_status::ready) {
        return std::nullopt;
    }
    try {
        return future.get();
    } catch (const std::exception&) {  // dropped at the end, or failed
        return std::nullopt;
    }
}

std::optional<std::string> LiveChannel::recording(std::chrono::milliseconds patience) {
    std::function<std::string()> source;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (final_recording_) {
            return final_recording_;
        }
        source = recording_source_;
    }
    if (!source) {
        return std::nullopt;
    }
    return ask(source, patience);
}

void LiveChannel::serve_recording(std::function<std::string()> source) {
    std::lock_guard<std::mutex> lock(mutex_);
    recording_source_ = std::move(source);
}

Publication LiveChannel::latest() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return latest_;
}

Publication LiveChannel::wait_newer(uint64_t serial, std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(mutex_);
    published_.wait_for(lock, timeout, [&] { return latest_.serial > serial || ended_; });
    return latest_;
}

std::vector<LogEntry> LiveChannel::log_since(uint64_t index, uint64_t* total) const {
    std::lock_guard<std::mutex> lock(mutex_);
    *total = log_.size();
    if (index >= log_.size()) {
        return {};
    }
    return {log_.begin() + static_cast<std::ptrdiff_t>(index), log_.end()};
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

std::optional<std::string> LiveChannel::final_recording() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return final_recording_;
}

LiveChannel::Queued LiveChannel::take() {
    std::lock_guard<std::mutex> lock(mutex_);
    Queued queued;
    queued.actions.swap(actions_);
    queued.controls.swap(controls_);
    queued.requests.swap(requests_);
    return queued;
}

void LiveChannel::wait_until(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock<std::mutex> lock(mutex_);
    queued_.wait_until(lock, deadline, [&] {
        return !actions_.empty() || !controls_.empty() || !requests_.empty();
    });
}

void LiveChannel::publish(std::string state) {
    auto text = std::make_shared<const std::string>(std::move(state));
    std::lock_guard<std::mutex> lock(mutex_);
    latest_.serial += 1;
    latest_.state = std::move(text);
    published_.notify_all();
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
    while (chart_.size() > chart_rows_) {
        chart_.pop_front();
    }
}

void LiveChannel::end(std::string recording) {
    std::vector<std::function<void()>> unanswered;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ended_ = true;
        final_recording_ = std::move(recording);
        recording_source_ = nullptr;
        actions_.clear();
        controls_.clear();
        unanswered.swap(requests_);
        published_.notify_all();
        queued_.notify_all();
    }
    // Requests still queued are dropped: their askers see no answer.
}

}  // namespace deckhost
