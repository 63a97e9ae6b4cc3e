// The panels of a plot. Each reference is placed by what it is: the values
// the module works on have panels of their own (fuel, attitude, motion), the
// rest is grouped by kind and unit.
#include "deckhost/scenario/plot_layout.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "deckhost/drive/reference.h"
#include "deckhost/script/units.h"
#include "deckhost/text/text.h"
#include "module/host_interface.h"
#include "offset_client/server_offsets.h"

namespace deckhost {

namespace {

// Where one reference goes.
struct Placement {
    std::string panel;  // the panel's title, which also tells panels apart
    AxisSide side = AxisSide::left;
    PlotAxis axis;
    std::string curve;
};

const char* const FUEL = "Fuel";
const char* const ATTITUDE = "Attitude";
const char* const MOTION = "Acceleration and speed";
const char* const DISTANCE = "Distance along the deck";
const char* const ORDER[] = {FUEL, ATTITUDE, MOTION, DISTANCE};

const PlotAxis ACCELERATION_AXIS = {"acceleration (ft/s²)", false};
const PlotAxis ON_OFF_AXIS = {"switch", true};

// The unit written after the comma of an L: or A: reference, by its
// canonical name; empty when none is written.
std::string unit_of(const std::string& text) {
    const auto comma = text.find(',');
    if (comma == std::string::npos) {
        return "";
    }
    const Unit* unit = find_unit(text.substr(comma + 1));
    return unit == nullptr ? "" : std::string(unit->name);
}

bool is_boolean(const std::string& unit) {
    const Unit* found = find_unit(unit);
    return found != nullptr && found->boolean;
}

// A cockpit or simulator variable by its unit: switches together, the rest
// in one panel per unit.
Placement by_unit(const std::string& kind, const std::string& unit, const std::string& title) {
    if (is_boolean(unit)) {
        return {kind + " switches", AxisSide::left, ON_OFF_AXIS, title};
    }
    if (unit.empty()) {
        return {kind + " variables", AxisSide::left, {"value", false}, title};
    }
    return {kind + " variables (" + unit + ")", AxisSide::left, {unit, false}, title};
}

Placement place(const std::string& text) {
    const Reference ref = parse_reference(text);
    switch (ref.kind) {
        case ReferenceKind::tank:
            return {FUEL,
                    AxisSide::left,
                    {"fuel (% of full)", false},
                    std::string(ref.tank->name) +
                        (ref.tank->offsets.size() > 1 ? " " + std::to_string(ref.index) : "")};
        case ReferenceKind::aircraft:
            switch (ref.quantity) {
                case AircraftQuantity::attitude:
                    return {ATTITUDE, AxisSide::left, {"pitch (degrees)", false}, "pitch"};
                case AircraftQuantity::acceleration:
                    return {MOTION, AxisSide::left, ACCELERATION_AXIS, "acceleration"};
                case AircraftQuantity::speed:
                    // aircraft:speed_kt reads in knots: an axis of its own.
                    return {MOTION,
                            AxisSide::right,
                            {ref.unit.empty() ? "speed (ft/s)" : "speed (kt)", false},
                            "speed"};
                case AircraftQuantity::distance:
                    return {DISTANCE, AxisSide::left, {"distance (ft)", false}, "distance"};
                case AircraftQuantity::airborne:
                    return {DISTANCE, AxisSide::right, {"airborne", true}, "airborne"};
            }
            break;
        case ReferenceKind::local:
            if (ref.name == "switch_VideVite") {
                return {FUEL, AxisSide::right, {"dump switch", true}, "dump switch"};
            }
            if (ref.name == "AccelerationRequired") {
                return {MOTION, AxisSide::left, ACCELERATION_AXIS, "acceleration asked"};
            }
            return by_unit("Cockpit", unit_of(text), "L:" + ref.name);
        case ReferenceKind::simvar:
            if (normalise_name(ref.name, LetterCase::upper) == "IS ATTITUDE FREEZE ON") {
                return {ATTITUDE, AxisSide::right, {"attitude freeze", true}, "freeze"};
            }
            return by_unit("Simulator", ref.unit, text);
        case ReferenceKind::offset:
            if (ref.offset == OFFSET_ACCELERATION && ref.offset_type == OffsetType::f64) {
                return {MOTION, AxisSide::left, ACCELERATION_AXIS, "acceleration written"};
            }
            return {"Offsets (raw values)", AxisSide::left, {"value", false}, text};
        case ReferenceKind::module_var:
            if (ref.module_var == ATTITUDE_MODULE_VAR) {
                return {ATTITUDE, AxisSide::left, {"pitch (degrees)", false}, "module variable 77"};
            }
            return {"Module variables", AxisSide::left, {"value", false}, text};
    }
    return {"Values", AxisSide::left, {"value", false}, text};
}

size_t rank(const std::string& title) {
    const auto* found = std::find(std::begin(ORDER), std::end(ORDER), title);
    return static_cast<size_t>(found - std::begin(ORDER));
}

}  // namespace

std::vector<PlotPanel> plot_panels(const std::vector<std::string>& references) {
    std::vector<PlotPanel> panels;
    for (size_t column = 0; column < references.size(); ++column) {
        const Placement where = place(references[column]);
        // A panel takes the reference if the side is free or already has its
        // label; else the reference opens a panel of its own below.
        auto fits = [&](const PlotPanel& panel) {
            const PlotAxis& axis = where.side == AxisSide::left ? panel.left : panel.right;
            return panel.title == where.panel &&
                   (axis.label.empty() || axis.label == where.axis.label);
        };
        auto found = std::find_if(panels.begin(), panels.end(), fits);
        if (found == panels.end()) {
            PlotPanel panel;
            panel.title = where.panel;
            found = panels.insert(panels.end(), panel);
        }
        (where.side == AxisSide::left ? found->left : found->right) = where.axis;
        found->curves.push_back({column, where.curve, where.side});
    }
    // A panel with one kind of value draws it on the left.
    for (PlotPanel& panel : panels) {
        if (panel.left.label.empty()) {
            std::swap(panel.left, panel.right);
            for (PlotCurve& curve : panel.curves) {
                curve.side = AxisSide::left;
            }
        }
    }
    std::stable_sort(panels.begin(), panels.end(), [](const PlotPanel& a, const PlotPanel& b) {
        return rank(a.title) < rank(b.title);
    });
    return panels;
}

}  // namespace deckhost
