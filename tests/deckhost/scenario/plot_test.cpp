// The plot of a trace: which references share a panel and on which side, and
// the gnuplot script's handling of names that come from the scenario.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "deckhost/scenario/plot.h"
#include "deckhost/scenario/plot_layout.h"

namespace {

using namespace deckhost;

struct Placed {
    const char* reference;
    const char* panel;
    AxisSide side;
    const char* axis;  // the label of its side
};

// Related values together, each side with its unit.
const Placed kPlaces[] = {
    {"tank:EXT:1", "Fuel", AxisSide::left, "fuel (% of full)"},
    {"tank:CENTRE", "Fuel", AxisSide::left, "fuel (% of full)"},
    {"L:switch_VideVite", "Fuel", AxisSide::right, "dump switch"},
    {"aircraft:attitude", "Attitude", AxisSide::left, "pitch (degrees)"},
    {"A:IS ATTITUDE FREEZE ON,bool", "Attitude", AxisSide::right, "attitude freeze"},
    {"aircraft:acceleration", "Acceleration and speed", AxisSide::left, "acceleration (ft/s²)"},
    {"offset:0x3070:f64", "Acceleration and speed", AxisSide::left, "acceleration (ft/s²)"},
    {"aircraft:speed", "Acceleration and speed", AxisSide::right, "speed (ft/s)"},
    {"aircraft:distance", "Distance along the deck", AxisSide::left, "distance (ft)"},
    {"L:Target_Id_VC", "Cockpit variables", AxisSide::left, "value"},
    {"A:PITOT HEAT,bool", "Simulator switches", AxisSide::left, "switch"},
    {"A:AIRSPEED INDICATED,knots", "Simulator variables (knots)", AxisSide::left, "knots"},
    {"offset:0x0578:s32", "Offsets (raw values)", AxisSide::left, "value"},
};

TEST(PlotLayout, RelatedReferencesShareAPanel) {
    std::vector<std::string> references;
    for (const Placed& placed : kPlaces) {
        references.push_back(placed.reference);
    }
    const std::vector<PlotPanel> panels = plot_panels(references);
    size_t curves = 0;
    for (const PlotPanel& panel : panels) {
        for (const PlotCurve& curve : panel.curves) {
            const Placed& expected = kPlaces[curve.column];
            SCOPED_TRACE(expected.reference);
            EXPECT_EQ(panel.title, expected.panel);
            EXPECT_EQ(curve.side, expected.side);
            const PlotAxis& axis = curve.side == AxisSide::left ? panel.left : panel.right;
            EXPECT_EQ(axis.label, expected.axis);
            ++curves;
        }
    }
    EXPECT_EQ(curves, std::size(kPlaces));  // every reference drawn once
    // The module's own values first, in a fixed order.
    ASSERT_GE(panels.size(), 4u);
    EXPECT_EQ(panels[0].title, "Fuel");
    EXPECT_EQ(panels[1].title, "Attitude");
    EXPECT_EQ(panels[2].title, "Acceleration and speed");
    EXPECT_EQ(panels[3].title, "Distance along the deck");
    EXPECT_TRUE(panels[0].right.on_off);
    EXPECT_TRUE(panels[1].right.on_off);
}

TEST(PlotLayout, AValueAloneInItsPanelIsDrawnOnTheLeft) {
    const std::vector<PlotPanel> panels = plot_panels({"aircraft:speed"});
    ASSERT_EQ(panels.size(), 1u);
    EXPECT_EQ(panels[0].left.label, "speed (ft/s)");
    EXPECT_TRUE(panels[0].right.label.empty());
    EXPECT_EQ(panels[0].curves[0].side, AxisSide::left);
}

TEST(PlotLayout, CockpitVariablesOfDifferentUnitsGetPanelsOfTheirOwn) {
    const std::vector<PlotPanel> panels = plot_panels({"L:a,feet", "L:b,knots", "L:c,feet"});
    ASSERT_EQ(panels.size(), 2u);
    EXPECT_EQ(panels[0].title, "Cockpit variables (feet)");
    EXPECT_EQ(panels[0].curves.size(), 2u);
    EXPECT_EQ(panels[1].title, "Cockpit variables (knots)");
}

// Names from the scenario reach gnuplot as quoted literals on one line: a
// quote or a line break in them cannot end the literal or start a command.
TEST(PlotScript, NamesFromTheScenarioStayInsideTheirLiterals) {
    RunReport report;
    report.scenario_name = "Bob's sortie\nsystem 'touch /tmp/x'";
    report.frame_time = 0.05;
    report.frames_run = 20;
    report.trace.columns = {"aircraft:speed"};
    report.phases = {{"Taxi'\n!rm x", "", 0, 10, 0.5}, {"Launch", "", 10, 10, 0.5}};
    const std::string script = plot_script(report);
    EXPECT_NE(script.find("title 'Bob''s sortie\\nsystem ''touch /tmp/x''' font"),
              std::string::npos)
        << script;
    EXPECT_NE(script.find("'Taxi''\\n!rm x' at "), std::string::npos) << script;
    EXPECT_EQ(script.find("\n!rm"), std::string::npos);
    EXPECT_EQ(script.find("\nsystem"), std::string::npos);
    EXPECT_NE(script.find("'Launch' at "), std::string::npos);
}

}  // namespace
