/*
 * Stands in for the host's panel services: each function in the table turns its call into one
 * PanelCall and appends it to a shared log, doing none of the work asked for. A test puts the
 * address from recording_panels() into the module's import table, drives the module and reads the
 * log through recorded_panel_calls(). Log and table last for the whole process, so a test that
 * wants only its own calls clears the log first.
 */
#include "tests/module/recording_panels.h"

#include <cstdlib>

namespace {

std::vector<PanelCall> calls;

void record(const char* service, const void* subject, uintptr_t argument = 0) {
    calls.push_back({service, subject, argument});
}

void DECK_HOST_CALL query(ELEMENT_HEADER* e) { record("element_list_query", e); }
void DECK_HOST_CALL install(ELEMENT_HEADER* e, void* handle) {
    record("element_list_install", e, reinterpret_cast<uintptr_t>(handle));
}
void DECK_HOST_CALL initialize(ELEMENT_HEADER* e) { record("element_list_initialize", e); }
void DECK_HOST_CALL update(ELEMENT_HEADER* e) { record("element_list_update", e); }
void DECK_HOST_CALL generate(ELEMENT_HEADER* e, uint32_t phase) {
    record("element_list_generate", e, phase);
}
void DECK_HOST_CALL plot(ELEMENT_HEADER* e) { record("element_list_plot", e); }
void DECK_HOST_CALL erase(ELEMENT_HEADER* e) { record("element_list_erase", e); }
void DECK_HOST_CALL kill(ELEMENT_HEADER* e) { record("element_list_kill", e); }
void DECK_HOST_CALL register_handler(KEY_EVENT_HANDLER h, void* user_data) {
    record("register_key_event_handler", reinterpret_cast<const void*>(h),
           reinterpret_cast<uintptr_t>(user_data));
}
void DECK_HOST_CALL unregister_handler(KEY_EVENT_HANDLER h, void* user_data) {
    record("unregister_key_event_handler", reinterpret_cast<const void*>(h),
           reinterpret_cast<uintptr_t>(user_data));
}
int32_t DECK_HOST_CALL trigger(uint32_t id, uint32_t value) {
    // The id is stored in the pointer field as a number; it may be compared but not dereferenced.
    record("trigger_key_event", reinterpret_cast<const void*>(uintptr_t{id}), value);
    return 0;
}
int32_t DECK_HOST_CALL register_variable(const char* name) {
    // The log keeps the address of the name, not its text, so two equal strings at different
    // addresses compare as different.
    record("register_named_variable", name);
    return 1;
}
double DECK_HOST_CALL get_variable(int32_t id) {
    // A negative id is sign-extended by the cast: -1 is logged as the largest uintptr_t.
    record("get_named_variable_value", nullptr, static_cast<uintptr_t>(id));
    return 0.0;
}
void DECK_HOST_CALL set_variable(int32_t id, double) {
    record("set_named_variable_value", nullptr, static_cast<uintptr_t>(id));
}
int32_t DECK_HOST_CALL execute(const char* code, double*, int32_t*, const char**) {
    record("execute_calculator_code", code);
    return 1;
}
void DECK_HOST_CALL lookup(MODULE_VAR* var) { record("lookup_var", var); }

// Filled by position, so the order must follow the fields of PANELS. Several entries have the same
// signature, and swapping two of those would still compile but log the wrong service.
PANELS table = {query,         install,           initialize,         update,
                generate,      plot,              erase,              kill,
                register_handler, unregister_handler, trigger,        register_variable,
                get_variable,  set_variable,      execute,            lookup};

}  // namespace

std::vector<PanelCall>& recorded_panel_calls() { return calls; }
PANELS* recording_panels() { return &table; }
