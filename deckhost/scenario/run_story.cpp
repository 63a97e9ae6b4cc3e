// The run's accounts, frame by frame, cut into the parts of the story.
#include "deckhost/scenario/run_story.h"

#include <algorithm>
#include <cmath>

#include "deckhost/drive/reference.h"
#include "deckhost/scenario/scenario_runner.h"
#include "deckhost/session/session.h"

namespace deckhost {

namespace {

// tank:KIND:n for every tank, by kind.
const std::vector<std::vector<Reference>>& every_tank() {
    // Built on the first call and kept, so that a snapshot does not parse the tank references
    // again.
    static const std::vector<std::vector<Reference>> tanks = [] {
        std::vector<std::vector<Reference>> out;
        for (const TankKind& kind : tank_kinds()) {
            std::vector<Reference> refs;
            // Tank numbers in a reference start at 1, hence the loop up to and including the
            // number of offsets.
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
    snapshot.airborne = session.aircraft().airborne();
    // Without this cockpit variable offset_link stays unset, and end_frame then records no link
    // change.
    if (session.cockpit().has("OffsetLink")) {
        snapshot.offset_link = session.cockpit().local("OffsetLink");
    }
    return snapshot;
}

// Must come before the first end_frame, which writes to the last part and so needs one to exist.
// The part opened here is no phase; it covers the run until a phase begins.
void StoryRecorder::start(const AircraftSnapshot& initial) {
    parts_.clear();
    StoryPart run;
    run.name = "The run";
    run.is_phase = false;
    run.before = initial;
    run.after = initial;
    parts_.push_back(std::move(run));
    open_ = OpenFrame();
    last_frame_ = 0;
    any_frame_ = false;
}

// A phase has to be started before end_frame is called for its first frame, or that frame's notes,
// actions and counts go to the part before it.
void StoryRecorder::start_phase(uint64_t frame, const std::string& name, const std::string& note) {
    StoryPart phase;
    phase.name = name;
    phase.note = note;
    phase.first_frame = frame;
    if (frame == 0 && !parts_.empty() && !parts_.back().is_phase) {
        // A phase from frame 0 holds the start: there is no part before it.
        phase.before = parts_.back().before;
        parts_.pop_back();
    } else if (!parts_.empty()) {
        // The opening part is called "The run" as long as it is the only one; once a phase
        // follows, it is just the start.
        if (!parts_.back().is_phase) {
            parts_.back().name = "Start";
        }
        phase.before = parts_.back().after;
    }
    // Until a frame ends, the phase shows no change. This also gives end_frame the earlier link
    // value to compare its first frame with.
    phase.after = phase.before;
    parts_.push_back(std::move(phase));
}

void StoryRecorder::end_frame(uint64_t number, const AircraftSnapshot& after, double acceleration,
                              const OffsetCounts& traffic,
                              const std::vector<std::string>& failed_exchanges) {
    StoryPart& part = parts_.back();
    // This has to run before part.after is overwritten below, since that still holds the link
    // value of the previous frame.
    if (after.offset_link && after.offset_link != part.after.offset_link) {
        part.link_changes.push_back({number, *after.offset_link});
    }
    part.after = after;
    // Compared by size but stored with its sign: after a peak of 60, a value of -90 replaces it as
    // -90. Of equal sizes the earlier stays.
    if (std::fabs(acceleration) > std::fabs(part.peak_acceleration)) {
        part.peak_acceleration = acceleration;
    }
    part.traffic.exchanges += traffic.exchanges;
    part.traffic.reads += traffic.reads;
    part.traffic.writes += traffic.writes;
    for (const std::string& exchange : failed_exchanges) {
        // Only the list is capped; the count below goes on for every failed exchange.
        if (part.failed_exchanges.size() < FAILED_EXCHANGES_TOLD) {
            part.failed_exchanges.push_back({number, exchange});
        }
        ++part.failed_exchange_count;
    }
    for (std::string& note : open_.notes) {
        part.notes.push_back({number, std::move(note)});
    }
    for (std::string& action : open_.actions) {
        part.actions.push_back({number, std::move(action)});
    }
    part.expectations += open_.expectations;
    part.failures += open_.failures.size();
    part.failure_texts.insert(part.failure_texts.end(),
                              std::make_move_iterator(open_.failures.begin()),
                              std::make_move_iterator(open_.failures.end()));
    // The texts were moved out above, so a fresh OpenFrame is needed before the next frame's steps
    // are collected.
    open_ = OpenFrame();
    last_frame_ = number;
    any_frame_ = true;
}

StoryPart& StoryRecorder::part_of(uint64_t frame) {
    // Searching from the back finds the latest part that had begun by then: with parts starting at
    // frames 0, 120 and 300, frame 150 belongs to the second.
    for (auto part = parts_.rbegin(); part != parts_.rend(); ++part) {
        if (part->first_frame <= frame) {
            return *part;
        }
    }
    return parts_.front();
}

void StoryRecorder::step_taken(const std::string& note, const std::string& action) {
    if (!note.empty()) {
        open_.notes.push_back(note);
    }
    if (!action.empty()) {
        open_.actions.push_back(action);
    }
}

void StoryRecorder::expectation_checked() {
    ++open_.expectations;
}

// A failure in the open frame waits in open_ until end_frame adds it to the part; a later one goes
// straight to the part that holds its frame.
void StoryRecorder::failed(uint64_t frame, const std::string& text) {
    if (is_open(frame)) {
        open_.failures.push_back(text);
        return;
    }
    // A fault found to have hit nothing after its frame has ended.
    StoryPart& part = part_of(frame);
    ++part.failures;
    part.failure_texts.push_back(text);
}

std::vector<StoryPart> StoryRecorder::parts(const std::vector<EventRecord>& events,
                                            double frame_time) const {
    // The ranges and events are filled in on a copy, so the recorder itself stays as it was.
    std::vector<StoryPart> story = parts_;
    const uint64_t end = any_frame_ ? last_frame_ : 0;
    for (size_t i = 0; i < story.size(); ++i) {
        StoryPart& part = story[i];
        // A part ends on the frame before the next one starts, and the last part on the last frame
        // that ended.
        part.last_frame = i + 1 < story.size() ? story[i + 1].first_frame - 1 : end;
        // Frame 0 has no panel update, so it adds no flight time. At 0.05 s a frame, a part over
        // frames 0 to 119 counts 119 frames and 5.95 s, one over 120 to 299 counts 180 and 9 s. A
        // part of frame 0 alone counts none; the check keeps the unsigned subtraction from
        // wrapping.
        const uint64_t first_update = std::max<uint64_t>(part.first_frame, 1);
        part.frames = part.last_frame >= first_update ? part.last_frame - first_update + 1 : 0;
        part.seconds = static_cast<double>(part.frames) * frame_time;
        for (const EventRecord& event : events) {
            if (event.frame >= part.first_frame && event.frame <= part.last_frame) {
                (event.sender == EventSender::module ? part.module_events : part.scenario_events)
                    .push_back(event);
            }
        }
    }
    return story;
}

}  // namespace deckhost
