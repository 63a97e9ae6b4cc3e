// The order in which a run takes a scenario, written once for the runner and
// for the checks made before it (what is on the panel when):
//
//   frame 0, the start: the frame's actions in file order, then the
//       scenario's "gauges" placed in the order given, then the frame's
//       expectations in file order;
//   every later frame: its actions in file order, then the panel update (the
//       placed gauges run, the aircraft moves), then its expectations.
#pragma once

#include <cstdint>

#include "deckhost/scenario/scenario.h"

namespace deckhost {

class RunOrderVisitor {
  public:
    virtual ~RunOrderVisitor() = default;
    virtual void begin_frame(uint64_t /*frame*/) {}
    virtual void action(const Step& /*step*/) {}
    virtual void place_start_gauges(const std::vector<std::string>& /*gauges*/) {}
    virtual void update_panel(uint64_t /*frame*/) {}
    virtual void expectation(const Step& /*step*/) {}
    virtual void end_frame(uint64_t /*frame*/) {}
};

enum class FrameVisits {
    every,       // frames 0 to scenario.frames
    with_steps,  // frame 0 and the frames that have steps
};

void visit_in_run_order(const Scenario& scenario, RunOrderVisitor& visitor, FrameVisits frames);

}  // namespace deckhost
