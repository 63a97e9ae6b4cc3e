// Walking a scenario in the order of a run (see run_order.h).
#include "deckhost/scenario/run_order.h"

namespace deckhost {

// The timeline must be sorted by frame: `step` only moves forward, and each frame takes the run of
// steps that carry its number.
void visit_in_run_order(const Scenario& scenario, RunOrderVisitor& visitor, FrameVisits frames) {
    auto step = scenario.timeline.begin();
    const auto end = scenario.timeline.end();
    uint64_t frame = 0;
    while (frame <= scenario.frames) {
        visitor.begin_frame(frame);
        // Kept so that the frame's steps can be walked twice, for actions before the panel update
        // and for expectations after it.
        const auto first_of_frame = step;
        for (; step != end && step->frame == frame; ++step) {
            if (!step->is_expectation()) {
                visitor.action(*step);
            }
        }
        if (frame == 0) {
            visitor.place_start_gauges(scenario.gauges);
        } else {
            visitor.update_panel(frame);
        }
        for (auto it = first_of_frame; it != step; ++it) {
            if (it->is_expectation()) {
                visitor.expectation(*it);
            }
        }
        visitor.end_frame(frame);
        if (frames == FrameVisits::with_steps) {
            if (step == end) {
                break;
            }
            // The loop's condition still applies: with steps at 5 and 9 and 7 frames, only 0 and 5
            // are visited.
            frame = step->frame;
        } else {
            ++frame;
        }
    }
}

}  // namespace deckhost
