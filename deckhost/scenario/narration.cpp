// The narrated report: one block per part of the run (run_story.h). The
// start tells the whole state of the aircraft; a phase tells what changed in
// it, so that a quiet phase takes two lines and the reader's eye goes to
// what moved.
#include "deckhost/scenario/narration.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "deckhost/drive/event_names.h"
#include "deckhost/drive/reference.h"
#include "deckhost/text/text.h"
#include "gauges/gauge_connection.h"      // OffsetLink's value while open
#include "offset_client/offset_client.h"  // the result codes OffsetLink holds

namespace deckhost {

namespace {

// Metres in a nautical mile over metres in a foot over seconds in an hour, about 1.688: a speed of
// 253.2 ft/s is 150 kt.
constexpr double FEET_PER_SECOND_PER_KNOT = 1852.0 / 0.3048 / 3600.0;
// Compared with string sizes, so it counts bytes: a "²" or "×" in UTF-8 takes two of them.
constexpr size_t LINE_WIDTH = 100;
const char* const INDENT = "  ";
// Thirteen spaces: the two of INDENT and the eleven that print_line pads a short label to. The
// three have to change together, or wrapped items no longer line up.
const char* const CONTINUATION = "             ";  // under the text of a labelled line

// A number with at most `places` decimals, trailing zeros dropped: 100, 99.6, -3.8.
std::string decimal(double value, int places) {
    char text[48];
    std::snprintf(text, sizeof text, "%.*f", places, value);
    std::string out = text;
    // Zeros are dropped only behind a decimal point; without this test 100 at no decimals would
    // shrink to "1".
    if (out.find('.') != std::string::npos) {
        out.erase(out.find_last_not_of('0') + 1);
        if (out.back() == '.') {
            out.pop_back();
        }
    }
    // A small negative value rounds to minus zero: -0.001 at two places prints "-0.00", is cut to
    // "-0" and comes out as "0".
    return out == "-0" ? "0" : out;
}

std::string plural(uint64_t count, const std::string& one, const std::string& many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// A labelled line, its items wrapped under the first one when too long.
void print_line(std::ostream& out, const std::string& label, const std::vector<std::string>& items,
                const std::string& separator = ", ") {
    // The label and its padding fill eleven columns, and a label of eleven or more still gets one
    // space: "tanks" is followed by six spaces, "exchanges" by two.
    std::string line =
        INDENT + label + std::string(std::max<size_t>(label.size() + 1, 11) - label.size(), ' ');
    const size_t start = line.size();
    for (size_t i = 0; i < items.size(); ++i) {
        // The separator belongs to the item before it, so the width test includes it and a wrapped
        // line ends with it. Callers whose items already carry their separators pass an empty one.
        const std::string item = items[i] + (i + 1 < items.size() ? separator : "");
        // The first item stays beside its label however long it is, so no label stands alone. An
        // item is never split: one wider than the line runs past the width.
        if (line.size() > start && line.size() + item.size() > LINE_WIDTH) {
            // Cuts the space that the last separator left at the end of the line.
            out << line.substr(0, line.find_last_not_of(' ') + 1) << "\n";
            line = CONTINUATION;
        }
        line += item;
    }
    out << line << "\n";
}

// "EXT 100 %", "EXT 50/40 %": one level for a pair that agrees.
std::string levels(const std::vector<double>& tanks) {
    std::vector<std::string> each;
    for (double level : tanks) {
        each.push_back(decimal(level, 1));
    }
    // Levels are compared as printed, so 49.98 and 50.02 both read "50" and are told as one. Needs
    // at least one level, since front() is read in either case that finds them equal.
    bool same = true;
    for (const std::string& level : each) {
        same = same && level == each.front();
    }
    return same ? each.front() : join(each, "/");
}

// Takes texts already formatted, so a change too small for the chosen decimals shows as a single
// value without an arrow.
std::string from_to(const std::string& before, const std::string& after) {
    return before == after ? before : before + " -> " + after;
}

// Compares the exact values, not the rounded texts: a drain too small to print still brings up the
// tanks line, with its figures unchanged.
bool tanks_changed(const StoryPart& part) {
    return part.before.tanks != part.after.tanks;
}

std::vector<std::string> tank_items(const StoryPart& part) {
    std::vector<std::string> items;
    // Stops at the shorter of the known kinds and the snapshot's tanks. before.tanks is read at
    // the same index, so it must be at least as long as after.tanks.
    for (size_t kind = 0; kind < tank_kinds().size() && kind < part.after.tanks.size(); ++kind) {
        items.push_back(std::string(tank_kinds()[kind].name) + " " +
                        from_to(levels(part.before.tanks[kind]), levels(part.after.tanks[kind])) +
                        " %");
    }
    return items;
}

std::string freeze(bool frozen) {
    return frozen ? "on" : "off";
}

// OffsetLink's value as the aircraft's developer would say it.
std::string offset_link_meaning(double link) {
    struct Meaning {
        uint32_t code;
        const char* text;
    };
    static const Meaning meanings[] = {
        {OFFSET_LINK_OPEN, "open"},
        {OFFSET_ERR_NO_SERVER, "no offset server"},
        {OFFSET_ERR_BAD_ARGS, "refused by the offset client"},
        {OFFSET_ERR_VERSION, "server too old or wrong mark"},
        {OFFSET_ERR_WRONG_SIM, "another simulator"},
        {OFFSET_ERR_NOT_OPEN, "closed by a leaving gauge"},
        {OFFSET_ERR_EXCHANGE, "the handshake's exchange failed"},
    };
    for (const Meaning& meaning : meanings) {
        // An exact comparison holds here, since a double represents every 32-bit code without
        // rounding.
        if (link == meaning.code) {
            return meaning.text;
        }
    }
    // A value outside the table is shown as a number rather than dropped, so the report still
    // tells what the link held.
    return "result " + decimal(link, 6);
}

// "open (1)": OffsetLink's meaning and value.
std::string offset_link_text(double link) {
    return offset_link_meaning(link) + " (" + decimal(link, 6) + ")";
}

// The part's OffsetLink, each item with its separator: the state it started
// in for a part that tells the whole state, then every change by frame.
std::vector<std::string> link_items(const StoryPart& part) {
    std::vector<std::string> items;
    // offset_link is empty until there is a value to tell. A phase leaves out its starting state
    // and lists its changes alone.
    if (!part.is_phase && part.before.offset_link) {
        items.push_back(offset_link_text(*part.before.offset_link));
    }
    for (const LinkChange& change : part.link_changes) {
        // The separator goes on the previous item once another follows, so the last one ends
        // without it. print_line is then called with an empty separator.
        if (!items.empty()) {
            items.back() += "; ";
        }
        items.push_back("frame " + std::to_string(change.frame) + ": " +
                        offset_link_text(change.value));
    }
    return items;
}

std::string knots(double feet_per_second) {
    return decimal(feet_per_second / FEET_PER_SECOND_PER_KNOT, 0) + " kt";
}

// The module's events, each item with its separator: frame by frame when
// they come in a few frames, else each event once with its count and frames.
std::vector<std::string> event_items(const std::vector<EventRecord>& events) {
    // The value is part of the label, so one event sent with two different values is tallied as
    // two entries further down.
    auto label = [](const EventRecord& event) {
        return event_label(event.id) + "=" + std::to_string(event.value);
    };
    std::vector<uint64_t> frames;
    for (const EventRecord& event : events) {
        // Looks at the last frame noted and no further, so the records must come in frame order;
        // otherwise a frame that returns is counted twice.
        if (frames.empty() || frames.back() != event.frame) {
            frames.push_back(event.frame);
        }
    }
    std::vector<std::string> items;
    // Up to three distinct frames are told in full, however many events they hold: "frame 1: A=1,
    // B=0; frame 4: A=0". From the fourth frame on, the events are tallied.
    if (frames.size() <= 3) {
        for (size_t i = 0; i < events.size(); ++i) {
            const bool first = i == 0 || events[i - 1].frame != events[i].frame;
            const bool last = i + 1 == events.size();
            // last is tested first, so events[i + 1] is not read past the end.
            const bool frame_ends = last || events[i + 1].frame != events[i].frame;
            items.push_back((first ? "frame " + std::to_string(events[i].frame) + ": " : "") +
                            label(events[i]) +
                            (last         ? ""
                             : frame_ends ? "; "
                                          : ", "));
        }
        return items;
    }
    struct Tally {
        std::string label;
        uint64_t count;
        uint64_t first;
        uint64_t last;
    };
    // Kept in the order in which each label first appears, which is also the order printed.
    std::vector<Tally> tallies;
    for (const EventRecord& event : events) {
        const std::string name = label(event);
        auto found = std::find_if(tallies.begin(), tallies.end(),
                                  [&](const Tally& tally) { return tally.label == name; });
        if (found == tallies.end()) {
            tallies.push_back({name, 1, event.frame, event.frame});
        } else {
            ++found->count;
            found->last = event.frame;
        }
    }
    for (size_t i = 0; i < tallies.size(); ++i) {
        const Tally& tally = tallies[i];
        // Five records of A=1 between frames 10 and 42 become "A=1 ×5 (frames 10 to 42)". The span
        // gives the first and last frame; it does not say that the event came in each one between.
        items.push_back((tally.count == 1
                             ? tally.label + " (frame " + std::to_string(tally.first) + ")"
                             : tally.label + " ×" + std::to_string(tally.count) + " (frames " +
                                   std::to_string(tally.first) + " to " +
                                   std::to_string(tally.last) + ")") +
                        (i + 1 < tallies.size() ? "; " : ""));
    }
    return items;
}

// Texts by frame: "frame 1: a, b; frame 4: c", each item with its separator.
std::vector<std::string> frame_items(const std::vector<FrameText>& texts) {
    std::vector<std::string> items;
    for (size_t i = 0; i < texts.size(); ++i) {
        // Grouped as in event_items' short form: the frame number stands before its first text,
        // commas join texts of one frame and a semicolon ends it. Texts of one frame must be
        // neighbours, or its number is repeated.
        const bool first = i == 0 || texts[i - 1].frame != texts[i].frame;
        const bool last = i + 1 == texts.size();
        const bool frame_ends = last || texts[i + 1].frame != texts[i].frame;
        items.push_back((first ? "frame " + std::to_string(texts[i].frame) + ": " : "") +
                        printable(texts[i].text) +
                        (last         ? ""
                         : frame_ends ? "; "
                                      : ", "));
    }
    return items;
}

std::string heading(const StoryPart& part) {
    // A part in which no frame ran has no span or duration, so its one frame number is enough.
    if (part.frames == 0) {
        return "frame " + std::to_string(part.first_frame);
    }
    char time[32];
    // Four significant digits, so 12.3456 seconds reads "12.35 s".
    std::snprintf(time, sizeof time, "%.4g s", part.seconds);
    return "frames " + std::to_string(part.first_frame) + " to " + std::to_string(part.last_frame) +
           ", " + time;
}

// name_width must be no less than the size of the printable name: the padding is an unsigned
// difference and would wrap to a huge count. print_narration measures the names through the same
// printable() call.
void print_part(const StoryPart& part, size_t name_width, std::ostream& out) {
    const std::string name = printable(part.name);
    out << name << std::string(name_width - name.size(), ' ') << "  " << heading(part) << "\n";
    if (!part.note.empty()) {
        out << INDENT << printable(part.note) << "\n";
    }
    // What the scenario did and said in the part.
    if (!part.notes.empty()) {
        print_line(out, "notes", frame_items(part.notes), "");
    }
    if (!part.actions.empty()) {
        print_line(out, "steps", frame_items(part.actions), "");
    }
    if (!part.scenario_events.empty()) {
        print_line(out, "sent", event_items(part.scenario_events), "");
    }
    // The start tells the whole state; a phase what changed in it.
    const bool whole = !part.is_phase;
    if (whole || tanks_changed(part)) {
        print_line(out, "tanks", tank_items(part));
    }
    const AircraftSnapshot& before = part.before;
    const AircraftSnapshot& after = part.after;
    // The attitude is compared as printed, so jitter below two decimals, such as 5.001 to 5.004,
    // does not bring up the line. A change of freeze does so on its own.
    if (whole || decimal(before.attitude, 2) != decimal(after.attitude, 2) ||
        before.frozen != after.frozen) {
        print_line(out, "attitude",
                   {from_to(decimal(before.attitude, 2), decimal(after.attitude, 2)) + " degrees",
                    "freeze " + from_to(freeze(before.frozen), freeze(after.frozen))});
    }
    // Peak acceleration counts too, so a part that ends at the speed it began with is still told
    // if the aircraft was accelerated in between.
    if (whole || part.peak_acceleration != 0.0 || before.speed != after.speed) {
        std::vector<std::string> motion;
        if (part.peak_acceleration != 0.0) {
            motion.push_back("up to " + decimal(part.peak_acceleration, 2) + " ft/s²");
        }
        motion.push_back("speed " + from_to(decimal(before.speed, 1), decimal(after.speed, 1)) +
                         " ft/s (" + knots(after.speed) + ")");
        // One decimal below 100 ft, whole feet from there. Each end is formatted by its own size,
        // so a run from 99.5 to 250.4 reads "99.5 -> 250".
        auto feet = [](double distance) {
            return decimal(distance, std::fabs(distance) < 100.0 ? 1 : 0);
        };
        // The state at the part's start decides: one that begins in the air has no deck run to
        // tell, while one that leaves the deck gives its distance first and then says so.
        if (before.airborne) {
            motion.push_back("airborne");
        } else {
            motion.push_back(from_to(feet(before.distance), feet(after.distance)) +
                             " ft along the deck" + (after.airborne ? ", then airborne" : ""));
        }
        print_line(out, "aircraft", motion);
    }
    // The connection's state once a gauge has tried it, and each change.
    if ((whole && before.offset_link) || !part.link_changes.empty()) {
        print_line(out, "link", link_items(part), "");
    }
    if (!part.module_events.empty()) {
        print_line(out, "events", event_items(part.module_events), "");
    }
    const OffsetCounts& traffic = part.traffic;
    // Printed for quiet parts as well, where "none" tells the reader that there was no traffic.
    print_line(out, "exchanges",
               {traffic.exchanges == 0
                    ? std::string("none")
                    : std::to_string(traffic.exchanges) + " (" +
                          plural(traffic.reads, "read record", "read records") + ", " +
                          plural(traffic.writes, "write record", "write records") + ")"});
    // Records are counted only for the exchanges carried out; those that
    // were not are named, with the server's answer.
    if (part.failed_exchange_count > 0) {
        // The count is an item of its own with its separator, so the line can wrap between it and
        // the first failure named.
        std::vector<std::string> items = {std::to_string(part.failed_exchange_count) +
                                          " not carried out: "};
        const std::vector<std::string> each = frame_items(part.failed_exchanges);
        items.insert(items.end(), each.begin(), each.end());
        // The list may hold fewer entries than the count: with 12 failed and 8 listed, the line
        // ends "; and 4 more". The difference is unsigned, so the count must not be below the
        // list's size.
        const uint64_t untold = part.failed_exchange_count - part.failed_exchanges.size();
        if (untold > 0) {
            items.push_back("; and " + std::to_string(untold) + " more");
        }
        print_line(out, "failed", items, "");
    }
    // Failures bring up the line even when no expectation was checked, as for a run that broke: "0
    // expectations, 1 FAILED".
    if (part.expectations > 0 || part.failures > 0) {
        const std::string checked = plural(part.expectations, "expectation", "expectations");
        print_line(
            out, "checks",
            {part.failures == 0 ? checked + " held"
                                : checked + ", " + std::to_string(part.failures) + " FAILED"});
        for (const std::string& failure : part.failure_texts) {
            out << CONTINUATION << "FAILED " << printable(failure) << "\n";
        }
    }
}

}  // namespace

void print_narration(const RunReport& report, std::ostream& out) {
    out << printable(report.scenario_name.empty() ? report.scenario_file : report.scenario_name)
        << "\n";
    char line[160];
    // frame_time must not be zero, as the rate is its inverse. 600 frames of 1/60 s give "600
    // frames, 10 s at 60 frames/s".
    std::snprintf(line, sizeof line, "%llu frames, %.4g s at %.4g frames/s",
                  static_cast<unsigned long long>(report.frames_run),
                  static_cast<double>(report.frames_run) * report.frame_time,
                  1.0 / report.frame_time);
    out << line << "\n";
    size_t name_width = 0;
    // A first pass over all parts, so that the headings line up in one column. The printable names
    // are measured, since escapes can make a name longer.
    for (const StoryPart& part : report.story) {
        name_width = std::max(name_width, printable(part.name).size());
    }
    for (const StoryPart& part : report.story) {
        out << "\n";
        print_part(part, name_width, out);
    }
    out << "\n";
}

}  // namespace deckhost
