// The frame record: the session's state compared with the last frame's,
// and what changed written down. See frame_record.h.
#include "deckhost/scenario/frame_record.h"

#include <charconv>
#include <cstdio>

#include "deckhost/scenario/event_names.h"
#include "deckhost/scenario/text.h"
#include "deckhost/session/session.h"

namespace deckhost {

namespace {

// Compared in words of four bytes, the space makes 0x10000 / 4 = 16384 of them.
constexpr uint32_t OFFSET_SPACE_BYTES = 0x10000;
constexpr uint32_t WORD_BYTES = 4;

// The shortest text that reads back as the same double. std::to_chars
// writes it the same way on every platform, unlike printf's %g.
std::string exact(double value) {
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

std::string hex(uint32_t value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*X", digits, static_cast<unsigned>(value));
    return text;
}

}  // namespace

// Lines stay in the order they are added, which is also the order write_csv prints them in.
void FrameRecorder::add(uint64_t frame, std::string reference, std::string value) {
    lines_.push_back({frame, std::move(reference), std::move(value)});
}

// Appends one frame's lines. The three counts are written even when zero; the rest only when
// something happened or changed since the previous call, which the members remember. Skipping a
// frame would lose its counts and faults, as those are read for the current frame only.
void FrameRecorder::capture(const Session& session) {
    const uint64_t frame = session.frame();
    const OffsetCounts& traffic = session.server().frame();
    add(frame, "exchanges", std::to_string(traffic.exchanges));
    add(frame, "reads", std::to_string(traffic.reads));
    add(frame, "writes", std::to_string(traffic.writes));

    const PanelServices& services = session.services();
    const std::vector<EventRecord>& events = services.events();
    // The list covers more than one frame, so the index carries on from the last call. It relies
    // on the list only growing; the errors below work the same way.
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

    // Only the first call has an effect: it sets the remembered words to zero, so the first frame
    // lists just the words that are not zero.
    offset_words_.resize(OFFSET_SPACE_BYTES / WORD_BYTES, 0);
    for (uint32_t i = 0; i < offset_words_.size(); ++i) {
        const uint32_t word = session.server().space().u32(i * WORD_BYTES);
        if (word != offset_words_[i]) {
            // If the word at index 0x10 becomes 5, the line reads offset:0x0040:u32 with the value
            // 0x00000005.
            add(frame, "offset:" + hex(i * WORD_BYTES, 4) + ":u32", hex(word, 8));
            offset_words_[i] = word;
        }
    }

    for (const auto& [name, value] : session.cockpit().variables()) {
        const auto known = locals_.find(name);
        // A variable gets a line when first seen, even at zero, unlike an offset word. One that
        // disappears from the cockpit leaves no line.
        if (known == locals_.end() || !(known->second == value)) {
            add(frame, "L:" + name, exact(value));
            locals_[name] = value;
        }
    }

    const Aircraft& aircraft = session.aircraft();
    const std::pair<const char*, double> motion[] = {
        {"aircraft:speed", aircraft.speed()},
        {"aircraft:distance", aircraft.distance()},
        {"aircraft:acceleration", aircraft.acceleration()},
        {"aircraft:attitude", aircraft.attitude()},
    };
    // The same rule as for the variables: all four values appear in the first frame, then each
    // only when it differs.
    for (const auto& [name, value] : motion) {
        const auto known = aircraft_.find(name);
        if (known == aircraft_.end() || !(known->second == value)) {
            add(frame, name, exact(value));
            aircraft_[name] = value;
        }
    }
}

void FrameRecorder::write_csv(std::ostream& out) const {
    out << "frame,reference,value\n";
    for (const Line& line : lines_) {
        // Fault and error texts can hold commas, so these two columns are enclosed in quotes; the
        // frame is a plain number.
        out << line.frame << "," << enclose(line.reference, '"') << "," << enclose(line.value, '"')
            << "\n";
    }
}

}  // namespace deckhost
