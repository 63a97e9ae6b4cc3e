// The frame record: the session's state compared with the last frame's,
// and what changed written down. See frame_record.h.
#include "deckhost/drive/frame_record.h"

#include <algorithm>
#include <charconv>

#include "deckhost/drive/event_names.h"
#include "deckhost/session/session.h"
#include "deckhost/text/text.h"

namespace deckhost {

namespace {

// Turns each finished frame of a session into lines of frame, reference and value, which write_csv
// prints. The recorder keeps its own copy of the offset words, cockpit variables and aircraft
// values, and writes a line only where the session now differs from that copy. For events, errors
// and offset writes it remembers how far into the session's logs it has read. One recorder
// therefore has to follow one session, with capture called once after each frame. The space holds
// 0x10000 / 4 = 16384 words.
constexpr uint32_t OFFSET_SPACE_BYTES = 0x10000;
constexpr uint32_t WORD_BYTES = 4;

// The shortest text that reads back as the same double. std::to_chars
// writes it the same way on every platform, unlike printf's %g.
std::string exact(double value) {
    // The shortest form of a double fits well within 64 characters. to_chars adds no terminating
    // zero, so the string's end comes from result.ptr.
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

}  // namespace

void FrameRecorder::add(uint64_t frame, std::string reference, std::string value) {
    lines_.push_back({frame, std::move(reference), std::move(value)});
}

void FrameRecorder::capture(const Session& session) {
    const uint64_t frame = session.frame();
    if (!keep_all_) {
        lines_.clear();
    }
    // Marks where this frame's lines begin, for last_frame(). It must follow the clearing above,
    // after which it is 0.
    last_frame_begin_ = lines_.size();
    const OffsetCounts& traffic = session.server().frame();
    add(frame, "exchanges", std::to_string(traffic.exchanges));
    add(frame, "reads", std::to_string(traffic.reads));
    add(frame, "writes", std::to_string(traffic.writes));

    const PanelServices& services = session.services();
    const std::vector<EventRecord>& events = services.events();
    // Goes on from where the last capture stopped, so each event is written once. The faults below
    // need no such position, as the server and the services hand them out per frame.
    for (; events_seen_ < events.size(); ++events_seen_) {
        const EventRecord& event = events[events_seen_];
        add(frame, "event",
            std::string(event_sender_name(event.sender)) + " " + event_label(event.id) + "=" +
                std::to_string(event.value));
    }
    for (const FaultAct& act : session.server().frame_faults()) {
        add(frame, "fault", act.label + ": " + act.text);
    }
    for (const PanelServices::FailedScript& failed : services.scripts_failed_in_frame()) {
        add(frame, "fault", failed.label + ": script not run: " + failed.script);
    }
    const std::vector<HostError>& errors = services.errors();
    for (; errors_seen_ < errors.size(); ++errors_seen_) {
        add(frame, "error", errors[errors_seen_].what);
    }

    capture_offsets(session);

    for (const auto& [name, value] : session.cockpit().variables()) {
        const auto known = locals_.find(name);
        if (known == locals_.end() || !(known->second.value == value)) {
            add(frame, "L:" + name, exact(value));
            locals_[name] = {value, frame};
        }
    }

    const Aircraft& aircraft = session.aircraft();
    const std::pair<const char*, double> motion[] = {
        {"aircraft:speed", aircraft.speed()},
        {"aircraft:distance", aircraft.distance()},
        {"aircraft:acceleration", aircraft.acceleration()},
        {"aircraft:attitude", aircraft.attitude()},
    };
    for (const auto& [name, value] : motion) {
        const auto known = aircraft_.find(name);
        // A value not seen before is written even if it is zero, so the first capture has all
        // four. NaN is not equal to itself and would be written in every frame.
        if (known == aircraft_.end() || !(known->second == value)) {
            add(frame, name, exact(value));
            aircraft_[name] = value;
        }
    }
}

// The words written since the last frame, found from the space's log of
// writes; the whole space compared when the log no longer holds them all.
void FrameRecorder::capture_offsets(const Session& session) {
    const OffsetSpace& space = session.server().space();
    const uint64_t writes = space.writes_made();
    std::vector<uint32_t> words;  // the indexes of the words to compare
    const bool first = offset_words_.empty();
    if (first) {
        // The copy starts as zeros, so the first capture, which compares the whole space, writes
        // only the words that are not zero.
        offset_words_.resize(OFFSET_SPACE_BYTES / WORD_BYTES, 0);
    }
    bool whole = first;
    for (uint64_t n = offset_writes_seen_; n < writes && !whole; ++n) {
        const std::optional<OffsetSpace::Written> range = space.written(n);
        if (!range) {
            whole = true;
            break;
        }
        const uint32_t end = range->offset + range->size;
        // Covers each word the write touches, even in part: 4 bytes at offset 6 end at 10 and
        // touch words 1 and 2.
        for (uint32_t word = range->offset / WORD_BYTES; word * WORD_BYTES < end; ++word) {
            words.push_back(word);
        }
    }
    // Moves on even when the log had gaps, because the full comparison below covers those writes
    // as well.
    offset_writes_seen_ = writes;
    if (whole) {
        words.clear();
        for (uint32_t i = 0; i < offset_words_.size(); ++i) {
            words.push_back(i);
        }
    } else {
        // Sorting puts the lines in order of offset rather than of writing, and dropping
        // duplicates compares a word once however often it was written.
        std::sort(words.begin(), words.end());
        words.erase(std::unique(words.begin(), words.end()), words.end());
    }
    const uint64_t frame = session.frame();
    for (const uint32_t i : words) {
        // A write near the end of the space can give an index past the last word; it is skipped.
        if (i >= offset_words_.size()) {
            continue;
        }
        const uint32_t word = space.u32(i * WORD_BYTES);
        // A word rewritten with the value it already had gives no line.
        if (word != offset_words_[i]) {
            add(frame, "offset:" + hex(i * WORD_BYTES, 4) + ":u32", hex(word, 8));
            offset_words_[i] = word;
        }
    }
}

void FrameRecorder::write_csv(std::ostream& out) const {
    out << "frame,reference,value\n";
    for (const Line& line : lines_) {
        // References and values are enclosed in quotes because names, script texts and error
        // messages can contain commas.
        out << line.frame << "," << enclose(line.reference, '"') << "," << enclose(line.value, '"')
            << "\n";
    }
}

}  // namespace deckhost
