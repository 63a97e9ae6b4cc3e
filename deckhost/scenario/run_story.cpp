// The run's accounts, frame by frame, cut into the parts of the story.
#include "deckhost/scenario/run_story.h"

#include <algorithm>
#include <cmath>

#include "deckhost/scenario/reference.h"
#include "deckhost/scenario/scenario_runner.h"
#include "deckhost/session/session.h"

namespace deckhost {

namespace {

// tank:KIND:n for every tank, by kind.
const std::vector<std::vector<Reference>>& every_tank() {
    static const std::vector<std::vector<Reference>> tanks = [] {
        std::vector<std::vector<Reference>> out;
        for (const TankKind& kind : tank_kinds()) {
            std::vector<Reference> refs;
            for (size_t tank = 1; tank <= kind.offsets.size(); ++tank) {
                refs.push_back(
                    parse_reference("tank:" + std::string(kind.name) + ":" + std::to_string(tank)));
            }
            out.push_back(std::move(refs));
        }
        return out;
    }();
    return tanks;
}

}  // namespace

AircraftSnapshot take_snapshot(const Session& session) {
    static const Reference freeze = parse_reference("A:IS ATTITUDE FREEZE ON,bool");
    AircraftSnapshot snapshot;
    for (const std::vector<Reference>& kind : every_tank()) {
        std::vector<double> levels;
        for (const Reference& tank : kind) {
            levels.push_back(read_reference(tank, session));
        }
        snapshot.tanks.push_back(std::move(levels));
    }
    snapshot.attitude = session.aircraft().attitude();
    snapshot.frozen = read_reference(freeze, session) != 0.0;
    snapshot.speed = session.aircraft().speed();
    snapshot.distance = session.aircraft().distance();
    return snapshot;
}

StoryRecorder::Frame& StoryRecorder::frame(uint64_t number) {
    if (frames_.size() <= number) {
        frames_.resize(number + 1);
    }
    return frames_[number];
}

void StoryRecorder::end_frame(uint64_t number, const AircraftSnapshot& after, double acceleration,
                              const OffsetCounts& traffic,
                              std::vector<std::string> failed_exchanges) {
    Frame& entry = frame(number);
    entry.after = after;
    entry.acceleration = acceleration;
    entry.traffic = traffic;
    entry.failed_exchanges = std::move(failed_exchanges);
}

void StoryRecorder::step_taken(uint64_t number, const std::string& note,
                               const std::string& action) {
    Frame& entry = frame(number);
    if (!note.empty()) {
        entry.notes.push_back(note);
    }
    if (!action.empty()) {
        entry.actions.push_back(action);
    }
}

void StoryRecorder::expectation_checked(uint64_t number) {
    ++frame(number).expectations;
}

void StoryRecorder::failed(uint64_t number, const std::string& text) {
    frame(number).failures.push_back(text);
}

StoryPart StoryRecorder::part(uint64_t first, uint64_t last, const std::vector<EventRecord>& events,
                              double frame_time) const {
    StoryPart part;
    part.first_frame = first;
    part.last_frame = last;
    const uint64_t first_update = std::max<uint64_t>(first, 1);
    part.frames = last >= first_update ? last - first_update + 1 : 0;
    part.seconds = static_cast<double>(part.frames) * frame_time;
    part.before = first == 0 || first > frames_.size() ? initial_ : frames_[first - 1].after;
    part.after = part.before;
    for (uint64_t number = first; number <= last && number < frames_.size(); ++number) {
        const Frame& entry = frames_[number];
        part.after = entry.after;
        if (std::fabs(entry.acceleration) > std::fabs(part.peak_acceleration)) {
            part.peak_acceleration = entry.acceleration;
        }
        part.traffic.exchanges += entry.traffic.exchanges;
        part.traffic.reads += entry.traffic.reads;
        part.traffic.writes += entry.traffic.writes;
        part.expectations += entry.expectations;
        part.failures += entry.failures.size();
        part.failure_texts.insert(part.failure_texts.end(), entry.failures.begin(),
                                  entry.failures.end());
        for (const std::string& exchange : entry.failed_exchanges) {
            part.failed_exchanges.push_back({number, exchange});
        }
        for (const std::string& note : entry.notes) {
            part.notes.push_back({number, note});
        }
        for (const std::string& action : entry.actions) {
            part.actions.push_back({number, action});
        }
    }
    for (const EventRecord& event : events) {
        if (event.frame >= first && event.frame <= last) {
            (event.sender == EventSender::module ? part.module_events : part.scenario_events)
                .push_back(event);
        }
    }
    return part;
}

std::vector<StoryPart> StoryRecorder::parts(const std::vector<PhaseRecord>& phases,
                                            const std::vector<EventRecord>& events,
                                            double frame_time) const {
    const uint64_t end = frames_.empty() ? 0 : frames_.size() - 1;
    std::vector<StoryPart> story;
    if (phases.empty() || phases.front().first_frame > 0) {
        const uint64_t last = phases.empty() ? end : phases.front().first_frame - 1;
        StoryPart start = part(0, last, events, frame_time);
        start.name = phases.empty() ? "The run" : "Start";
        start.is_phase = false;
        story.push_back(std::move(start));
    }
    for (size_t i = 0; i < phases.size(); ++i) {
        const uint64_t last = i + 1 < phases.size() ? phases[i + 1].first_frame - 1 : end;
        StoryPart phase = part(phases[i].first_frame, last, events, frame_time);
        phase.name = phases[i].name;
        phase.note = phases[i].note;
        story.push_back(std::move(phase));
    }
    return story;
}

}  // namespace deckhost
