// What each gauge does on the three services its callback acts on. The
// callback frame (gauge_callback.cpp) picks the entry; the gauges'
// own files fill them in.
#pragma once

struct gauge_logic {
    void (*connect)();     // the gauge connects to its window
    void (*pre_update)();  // before every panel update
    void (*disconnect)();  // the gauge is removed from the panel
};

extern const gauge_logic launch_bar_attitude_logic;   // SurGonflage
extern const gauge_logic fuel_dump_logic;             // VideVite
extern const gauge_logic acceleration_control_logic;  // AccelerationControl
extern const gauge_logic tank_level_setting_logic;    // ReglageCarburant
