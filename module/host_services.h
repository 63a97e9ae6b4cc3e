// The module's way to the host's panel services: the table whose address the
// host wrote into ImportTable before it initialised the module.
#pragma once

#include "module/host_interface.h"

#include "platform/export.h"

extern "C" DECK_EXPORT IMPORT_TABLE ImportTable;

inline PANELS* host_panels() { return ImportTable.panels; }

// Runs a gauge script for its effects alone.
inline void host_run_script(const char* script) {
    host_panels()->execute_calculator_code(script, nullptr, nullptr, nullptr);
}

// Runs a gauge script for its integer result, stored into *result. A result
// the host leaves unwritten keeps its previous value.
inline void host_evaluate_int(const char* script, int32_t* result) {
    host_panels()->execute_calculator_code(script, nullptr, result, nullptr);
}

// Runs a gauge script for its float result, stored into *result.
inline void host_evaluate_float(const char* script, double* result) {
    host_panels()->execute_calculator_code(script, result, nullptr, nullptr);
}

// Reads one host module variable: a record holding the id and zero
// elsewhere, filled by the host. A variable the host leaves unfilled reads
// as zero.
inline MODULE_VAR host_lookup_var(int32_t id) {
    MODULE_VAR var = {};
    var.id = id;
    host_panels()->lookup_var(&var);
    return var;
}

inline void host_send_event(uint32_t event_id, uint32_t value) {
    host_panels()->trigger_key_event(event_id, value);
}
