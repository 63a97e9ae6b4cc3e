// The module's way to the host's panel services: the table whose address the
// host wrote into ImportTable before it initialised the module.
#pragma once

#include <stdint.h>
#include <string.h>

#include "module/host_interface.h"

#include "module/win32/export.h"

extern "C" DECK_EXPORT IMPORT_TABLE ImportTable;

inline PANELS* host_panels() {
    return ImportTable.panels;
}

// Runs a gauge script for its effects alone.
inline void host_run_script(const char* script) {
    host_panels()->execute_calculator_code(script, nullptr, nullptr, nullptr);
}

// A script read that the host fails to run leaves its result unwritten, and
// the service's success flag is not looked at. So before each read the
// result is set to a mark that no script the module reads can give; a mark
// still there afterwards means the value is unknown for this call, and the
// caller does nothing that rests on it. A script result is never taken from
// an earlier read.
//
// The integer mark is one above the lowest 32-bit integer. The module reads
// flags, percentages, counts and small numbers; the lowest integer itself is
// what any value below the 32-bit range gives, but only a value within one
// of -2147483647 gives the mark. The float mark is a quiet NaN with a payload
// of its own, which no arithmetic makes: a script may give a NaN, but not
// this one.
constexpr int32_t SCRIPT_INT_UNREAD = INT32_MIN + 1;
constexpr uint64_t SCRIPT_FLOAT_UNREAD_BITS = 0x7FF80000DEC00001ull;

// Runs a gauge script for its integer result, stored into *result. False,
// with *result holding SCRIPT_INT_UNREAD, when the host gave no result.
inline bool host_evaluate_int(const char* script, int32_t* result) {
    *result = SCRIPT_INT_UNREAD;
    host_panels()->execute_calculator_code(script, nullptr, result, nullptr);
    return *result != SCRIPT_INT_UNREAD;
}

// Runs a gauge script for its float result, stored into *result. False,
// with *result holding the float mark, when the host gave no result.
inline bool host_evaluate_float(const char* script, double* result) {
    const uint64_t mark = SCRIPT_FLOAT_UNREAD_BITS;
    memcpy(result, &mark, sizeof *result);
    host_panels()->execute_calculator_code(script, result, nullptr, nullptr);
    uint64_t bits = 0;
    memcpy(&bits, result, sizeof bits);
    return bits != SCRIPT_FLOAT_UNREAD_BITS;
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
