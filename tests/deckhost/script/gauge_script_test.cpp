// The gauge-script evaluator: every script the module runs, as the module
// writes it, against a small cockpit; then the language's words, its errors
// and the conversion of a script's value to the host's integer result.
#include "deckhost/script/gauge_script.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "deckhost/script/key_event_names.h"
#include "deckhost/world/aircraft.h"

namespace deckhost {
namespace {

// Compiled, then run, as the host does with each script it is given. Throws
// ScriptError on an unknown token, unit or K: event name, or unbalanced braces.
ScriptResult compile_and_run(std::string_view script, ScriptEnvironment& env) {
    return GaugeScript::compile(script).run(env);
}

using Event = std::pair<uint32_t, uint32_t>;
using Locals = std::vector<std::pair<std::string, double>>;

// One simulator variable at one index, with its value in the given unit. The same type serves as a
// starting state and as an expectation, so a row can set a value in one unit and check it in
// another.
struct SimVar {
    const char* name;
    int index;
    double value;
    const char* unit;
};

// The cockpit's L: variables, the aircraft's systems and the events sent.
class FakeCockpit : public ScriptEnvironment {
  public:
    // Looks the name up with find rather than operator[], so a read adds no entry. A name that was
    // never set reads as 0, which the toggle scripts need: negating an unset button gives 1.
    double local(const std::string& name) override {
        auto it = locals.find(name);
        return it == locals.end() ? 0.0 : it->second;
    }
    // Neither this method nor local() receives a unit, so an L: variable is held as a plain
    // number.
    void set_local(const std::string& name, double value) override { locals[name] = value; }
    // Conversion is left to the systems model, so an exception it raises for an unfit unit passes
    // straight through here to the script that is running.
    double simvar(const std::string& name, int index, const std::string& unit) override {
        return systems.get(name, index, unit);
    }
    // Records the event whatever the systems do with it, so numbered events can be checked too.
    // Passing it on at once lets a script's later reads, and the row's checks after the run, see
    // the changed switch.
    void send_event(uint32_t event_id, uint32_t value) override {
        events.emplace_back(event_id, value);
        systems.handle_key_event(event_id, value);
    }

    std::map<std::string, double> locals;
    Aircraft systems;
    std::vector<Event> events;
};

// One script run, its fields named in the tables; what a row leaves out is
// empty: no value before, no result, no event, nothing to check after.
struct ScriptCase {
    // Must be set in each row: check() builds a std::string from it, and a null pointer is not
    // allowed there.
    const char* script = nullptr;
    // The default initialisers on this and the fields below let a row name only what it needs;
    // designated initialisers must still follow this declaration order.
    Locals locals = {};                // before
    std::vector<SimVar> simvars = {};  // before
    std::optional<double> result = std::nullopt;
    Locals locals_after = {};
    std::vector<Event> events = {};  // exactly these, in this order
    std::vector<SimVar> simvars_after = {};
};

void check(const ScriptCase& c) {
    SCOPED_TRACE(std::string("script \"") + c.script + "\"");
    FakeCockpit cockpit;
    for (const auto& [name, value] : c.locals) {
        cockpit.locals[name] = value;
    }
    for (const SimVar& v : c.simvars) {
        cockpit.systems.set(v.name, v.index, v.value, v.unit);
    }
    const ScriptResult result = compile_and_run(c.script, cockpit);
    EXPECT_EQ(result.has_value, c.result.has_value());
    if (c.result && result.has_value) {
        EXPECT_EQ(result.value, *c.result);
    }
    for (const auto& [name, value] : c.locals_after) {
        EXPECT_EQ(cockpit.local(name), value) << name;
    }
    EXPECT_EQ(cockpit.events, c.events);
    for (const SimVar& v : c.simvars_after) {
        EXPECT_EQ(cockpit.systems.get(v.name, v.index, v.unit), v.value) << v.name;
    }
}

using namespace key_events;

// Each script of the module stays whole on one line, as the module writes it.
// clang-format off

// Acceleration control, launch-bar attitude and tank level setting gauges.
const ScriptCase kGaugeScripts[] = {
    {.script = "(L:Acceleration_Is_On,bool)", .locals = {{"Acceleration_Is_On", 1}}, .result = 1},
    // L: units do not convert: a flag of 2 reads 2, which the gauge takes as off.
    {.script = "(L:Acceleration_Is_On,bool)", .locals = {{"Acceleration_Is_On", 2}}, .result = 2},
    {.script = "(L:Acceleration_Is_On,bool)", .result = 0},
    {.script = "(L:AccelerationRequired,feet per second squared)",
     .locals = {{"AccelerationRequired", 32.2}},
     .result = 32.2},
    {.script = "(L:SurGonflage_Angle,degrees)",
     .locals = {{"SurGonflage_Angle", -4}},
     .result = -4},
    {.script = "(L:SurGonflage_Angle,degrees) dnor",
     .locals = {{"SurGonflage_Angle", -4}},
     .result = 356},
    {.script = "(L:SurGonflage_Angle,degrees) dnor", .result = 0},
    {.script = "(A:LAUNCHBAR SWITCH,bool)",
     .simvars = {{"LAUNCHBAR SWITCH", 0, 1, "bool"}},
     .result = 1},
    {.script = "(A:LAUNCHBAR SWITCH,bool)", .result = 0},
    {.script = "(A:IS ATTITUDE FREEZE ON,bool)",
     .simvars = {{"IS ATTITUDE FREEZE ON", 0, 1, "bool"}},
     .result = 1},
    {.script = "1 (>K:FREEZE_ATTITUDE_SET)",
     .events = {{FREEZE_ATTITUDE_SET, 1}},
     .simvars_after = {{"IS ATTITUDE FREEZE ON", 0, 1, "bool"}}},
    {.script = "0 (>K:FREEZE_ATTITUDE_SET)",
     .simvars = {{"IS ATTITUDE FREEZE ON", 0, 1, "bool"}},
     .events = {{FREEZE_ATTITUDE_SET, 0}},
     .simvars_after = {{"IS ATTITUDE FREEZE ON", 0, 0, "bool"}}},
    {.script = "(L:MAIN_FuelSettingIsOn,bool)",
     .locals = {{"MAIN_FuelSettingIsOn", 1}},
     .result = 1},
    {.script = "(L:MAIN_Tank_Level_Req,percent)",
     .locals = {{"MAIN_Tank_Level_Req", 33}},
     .result = 33},
    {.script = "0 (>L:MAIN_FuelSettingIsOn,bool)",
     .locals = {{"MAIN_FuelSettingIsOn", 1}},
     .locals_after = {{"MAIN_FuelSettingIsOn", 0}}},
    {.script = "(L:CENTRE_FuelSettingIsOn,bool)",
     .locals = {{"CENTRE_FuelSettingIsOn", 1}},
     .result = 1},
    {.script = "(L:CENTRE_Tank_Level_Req,percent)",
     .locals = {{"CENTRE_Tank_Level_Req", 101}},
     .result = 101},
    {.script = "0 (>L:CENTRE_FuelSettingIsOn,bool)",
     .locals = {{"CENTRE_FuelSettingIsOn", 1}},
     .locals_after = {{"CENTRE_FuelSettingIsOn", 0}}},
    {.script = "(L:AUX_FuelSettingIsOn,bool)", .locals = {{"AUX_FuelSettingIsOn", 1}}, .result = 1},
    {.script = "(L:AUX_Tank_Level_Req,percent)",
     .locals = {{"AUX_Tank_Level_Req", -10}},
     .result = -10},
    {.script = "0 (>L:AUX_FuelSettingIsOn,bool)",
     .locals = {{"AUX_FuelSettingIsOn", 1}},
     .locals_after = {{"AUX_FuelSettingIsOn", 0}}},
    {.script = "(L:TIP_FuelSettingIsOn,bool)", .locals = {{"TIP_FuelSettingIsOn", 2}}, .result = 2},
    {.script = "(L:TIP_Tank_Level_Req,percent)",
     .locals = {{"TIP_Tank_Level_Req", 50}},
     .result = 50},
    {.script = "0 (>L:TIP_FuelSettingIsOn,bool)",
     .locals = {{"TIP_FuelSettingIsOn", 1}},
     .locals_after = {{"TIP_FuelSettingIsOn", 0}}},
    {.script = "(L:EXT_FuelSettingIsOn,bool)", .locals = {{"EXT_FuelSettingIsOn", 1}}, .result = 1},
    {.script = "(L:EXT_Tank_Level_Req,percent)",
     .locals = {{"EXT_Tank_Level_Req", 100}},
     .result = 100},
    {.script = "0 (>L:EXT_FuelSettingIsOn,bool)",
     .locals = {{"EXT_FuelSettingIsOn", 1}},
     .locals_after = {{"EXT_FuelSettingIsOn", 0}}},
};

// An assignment takes its value off the stack, so the rows ending in one expect no result. The
// dnor row folds a negative angle into one turn: -4 + 360 = 356. Levels come back unclamped, as
// the rows with 101 and -10 show.
TEST(GaugeScript, RunsTheGaugesScriptsAsWritten) {
    for (const ScriptCase& c : kGaugeScripts) {
        check(c);
    }
}

// The event handler: spoiler interlock, spoilers-off button, fuel-dump click
// cue and target selector. Every comparison is strict.
const ScriptCase kHandlerScripts[] = {
    {.script = "(A:SPOILERS LEFT POSITION, percent) 57 > ",
     .simvars = {{"SPOILERS LEFT POSITION", 0, 57.5, "percent"}},
     .result = 1},
    {.script = "(A:SPOILERS LEFT POSITION, percent) 57 > ",
     .simvars = {{"SPOILERS LEFT POSITION", 0, 57, "percent"}},
     .result = 0},
    {.script = "(A:SPOILERS LEFT POSITION, percent) 50 > ",
     .simvars = {{"SPOILERS LEFT POSITION", 0, 50.01, "percent"}},
     .result = 1},
    {.script = "(A:SPOILERS LEFT POSITION, percent) 50 > ",
     .simvars = {{"SPOILERS LEFT POSITION", 0, 50, "percent"}},
     .result = 0},
    {.script = "(A:GEAR LEFT POSITION, percent) 30 > ",
     .simvars = {{"GEAR LEFT POSITION", 0, 100, "percent"}},
     .result = 1},
    {.script = "(A:GEAR LEFT POSITION, percent) 30 > ",
     .simvars = {{"GEAR LEFT POSITION", 0, 30, "percent"}},
     .result = 0},
    // Set as a fraction, read in percent: 0.3 must still be exactly 30.
    {.script = "(A:GEAR LEFT POSITION, percent) 30 > ",
     .simvars = {{"GEAR LEFT POSITION", 0, 0.3, "percent over 100"}},
     .result = 0},
    {.script = "1 (>L:Spoiler_Is_Off,bool)", .locals_after = {{"Spoiler_Is_Off", 1}}},
    {.script = "(L:SpoilersOFF_Button,bool) ! (>L:SpoilersOFF_Button,bool)",
     .locals_after = {{"SpoilersOFF_Button", 1}}},
    {.script = "(L:SpoilersOFF_Button,bool) ! (>L:SpoilersOFF_Button,bool)",
     .locals = {{"SpoilersOFF_Button", 1}},
     .locals_after = {{"SpoilersOFF_Button", 0}}},
    {.script = "(L:SpoilersOFF_Button,bool) ! (>L:SpoilersOFF_Button,bool)",
     .locals = {{"SpoilersOFF_Button", 2}},
     .locals_after = {{"SpoilersOFF_Button", 0}}},
    {.script = "1 (>L:Clic)", .locals_after = {{"Clic", 1}}},
    {.script = "(L:Total_Target, number)", .locals = {{"Total_Target", 5}}, .result = 5},
    {.script = "0 (>L:PHI_Vecteur_Is_On,bool) 1 (>L:Clic)",
     .locals = {{"PHI_Vecteur_Is_On", 1}},
     .locals_after = {{"PHI_Vecteur_Is_On", 0}, {"Clic", 1}}},
};

// Boundary rows sit beside passing ones: 57.5 > 57 gives 1 but 57 > 57 gives 0. The button script
// reads, negates and stores, so an unset button becomes 1, and both 1 and 2 become 0. A space
// after a comma or at the end of a script changes nothing.
TEST(GaugeScript, RunsTheEventHandlersScriptsAsWritten) {
    for (const ScriptCase& c : kHandlerScripts) {
        check(c);
    }
}

// Starting state for the scripts that store 0: the switches begin at 1, so a skipped assignment
// shows. ADF_Range_VC begins at 0 in both lists because both presets store 1 there.
const Locals kPresetLocalsOn = {{"CacheSwitch_Generator", 1}, {"Alt_Excit_CoverIsOn", 1},
                                {"Alternator_excit_on", 1},   {"Switch_Ventilation", 1},
                                {"ADF_Range_VC", 0},          {"Ventilation_CoverIsOn", 1},
                                {"Switch_FuelPump", 1},       {"FuelPump_CoverIsOn", 1},
                                {"Centrale_on", 1},           {"Radiosonde_on", 1}};
const Locals kPresetLocalsOff = {{"CacheSwitch_Generator", 0}, {"Alt_Excit_CoverIsOn", 0},
                                 {"Alternator_excit_on", 0},   {"Switch_Ventilation", 0},
                                 {"ADF_Range_VC", 0},          {"Ventilation_CoverIsOn", 0},
                                 {"Switch_FuelPump", 0},       {"FuelPump_CoverIsOn", 0},
                                 {"Centrale_on", 0},           {"Radiosonde_on", 0}};

// The cockpit configuration presets: 1 switches systems off, 2 switches them
// on; both lean the mixture once and set the parking brake.
const ScriptCase kPresetScripts[] = {
    {.script = "(L:Config_Moteur,number)", .locals = {{"Config_Moteur", 2}}, .result = 2},
    {.script = "(L:Alternator_line_on, bool)", .locals = {{"Alternator_line_on", 1}}, .result = 1},
    {.script = "(L:Convertisseur_on, bool)", .locals = {{"Convertisseur_on", 1}}, .result = 1},
    {.script = "(L:Switch_ADF1_Is_on_VC, bool)",
     .locals = {{"Switch_ADF1_Is_on_VC", 2}},
     .result = 2},
    {.script = "(L:Switch_Com1_Is_on_VC, bool)",
     .locals = {{"Switch_Com1_Is_on_VC", 1}},
     .result = 1},
    {.script = "(L:Switch_Nav1_Is_on_VC, bool)",
     .locals = {{"Switch_Nav1_Is_on_VC", 1}},
     .result = 1},
    {.script = "(L:Switch_Nav2_Is_on_VC, bool)", .result = 0},
    {.script = "(L:Switch_XPDR_Is_on_VC, bool)",
     .locals = {{"Switch_XPDR_Is_on_VC", 1}},
     .result = 1},
    {.script = "0 (>L:CacheSwitch_Generator, bool) 0 (>L:Alt_Excit_CoverIsOn, bool) 0 (>L:Alternator_excit_on, bool) 0 (>L:Switch_Ventilation, bool) 1 (>L:ADF_Range_VC, number)",
     .locals = kPresetLocalsOn,
     .locals_after = {{"CacheSwitch_Generator", 0}, {"Alt_Excit_CoverIsOn", 0}, {"Alternator_excit_on", 0}, {"Switch_Ventilation", 0}, {"ADF_Range_VC", 1}}},
    {.script = "1 (>L:CacheSwitch_Generator, bool) 1 (>L:Alt_Excit_CoverIsOn, bool) 1 (>L:Alternator_excit_on, bool) 1 (>L:Switch_Ventilation, bool) 1 (>L:ADF_Range_VC, number)",
     .locals = kPresetLocalsOff,
     .locals_after = {{"CacheSwitch_Generator", 1}, {"Alt_Excit_CoverIsOn", 1}, {"Alternator_excit_on", 1}, {"Switch_Ventilation", 1}, {"ADF_Range_VC", 1}}},
    {.script = "0 (>L:Ventilation_CoverIsOn, bool) 0 (>L:Switch_FuelPump, bool) 0 (>L:FuelPump_CoverIsOn, bool) 0 (>L:Centrale_on, bool) 0 (>L:Radiosonde_on, bool) ",
     .locals = kPresetLocalsOn,
     .locals_after = {{"Ventilation_CoverIsOn", 0}, {"Switch_FuelPump", 0}, {"FuelPump_CoverIsOn", 0}, {"Centrale_on", 0}, {"Radiosonde_on", 0}}},
    {.script = "1 (>L:Ventilation_CoverIsOn, bool) 1 (>L:Switch_FuelPump, bool) 1 (>L:FuelPump_CoverIsOn, bool) 1 (>L:Centrale_on, bool) 1 (>L:Radiosonde_on, bool) ",
     .locals = kPresetLocalsOff,
     .locals_after = {{"Ventilation_CoverIsOn", 1}, {"Switch_FuelPump", 1}, {"FuelPump_CoverIsOn", 1}, {"Centrale_on", 1}, {"Radiosonde_on", 1}}},

    // Preset 1 turns a system off only when it is on.
    {.script = "(A:ELECTRICAL MASTER BATTERY, bool) if{ (>K:TOGGLE_MASTER_BATTERY) }",
     .simvars = {{"ELECTRICAL MASTER BATTERY", 0, 1, "bool"}},
     .events = {{TOGGLE_MASTER_BATTERY, 0}},
     .simvars_after = {{"ELECTRICAL MASTER BATTERY", 0, 0, "bool"}}},
    {.script = "(A:ELECTRICAL MASTER BATTERY, bool) if{ (>K:TOGGLE_MASTER_BATTERY) }",
     .simvars_after = {{"ELECTRICAL MASTER BATTERY", 0, 0, "bool"}}},
    {.script = "(A:GENERAL ENG GENERATOR SWITCH:1, bool) if{ (>K:TOGGLE_MASTER_ALTERNATOR) }",
     .simvars = {{"GENERAL ENG GENERATOR SWITCH", 1, 1, "bool"}},
     .events = {{TOGGLE_MASTER_ALTERNATOR, 0}},
     .simvars_after = {{"GENERAL ENG GENERATOR SWITCH", 1, 0, "bool"}}},
    {.script = "(A:GENERAL ENG GENERATOR SWITCH:1, bool) if{ (>K:TOGGLE_MASTER_ALTERNATOR) }",
     .simvars = {{"GENERAL ENG GENERATOR SWITCH", 0, 1, "bool"}},
     .simvars_after = {{"GENERAL ENG GENERATOR SWITCH", 1, 0, "bool"}}},
    {.script = "(A:PITOT HEAT, bool) if{ (>K:PITOT_HEAT_TOGGLE) } ",
     .simvars = {{"PITOT HEAT", 0, 1, "bool"}},
     .events = {{PITOT_HEAT_TOGGLE, 0}},
     .simvars_after = {{"PITOT HEAT", 0, 0, "bool"}}},
    {.script = "(A:PITOT HEAT, bool) if{ (>K:PITOT_HEAT_TOGGLE) } "},
    {.script = "(A:GENERAL ENG FUEL VALVE:1, bool) if{ (>K:TOGGLE_FUEL_VALVE_ENG1) } ",
     .simvars = {{"GENERAL ENG FUEL VALVE", 1, 1, "bool"}},
     .events = {{TOGGLE_FUEL_VALVE_ENG1, 0}},
     .simvars_after = {{"GENERAL ENG FUEL VALVE", 1, 0, "bool"}}},
    {.script = "(A:GENERAL ENG FUEL VALVE:1, bool) if{ (>K:TOGGLE_FUEL_VALVE_ENG1) } "},

    // Preset 2 turns a system on only when it is off.
    {.script = "(A:ELECTRICAL MASTER BATTERY, bool) ! if{ (>K:TOGGLE_MASTER_BATTERY) }",
     .events = {{TOGGLE_MASTER_BATTERY, 0}},
     .simvars_after = {{"ELECTRICAL MASTER BATTERY", 0, 1, "bool"}}},
    {.script = "(A:ELECTRICAL MASTER BATTERY, bool) ! if{ (>K:TOGGLE_MASTER_BATTERY) }",
     .simvars = {{"ELECTRICAL MASTER BATTERY", 0, 1, "bool"}},
     .simvars_after = {{"ELECTRICAL MASTER BATTERY", 0, 1, "bool"}}},
    {.script = "(A:GENERAL ENG GENERATOR SWITCH:1, bool) ! if{ (>K:TOGGLE_MASTER_ALTERNATOR) }",
     .events = {{TOGGLE_MASTER_ALTERNATOR, 0}},
     .simvars_after = {{"GENERAL ENG GENERATOR SWITCH", 1, 1, "bool"}}},
    {.script = "(A:GENERAL ENG GENERATOR SWITCH:1, bool) ! if{ (>K:TOGGLE_MASTER_ALTERNATOR) }",
     .simvars = {{"GENERAL ENG GENERATOR SWITCH", 1, 1, "bool"}}},
    {.script = "(A:PITOT HEAT, bool) ! if{ (>K:PITOT_HEAT_TOGGLE) } ",
     .events = {{PITOT_HEAT_TOGGLE, 0}},
     .simvars_after = {{"PITOT HEAT", 0, 1, "bool"}}},
    {.script = "(A:PITOT HEAT, bool) ! if{ (>K:PITOT_HEAT_TOGGLE) } ",
     .simvars = {{"PITOT HEAT", 0, 1, "bool"}}},
    {.script = "(A:GENERAL ENG FUEL VALVE:1, bool) ! if{ (>K:TOGGLE_FUEL_VALVE_ENG1) } ",
     .events = {{TOGGLE_FUEL_VALVE_ENG1, 0}},
     .simvars_after = {{"GENERAL ENG FUEL VALVE", 1, 1, "bool"}}},
    {.script = "(A:GENERAL ENG FUEL VALVE:1, bool) ! if{ (>K:TOGGLE_FUEL_VALVE_ENG1) } ",
     .simvars = {{"GENERAL ENG FUEL VALVE", 1, 1, "bool"}}},

    // Both presets: one lean step above 1 %, and the parking brake when it is off.
    {.script = "(A:GENERAL ENG MIXTURE LEVER POSITION:1, percent) 1 > if{ (>K:MIXTURE1_LEAN) }  ",
     .simvars = {{"GENERAL ENG MIXTURE LEVER POSITION", 1, 50, "percent"}},
     .events = {{MIXTURE1_LEAN, 0}},
     .simvars_after = {{"GENERAL ENG MIXTURE LEVER POSITION", 1, 49, "percent"}}},
    {.script = "(A:GENERAL ENG MIXTURE LEVER POSITION:1, percent) 1 > if{ (>K:MIXTURE1_LEAN) }  ",
     .simvars = {{"GENERAL ENG MIXTURE LEVER POSITION", 1, 1, "percent"}}},
    {.script = "(A:BRAKE PARKING INDICATOR, bool) ! if{ (>K:PARKING_BRAKES) }",
     .events = {{PARKING_BRAKES, 0}},
     .simvars_after = {{"BRAKE PARKING INDICATOR", 0, 1, "bool"}}},
    {.script = "(A:BRAKE PARKING INDICATOR, bool) ! if{ (>K:PARKING_BRAKES) }",
     .simvars = {{"BRAKE PARKING INDICATOR", 0, 1, "bool"}}},
    {.script = "1 (>L:Config_Validation,bool) 1 (>L:Clic)",
     .locals_after = {{"Config_Validation", 1}, {"Clic", 1}}},
};

// clang-format on

TEST(GaugeScript, RunsThePresetScriptsAsWritten) {
    // With the battery on, the read pushes 1, if{ takes it off, and the send finds an empty stack,
    // so the event carries 0 and the toggle turns the battery off. With it off the block is
    // skipped, which matters because a toggle sent anyway would turn it on. In the generator row
    // that sets index 0, the script reads index 1, finds 0 and sends nothing. The mixture lever at
    // exactly 1 stays put, as the comparison is strict.
    for (const ScriptCase& c : kPresetScripts) {
        check(c);
    }
}

struct ValueCase {
    const char* script;
    std::optional<double> value;  // empty: the stack ends empty
};

constexpr double kPi = 3.14159265358979323846;

// Some results depend on rounding or order. % keeps the sign of the left operand (-7 2 % is -1),
// flr rounds down while int drops the fraction, and near takes 2.5 to 3. Bit words truncate first:
// 12.9 becomes 12 (1100), which with 10 (1010) gives 1000, or 8. s0 keeps its value on the stack,
// so p has to remove it, while sp3 stores and pops at once. In "-1e-20 dnor", 360 - 1e-20 rounds
// to 360 in a double and must still fold to 0.
const ValueCase kWords[] = {
    // Arithmetic: "a b -" is a - b.
    {"7 2 -", 5},
    {"7 2 /", 3.5},
    {"7 2 *", 14},
    {"7 2 +", 9},
    {"7 2 %", 1},
    {"-7 2 %", -1},
    {"3 neg", -3},
    {"-3 abs", 3},
    {"-2.5 flr", -3},
    {"2.1 ceil", 3},
    {"2.5 near", 3},
    {"-2.7 int", -2},
    {"1 2 min", 1},
    {"1 2 max", 2},
    {"2 10 pow", 1024},
    {"9 sqrt", 3},
    {"pi", kPi},
    // Numbers.
    {"0x1F", 31},
    {"-2.5", -2.5},
    {"+4", 4},
    {"1e3", 1000},
    {".5", 0.5},
    // Comparisons give 1 or 0.
    {"2 1 >", 1},
    {"1 2 >", 0},
    {"1 1 >=", 1},
    {"1 1 <", 0},
    {"2 2 <=", 1},
    {"1 2 ==", 0},
    {"1 2 !=", 1},
    {"2 2 eq", 1},
    {"2 3 ne", 1},
    {"1 2 lt", 1},
    {"3 2 gt", 1},
    {"3 2 le", 0},
    {"2 3 ge", 0},
    // Logic.
    {"2 !", 0},
    {"0 !", 1},
    {"0.5 not", 0},
    {"1 0 &&", 0},
    {"2 3 and", 1},
    {"0 0 ||", 0},
    {"0 5 or", 1},
    // Bits, on the 32-bit integer form.
    {"12 10 &", 8},
    {"12 10 |", 14},
    {"12 10 ^", 6},
    {"0 ~", -1},
    {"1 4 <<", 16},
    {"-16 2 >>", -4},
    {"12.9 10 &", 8},
    // Stack words.
    {"1 2 r -", 1},
    {"1 2 swap -", 1},
    {"3 d *", 9},
    {"3 dup +", 6},
    {"1 2 p", 1},
    {"1 2 pop", 1},
    {"1 2 c", std::nullopt},
    {"1 2 clear", std::nullopt},
    {"5 s0 p l0 l0 +", 10},
    {"7 sp3 l3", 7},
    {"7 sp3", std::nullopt},
    // An empty stack pops as 0.
    {"+", 0},
    {"5 -", -5},
    {"", std::nullopt},
    {"   ", std::nullopt},
    // Angles folded into one turn.
    {"-4 dnor", 356},
    {"360 dnor", 0},
    {"725 dnor", 5},
    {"-1e-20 dnor", 0},
    {"-1 rnor", 2 * kPi - 1},
    {"7 rnor", 7 - 2 * kPi},
    // Blocks, nested and written tightly.
    {"1 if{ 10 } els{ 20 }", 10},
    {"0 if{ 10 } els{ 20 }", 20},
    {"0 if{ 10 }", std::nullopt},
    {"1 if{ 0 if{ 1 } els{ 2 } } els{ 3 }", 2},
    {"0 if{ 1 if{ 5 } } els{ 3 }", 3},
    {"1 if{ 1 if{ 5 } } els{ 3 }", 5},
    {"0 if{ 1 } els{ 0 if{ 4 } els{ 6 } }", 6},
    {"1 if{10}els{20}", 10},
    {"0 if{10}els{20}", 20},
    // quit ends the script with the stack as it is.
    {"1 quit 2", 1},
    {"1 if{ 5 quit } 6", 5},
    {"0 if{ 5 quit } 6", 6},
};

TEST(GaugeScript, Words) {
    for (const ValueCase& c : kWords) {
        FakeCockpit cockpit;
        const ScriptResult result = compile_and_run(c.script, cockpit);
        EXPECT_EQ(result.has_value, c.value.has_value()) << c.script;
        if (c.value && result.has_value) {
            EXPECT_DOUBLE_EQ(result.value, *c.value) << c.script;
        }
    }
}

TEST(GaugeScript, AnEventSentFromAnEmptyStackCarriesZero) {
    FakeCockpit cockpit;
    compile_and_run("(>K:PARKING_BRAKES) -1 (>K:MIXTURE1_LEAN) 3e9 (>K:MIXTURE1_RICH)", cockpit);
    EXPECT_EQ(cockpit.events,
              (std::vector<Event>{
                  {PARKING_BRAKES, 0}, {MIXTURE1_LEAN, 0xFFFFFFFF}, {MIXTURE1_RICH, 3000000000u}}));
}

// A cockpit sends the module's numbered events by number, in decimal or hex.
TEST(GaugeScript, NumberedEventsAreSentByTheirId) {
    FakeCockpit cockpit;
    compile_and_run("0 (>K:#0x11100) 1 (>K:#66694) (>K: #0X1049f )", cockpit);
    EXPECT_EQ(cockpit.events, (std::vector<Event>{{0x11100, 0}, {0x10486, 1}, {0x1049F, 0}}));
}

TEST(GaugeScript, SimulatorVariablesConvertToTheScriptsUnit) {
    FakeCockpit cockpit;
    cockpit.systems.set("SPOILERS LEFT POSITION", 0, 57, "percent");
    EXPECT_EQ(compile_and_run("(A:SPOILERS LEFT POSITION,percent over 100)", cockpit).value, 0.57);
    EXPECT_EQ(compile_and_run("(A:spoilers left position,  Percent )", cockpit).value, 57);
}

TEST(GaugeScript, ACompiledScriptRunsAgainWithFreshState) {
    FakeCockpit cockpit;
    // "l0 1 + s0" reads register 0, adds 1, and stores the sum while leaving it on the stack as
    // the result. With registers cleared for each run that is 0 + 1 = 1 each time; a kept register
    // would give 2 on the second run.
    const GaugeScript script = GaugeScript::compile(
        "(L:SpoilersOFF_Button,bool) ! (>L:SpoilersOFF_Button,bool) l0 1 + s0");
    for (int run = 0; run < 3; ++run) {
        EXPECT_EQ(script.run(cockpit).value, 1) << "registers must not carry over";
    }
    // The cockpit, unlike the registers, keeps its state between runs: the button goes 0, 1, 0, 1,
    // so an odd number of runs ends at 1.
    EXPECT_EQ(cockpit.local("SpoilersOFF_Button"), 1);
}

struct ErrorCase {
    const char* script;
    const char* message;
};

// Positions count characters from 0. A bad name, unit, index or event is reported at its own place
// inside the reference: in "1 (>L:x,parsecs)" the bracket is at 2 and the unit at 8. A missing
// closing brace is reported at the word that opened the block. 0x100000000 is 2^32, one more than
// an event number can hold. The last row sets no variable yet meets a percent unit, so a new
// Aircraft already holds GEAR LEFT POSITION as a ratio.
const ErrorCase kErrors[] = {
    {"1 (>L:x,parsecs)", "script \"1 (>L:x,parsecs)\": unknown unit \"parsecs\" at position 8"},
    {"(L:x, Parsecs )", "script \"(L:x, Parsecs )\": unknown unit \"Parsecs\" at position 6"},
    {"1  2  plus", "script \"1  2  plus\": unknown token \"plus\" at position 6"},
    {"1 (>K:NO_SUCH_EVENT)",
     "script \"1 (>K:NO_SUCH_EVENT)\": unknown event \"NO_SUCH_EVENT\" (a host event name, or a "
     "numbered event as (>K:#0x11100)) at position 6"},
    {"0 (>K:#0x)",
     "script \"0 (>K:#0x)\": bad event number \"0x\" (a whole number that fits 32 bits, in "
     "decimal or 0x...) at position 6"},
    {"0 (>K:#0x100000000)",
     "script \"0 (>K:#0x100000000)\": bad event number \"0x100000000\" (a whole number that fits "
     "32 bits, in "
     "decimal or 0x...) at position 6"},
    {"0 (>K:#-5)",
     "script \"0 (>K:#-5)\": bad event number \"-5\" (a whole number that fits 32 bits, in "
     "decimal or 0x...) at position 6"},
    {"0 (>K:#)",
     "script \"0 (>K:#)\": bad event number \"\" (a whole number that fits 32 bits, in "
     "decimal or 0x...) at position 6"},
    {"1 if{ 2", "script \"1 if{ 2\": \"if{\" without \"}\" at position 2"},
    {"1 if{ 2 } els{ 3", "script \"1 if{ 2 } els{ 3\": \"els{\" without \"}\" at position 10"},
    {"1 }", "script \"1 }\": \"}\" without \"if{\" at position 2"},
    {"els{ 1 }", "script \"els{ 1 }\": \"els{\" without \"if{ }\" at position 0"},
    {"1 if{ } els{ } els{ }",
     "script \"1 if{ } els{ } els{ }\": \"els{\" without \"if{ }\" at position 15"},
    {"1 (L:x,bool", "script \"1 (L:x,bool\": unterminated variable reference at position 2"},
    {"(A:PITOT HEAT)",
     "script \"(A:PITOT HEAT)\": simulator variable \"PITOT HEAT\" needs a unit at position 3"},
    {"(A:GENERAL ENG FUEL VALVE:one, bool)",
     "script \"(A:GENERAL ENG FUEL VALVE:one, bool)\": bad index \"one\" at position 26"},
    {"1 (>A:PITOT HEAT, bool)",
     "script \"1 (>A:PITOT HEAT, bool)\": simulator variable \"PITOT HEAT\" cannot be assigned at "
     "position 2"},
    {"(K:PARKING_BRAKES)",
     "script \"(K:PARKING_BRAKES)\": event \"PARKING_BRAKES\" can only be sent, as "
     "(>K:PARKING_BRAKES) at position 0"},
    {"(E:ZULU TIME,seconds)",
     "script \"(E:ZULU TIME,seconds)\": unsupported variable kind \"E\" at position 1"},
    {"(L:,bool)", "script \"(L:,bool)\": missing variable name at position 3"},
    {"(L:x, )", "script \"(L:x, )\": missing unit at position 6"},
    {"(Lx)", "script \"(Lx)\": malformed variable reference \"(Lx)\" at position 0"},
    // Family mismatches are found when the variable is read.
    {"1 (A:GEAR LEFT POSITION, degrees)",
     "script \"1 (A:GEAR LEFT POSITION, degrees)\": cannot convert ratio unit \"percent\" to "
     "angle unit \"degrees\" at position 2"},
};

TEST(GaugeScript, RefusesWhatItCannotRunNamingScriptAndPosition) {
    for (const ErrorCase& c : kErrors) {
        FakeCockpit cockpit;
        try {
            compile_and_run(c.script, cockpit);
            ADD_FAILURE() << "no error for " << c.script;
        } catch (const ScriptError& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}

TEST(GaugeScript, AScriptThatCannotCompileHasNoEffect) {
    FakeCockpit cockpit;
    EXPECT_THROW(compile_and_run("1 (>L:a,bool) 1 (>K:PARKING_BRAKES) 1 bogus", cockpit),
                 ScriptError);
    EXPECT_TRUE(cockpit.locals.empty());
    EXPECT_TRUE(cockpit.events.empty());
}

TEST(GaugeScript, IntegerResultTruncatesAndSaturates) {
    struct Case {
        double value;
        int32_t expected;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // Fractions are cut toward zero, so -2.7 becomes -2 and 2147483647.9 still fits as INT32_MAX.
    // Converting an out-of-range double, an infinity or NaN to int32_t with a plain cast is
    // undefined in C++, so these need defined answers: the nearer limit, and 0 for NaN.
    const Case cases[] = {
        {1e10, INT32_MAX},
        {-1e10, INT32_MIN},
        {inf, INT32_MAX},
        {-inf, INT32_MIN},
        {std::nan(""), 0},
        {-2.7, -2},
        {2.7, 2},
        {0.0, 0},
        {2147483647.9, INT32_MAX},
        {-2147483648.9, INT32_MIN},
        {-0.5, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(script_value_to_int(c.value), c.expected) << c.value;
    }
}

TEST(GaugeScript, EventValueKeepsThe32BitPattern) {
    struct Case {
        double value;
        uint32_t expected;
    };
    // The accepted range joins both 32-bit types, -2147483648 to 4294967295. -1 keeps its signed
    // pattern and 3e9 its unsigned value. Beyond the ends the value saturates: 5e9 gives
    // 0xFFFFFFFF and -3e9 gives 0x80000000, the pattern of INT32_MIN. As a result, -1 and 5e9
    // cannot be told apart afterwards.
    const Case cases[] = {
        {-1, 0xFFFFFFFF},   {3e9, 3000000000u}, {5e9, 0xFFFFFFFF},
        {-3e9, 0x80000000}, {std::nan(""), 0},  {2.9, 2},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(script_value_to_event_value(c.value), c.expected) << c.value;
    }
}

TEST(KeyEventNames, NamesAndIdsMapBothWays) {
    // Goes through the whole table, so a new entry is checked without a change here. Two names
    // sharing an id would fail, as name_of() gives one name for both.
    for (const auto& entry : key_event_names().all()) {
        EXPECT_EQ(key_event_id(entry.name), entry.value) << entry.name;
        EXPECT_EQ(key_event_names().name_of(entry.value), entry.name) << entry.name;
        // Named ids stay within 0x30000 to 0x3FFFF, which keeps them apart from numbered events
        // such as 0x11100 and 0x1049F that scripts send with #.
        EXPECT_GE(entry.value, 0x30000u) << entry.name;
        EXPECT_LT(entry.value, 0x40000u) << entry.name;
    }
    // Lookup ignores case but needs the whole name: PARKING_BRAKE, one letter short, finds nothing
    // rather than the nearest entry.
    EXPECT_EQ(key_event_id("parking_brakes"), PARKING_BRAKES);
    EXPECT_EQ(key_event_id("PARKING_BRAKE"), std::nullopt);
    EXPECT_EQ(key_event_names().name_of(0x11100), "");
}

}  // namespace
}  // namespace deckhost
