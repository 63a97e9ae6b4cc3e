// The panel services behind the PANELS table: element-list records, named
// variables, gauge scripts, events and module variables.
#include "deckhost/session/panel_services.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "deckhost/script/units.h"

namespace deckhost {

namespace {

// The table's entry functions carry no session argument, so they find theirs through this pointer.
// That is why only one session can be current in a process.
PanelServices* current_services = nullptr;

// Runs one service for the module: outside the allocation count, against the
// current services, with nothing thrown back into module code.
template <typename Result, typename Body>
Result serve(std::string_view service, Result fallback, Body&& body) {
    // Declared first so that it is destroyed last: the service, and the building of any error text
    // below, all run outside the allocation count.
    HostServiceScope scope;
    PanelServices* services = PanelServices::current();
    if (services == nullptr) {
        return fallback;
    }
    try {
        return body(*services);
    } catch (const std::exception& error) {
        services->note_error(std::string(service) + ": " + error.what());
    } catch (...) {
        services->note_error(std::string(service) + ": unknown failure");
    }
    return fallback;
}

// Adapts a service without a result to serve, which needs a value to return; the int is discarded.
template <typename Body>
void serve_void(std::string_view service, Body&& body) {
    serve<int>(service, 0, [&](PanelServices& services) {
        body(services);
        return 0;
    });
}

// All element-list entries meet here. The argument is the module handle for install, the phase for
// generate and 0 for the others.
void element_entry(ElementService service, const ELEMENT_HEADER* element, uintptr_t argument) {
    serve_void(element_service_name(service),
               [&](PanelServices& s) { s.element_service(service, element, argument); });
}

void DECK_HOST_CALL entry_query(ELEMENT_HEADER* element) {
    element_entry(ElementService::query, element, 0);
}
void DECK_HOST_CALL entry_install(ELEMENT_HEADER* element, void* handle) {
    element_entry(ElementService::install, element, reinterpret_cast<uintptr_t>(handle));
}
void DECK_HOST_CALL entry_initialize(ELEMENT_HEADER* element) {
    element_entry(ElementService::initialize, element, 0);
}
void DECK_HOST_CALL entry_update(ELEMENT_HEADER* element) {
    element_entry(ElementService::update, element, 0);
}
void DECK_HOST_CALL entry_generate(ELEMENT_HEADER* element, uint32_t phase) {
    element_entry(ElementService::generate, element, phase);
}
void DECK_HOST_CALL entry_plot(ELEMENT_HEADER* element) {
    element_entry(ElementService::plot, element, 0);
}
void DECK_HOST_CALL entry_erase(ELEMENT_HEADER* element) {
    element_entry(ElementService::erase, element, 0);
}
void DECK_HOST_CALL entry_kill(ELEMENT_HEADER* element) {
    element_entry(ElementService::kill, element, 0);
}
void DECK_HOST_CALL entry_register_handler(KEY_EVENT_HANDLER handler, void* user_data) {
    serve_void("register_key_event_handler",
               [&](PanelServices& s) { s.register_key_event_handler(handler, user_data); });
}
void DECK_HOST_CALL entry_unregister_handler(KEY_EVENT_HANDLER handler, void* user_data) {
    serve_void("unregister_key_event_handler",
               [&](PanelServices& s) { s.unregister_key_event_handler(handler, user_data); });
}
// The fallback 0 reaches the module only when no session is current or the service threw, as
// trigger_key_event itself returns 1.
int32_t DECK_HOST_CALL entry_trigger(uint32_t id, uint32_t value) {
    return serve<int32_t>("trigger_key_event", 0,
                          [&](PanelServices& s) { return s.trigger_key_event(id, value); });
}
int32_t DECK_HOST_CALL entry_register_variable(const char* name) {
    return serve<int32_t>("register_named_variable", 0,
                          [&](PanelServices& s) { return s.register_named_variable(name); });
}
double DECK_HOST_CALL entry_get_variable(int32_t id) {
    return serve<double>("get_named_variable_value", 0.0,
                         [&](PanelServices& s) { return s.get_named_variable_value(id); });
}
void DECK_HOST_CALL entry_set_variable(int32_t id, double value) {
    serve_void("set_named_variable_value",
               [&](PanelServices& s) { s.set_named_variable_value(id, value); });
}
int32_t DECK_HOST_CALL entry_execute(const char* code, double* float_result, int32_t* int_result,
                                     const char** string_result) {
    return serve<int32_t>("execute_calculator_code", 0, [&](PanelServices& s) {
        return s.execute_calculator_code(code, float_result, int_result, string_result);
    });
}
void DECK_HOST_CALL entry_lookup_var(MODULE_VAR* record) {
    serve_void("lookup_var", [&](PanelServices& s) { s.lookup_var(record); });
}

// Entries are matched to the fields of PANELS by position. Several share one signature, such as
// query, update and kill, so swapping two of those would compile and silently call the wrong
// service.
PANELS panels_table = {
    entry_query,
    entry_install,
    entry_initialize,
    entry_update,
    entry_generate,
    entry_plot,
    entry_erase,
    entry_kill,
    entry_register_handler,
    entry_unregister_handler,
    entry_trigger,
    entry_register_variable,
    entry_get_variable,
    entry_set_variable,
    entry_execute,
    entry_lookup_var,
};

// Made before main: a service's name is looked up before it runs, while the
// module's allocations are still being counted, so it must allocate nothing.
const Choices<ElementService> kElementServices{
    "element service",
    {{"element_list_query", ElementService::query},
     {"element_list_install", ElementService::install},
     {"element_list_initialize", ElementService::initialize},
     {"element_list_update", ElementService::update},
     {"element_list_generate", ElementService::generate},
     {"element_list_plot", ElementService::plot},
     {"element_list_erase", ElementService::erase},
     {"element_list_kill", ElementService::kill}}};

const Choices<EventDelivery> kEventDeliveries{
    "event delivery",
    {{"immediate", EventDelivery::immediate}, {"deferred", EventDelivery::deferred}}};

const Choices<EventSender> kEventSenders{
    "event sender", {{"module", EventSender::module}, {"scenario", EventSender::scenario}}};

}  // namespace

std::string_view element_service_name(ElementService service) {
    return kElementServices.name_of(service);
}

const Choices<EventDelivery>& event_deliveries() {
    return kEventDeliveries;
}

std::string_view event_delivery_name(EventDelivery delivery) {
    return kEventDeliveries.name_of(delivery);
}

std::string_view event_sender_name(EventSender sender) {
    return kEventSenders.name_of(sender);
}

// What the gauge scripts read and change: the cockpit's L: variables, the
// aircraft systems' A: variables and the events they send.
class PanelServices::Environment : public ScriptEnvironment {
  public:
    // One is built for each script run. The sender travels with it so that events the script
    // raises are logged under whoever started the script, the module or a scenario.
    Environment(PanelServices& services, EventSender sender)
        : services_(services), sender_(sender) {}

    double local(const std::string& name) override { return services_.cockpit_.local(name); }
    void set_local(const std::string& name, double value) override {
        services_.cockpit_.set_local(name, value);
    }
    double simvar(const std::string& name, int index, const std::string& unit) override {
        return services_.aircraft_.get(name, index, unit);
    }
    void send_event(uint32_t event_id, uint32_t value) override {
        // The final true marks the event in the log as sent by a script rather than directly.
        services_.raise(event_id, value, sender_, true);
    }

  private:
    PanelServices& services_;
    EventSender sender_;
};

PanelServices::PanelServices(Cockpit& cockpit, Aircraft& aircraft, ModuleVariables& module_vars)
    : cockpit_(cockpit), aircraft_(aircraft), module_vars_(module_vars) {}

// A session that is not the current one leaves the pointer alone, so destroying it does not cut
// off the session that is running.
PanelServices::~PanelServices() {
    release_current();
}

PANELS* PanelServices::table() {
    return &panels_table;
}

// Calling this again for the session that is already current is harmless; a second session must
// wait until the first has released its place.
void PanelServices::make_current() {
    if (current_services != nullptr && current_services != this) {
        throw std::logic_error("another host session is running in this process");
    }
    current_services = this;
}

void PanelServices::release_current() {
    if (current_services == this) {
        current_services = nullptr;
    }
}

PanelServices* PanelServices::current() {
    return current_services;
}

void PanelServices::note_error(std::string what) {
    errors_.push_back({frame_, std::move(what)});
}

// Events still waiting in the queue are discarded as well, but only the handlers are counted in
// the result.
size_t PanelServices::drop_handlers() {
    const size_t dropped = handlers_.size();
    handlers_.clear();
    pending_.clear();
    return dropped;
}

void PanelServices::element_service(ElementService service, const ELEMENT_HEADER* element,
                                    uintptr_t argument) {
    // The recent calls form a ring: call number n sits in slot n modulo RECENT_ELEMENT_CALLS,
    // overwriting the oldest. The number is stored with the call and is raised only afterwards, so
    // the first call is number 0.
    recent_element_calls_[element_call_count_ % RECENT_ELEMENT_CALLS] = {
        element_call_count_, service, element, argument};
    ++element_call_count_;
    // The element's address serves only as a key here and is not read through; the first call for
    // an address creates its record.
    ElementRecord& record = elements_[element];
    ++record.calls[service];
    if (service == ElementService::install) {
        record.install_handle = argument;
    } else if (service == ElementService::generate) {
        record.last_phase = static_cast<uint32_t>(argument);
    }
}

std::vector<ElementCall> PanelServices::element_calls_since(uint64_t from) const {
    // Calls already overwritten are skipped, so the list may start later than asked. If the ring
    // held 4 and 10 calls had been made, kept_from would be 6 and asking from 2 would give calls 6
    // to 9. The test before the subtraction keeps the unsigned difference from wrapping while the
    // ring is not yet full.
    const uint64_t kept_from =
        element_call_count_ > RECENT_ELEMENT_CALLS ? element_call_count_ - RECENT_ELEMENT_CALLS : 0;
    std::vector<ElementCall> calls;
    for (uint64_t number = std::max(from, kept_from); number < element_call_count_; ++number) {
        calls.push_back(recent_element_calls_[number % RECENT_ELEMENT_CALLS]);
    }
    return calls;
}

// A handler is identified by function and user data together, so one function may be registered
// several times with different data.
bool PanelServices::is_registered(const RegisteredHandler& handler) const {
    return std::any_of(handlers_.begin(), handlers_.end(), [&](const RegisteredHandler& h) {
        return h.handler == handler.handler && h.user_data == handler.user_data;
    });
}

void PanelServices::register_key_event_handler(KEY_EVENT_HANDLER handler, void* user_data) {
    if (handler == nullptr) {
        note_error("register_key_event_handler: null handler");
        return;
    }
    // Registering the same pair twice must not deliver every event twice.
    if (!is_registered({handler, user_data})) {
        handlers_.push_back({handler, user_data});
    }
}

void PanelServices::unregister_key_event_handler(KEY_EVENT_HANDLER handler, void* user_data) {
    const auto before = handlers_.size();
    handlers_.erase(std::remove_if(handlers_.begin(), handlers_.end(),
                                   [&](const RegisteredHandler& h) {
                                       return h.handler == handler && h.user_data == user_data;
                                   }),
                    handlers_.end());
    // An unchanged size means no pair matched, which is reported as an error but changes nothing.
    if (handlers_.size() == before) {
        note_error("unregister_key_event_handler: the handler was not registered");
    }
}

int32_t PanelServices::trigger_key_event(uint32_t id, uint32_t value) {
    raise(id, value, EventSender::module, false);
    return 1;
}

void PanelServices::send_event(uint32_t id, uint32_t value, EventSender sender) {
    raise(id, value, sender, false);
}

// Every event is logged here, before it is known whether it will be delivered, queued or dropped.
// In deferred mode an event raised while module code or another delivery is running only joins the
// queue. Otherwise it is delivered at once, inside this call, and handlers that raise further
// events nest in deliver.
void PanelServices::raise(uint32_t id, uint32_t value, EventSender sender, bool by_script) {
    events_.push_back({frame_, id, value, sender, by_script});
    if (delivery_ == EventDelivery::deferred && (module_depth_ > 0 || delivery_depth_ > 0)) {
        pending_.push_back({id, value});
        return;
    }
    deliver(id, value);
    // In deferred mode the handlers just called may have queued events of their own; this is where
    // they go out once the outermost delivery has ended.
    deliver_pending_when_idle();
}

// Both depths must be zero, so a queued event does not reach a handler in the middle of a module
// callback or of another event's delivery.
void PanelServices::deliver_pending_when_idle() {
    if (module_depth_ == 0 && delivery_depth_ == 0) {
        deliver_pending();
    }
}

void PanelServices::deliver(uint32_t id, uint32_t value) {
    // Stops handlers that keep triggering events from exhausting the stack. The outermost delivery
    // sees depth 0, so exactly MAX_EVENT_NESTING deliveries can be open at once and the next one
    // is dropped with an error.
    if (delivery_depth_ >= MAX_EVENT_NESTING) {
        note_error("event " + hex(id) + " dropped: events nested more than " +
                   std::to_string(MAX_EVENT_NESTING) + " deep");
        return;
    }
    ++delivery_depth_;
    // The aircraft handles the event before the cockpit, and both before the module, so handlers
    // see the updated state. If the aircraft throws, the cockpit misses the event, but the
    // module's handlers still receive it.
    try {
        aircraft_.handle_key_event(id, value);
        cockpit_.handle_key_event(id, value);
    } catch (const std::exception& error) {
        note_error("event " + hex(id) + ": " + error.what());
    }
    // A handler may register or remove handlers while it runs; each one
    // registered when the event arrived gets it unless removed meanwhile.
    const std::vector<RegisteredHandler> receivers = handlers_;
    for (const RegisteredHandler& receiver : receivers) {
        if (is_registered(receiver)) {
            call_module([&] { receiver.handler(id, value, receiver.user_data); });
        }
    }
    --delivery_depth_;
}

// Sends queued events in the order they were raised. Events raised during a delivery are added at
// the back and picked up by this same loop, which is why a nested call can return at once.
void PanelServices::deliver_pending() {
    if (draining_) {
        return;
    }
    draining_ = true;
    size_t delivered = 0;
    while (!pending_.empty()) {
        // The limit ends chains in which each event queues another. It is tested only while
        // something is still waiting, so a queue that empties after exactly MAX_DEFERRED_PER_CALL
        // deliveries reports nothing; beyond that the rest is dropped with a single error.
        if (delivered == MAX_DEFERRED_PER_CALL) {
            note_error(std::to_string(pending_.size()) + " deferred events dropped: more than " +
                       std::to_string(MAX_DEFERRED_PER_CALL) + " after one callback");
            pending_.clear();
            break;
        }
        // Copied and removed before delivery, because handlers may add to the queue while the
        // event is being delivered.
        const PendingEvent event = pending_.front();
        pending_.pop_front();
        deliver(event.id, event.value);
        ++delivered;
    }
    draining_ = false;
}

int32_t PanelServices::register_named_variable(const char* name) {
    if (name == nullptr) {
        note_error("register_named_variable: null name");
        return 0;
    }
    return cockpit_.register_variable(name);
}

// The id is turned into a name first, and the value is read by that name, the same way scripts
// read their local variables. An unknown id gives 0 and an error.
double PanelServices::get_named_variable_value(int32_t id) {
    const std::string* name = cockpit_.name_of(id);
    if (name == nullptr) {
        note_error("get_named_variable_value: no named variable has id " + std::to_string(id));
        return 0.0;
    }
    return cockpit_.local(*name);
}

void PanelServices::set_named_variable_value(int32_t id, double value) {
    const std::string* name = cockpit_.name_of(id);
    if (name == nullptr) {
        note_error("set_named_variable_value: no named variable has id " + std::to_string(id));
        return;
    }
    cockpit_.set_local(*name, value);
}

// Finds the compiled form in two steps: by the address of the text, then by the text itself. The
// address alone proves nothing, as a buffer may be refilled with another script, so the remembered
// text is compared each time. On a mismatch the text is looked up in compiled_, and compiled only
// if it is new there.
ScriptResult PanelServices::run(std::string_view script, EventSender sender) {
    const CompiledScripts::value_type*& compiled = compiled_at_[script.data()];
    if (compiled == nullptr || compiled->first != script) {
        auto found = compiled_.find(script);
        if (found == compiled_.end()) {
            // If compiling throws, nothing is stored, so a faulty script is compiled again, and
            // fails again, each time it is run.
            found = compiled_.emplace(std::string(script), GaugeScript::compile(script)).first;
        }
        // This keeps a pointer to an entry of compiled_, so entries there must stay in place and
        // must not be removed while compiled_at_ refers to them.
        compiled = &*found;
    }
    // Counted before the run: a script that fails while running is included, one that does not
    // compile is not.
    ++scripts_run_;
    Environment environment(*this, sender);
    return compiled->second.run(environment);
}

ScriptResult PanelServices::run_script(const std::string& script) {
    return run(script, EventSender::scenario);
}

// Arms a fault for scripts containing the given text. Without a count it stays armed; with one it
// is removed after that many failures.
void PanelServices::fail_scripts(std::string text, std::optional<uint64_t> count,
                                 std::string label) {
    failing_scripts_.push_back({std::move(text), count, std::move(label)});
}

std::vector<PanelServices::ArmedScriptFault> PanelServices::armed_script_faults() const {
    std::vector<ArmedScriptFault> out;
    for (const FailingScripts& fault : failing_scripts_) {
        // The count reported is what remains, since fails lowers it. A fault armed for 3 that has
        // struck once shows 1 hit and 2 left, and a used-up fault is no longer listed.
        out.push_back({fault.label, fault.hits, fault.count});
    }
    return out;
}

// True when the script is one the host fails to run; uses up one of the
// count of the first such fault.
bool PanelServices::fails(const char* script) {
    for (auto it = failing_scripts_.begin(); it != failing_scripts_.end(); ++it) {
        // The search is by substring and stops at the first armed fault that matches, so where two
        // match, only the earlier one is charged.
        if (std::strstr(script, it->text.c_str()) != nullptr) {
            ++it->hits;
            // The label is copied before the erase below, which invalidates the iterator.
            scripts_failed_in_frame_.push_back({it->label, script});
            if (it->count && --*it->count == 0) {
                failing_scripts_.erase(it);
            }
            ++scripts_failed_;
            return true;
        }
    }
    return false;
}

// Returns 1 when the script ran, even if it left no value, and 0 when it could not. Any result
// pointer may be null if the caller does not want that form.
int32_t PanelServices::execute_calculator_code(const char* code, double* float_result,
                                               int32_t* int_result, const char** string_result) {
    if (code == nullptr) {
        note_error("execute_calculator_code: null script");
        return 0;
    }
    // An armed fault strikes before compilation: the script does not run, scripts_run_ stays as it
    // was and no error is noted.
    if (!failing_scripts_.empty() && fails(code)) {
        return 0;
    }
    ScriptResult result{};
    try {
        result = run(code, EventSender::module);
    } catch (const ScriptError& error) {
        note_error(std::string("execute_calculator_code: ") + error.what());
        return 0;
    } catch (const UnitError& error) {
        note_error(std::string("execute_calculator_code: script \"") + code +
                   "\": " + error.what());
        return 0;
    }
    // A script that leaves nothing on the stack has no value to hand back:
    // the caller's results keep what they held.
    if (result.has_value) {
        if (float_result != nullptr) {
            *float_result = result.value;
        }
        if (int_result != nullptr) {
            *int_result = script_value_to_int(result.value);
        }
        if (string_result != nullptr) {
            char text[32];
            // Seventeen significant digits are enough to read the same double back, so 0.1 becomes
            // 0.10000000000000001. The longest such text, with sign, point and exponent, is 24
            // characters and fits the buffer.
            std::snprintf(text, sizeof text, "%.17g", result.value);
            // The text lives in the session so that the pointer outlasts this call; the next
            // script that returns a string overwrites it. It is written after the run, so scripts
            // run by nested events cannot disturb this result.
            string_result_ = text;
            *string_result = string_result_.c_str();
        }
    }
    return 1;
}

void PanelServices::lookup_var(MODULE_VAR* record) {
    if (record == nullptr) {
        note_error("lookup_var: null record");
        return;
    }
    // An id the host does not have leaves the record untouched and is not noted as an error, as
    // the returned false is ignored.
    module_vars_.lookup(*record);
}

}  // namespace deckhost
