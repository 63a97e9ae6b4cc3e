// The cases of module_event_handler that live in files of their own.
#pragma once

void config_preset_apply();     // the configuration presets
void target_select_next();      // the target selector, one step up
void target_select_previous();  // the target selector, one step down
void dump_switch_request();     // the guarded fuel-dump switch
