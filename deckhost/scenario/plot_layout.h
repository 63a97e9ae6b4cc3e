// How a trace is drawn: which traced references share a panel, on which side
// and under which label and unit. Related values go together so that a
// reader sees them against each other: the tanks with the dump switch, the
// attitude with its freeze, the acceleration with the speed.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace deckhost {

enum class AxisSide { left, right };

struct PlotCurve {
    size_t column = 0;  // index among the traced references
    std::string title;  // in the panel's key
    AxisSide side = AxisSide::left;
};

struct PlotAxis {
    std::string label;    // with its unit: "speed (ft/s)"; empty when the side is unused
    bool on_off = false;  // a switch: tics "off" and "on" at 0 and 1
};

struct PlotPanel {
    std::string title;
    PlotAxis left;
    PlotAxis right;
    std::vector<PlotCurve> curves;
};

// The panels for the traced references (as written in the scenario), in a
// fixed order: fuel, attitude, acceleration and speed, distance, then the
// others in the order first traced. Every reference gets a curve.
std::vector<PlotPanel> plot_panels(const std::vector<std::string>& references);

}  // namespace deckhost
