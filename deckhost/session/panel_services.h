// The host's panel services: the PANELS table that deckhost writes into the
// module's ImportTable, and the session-side object behind it.
//
// The table's entries are plain functions with the host's calling convention;
// each forwards to the PanelServices object that is current (one per process
// at a time). With none current an entry does nothing and returns 0.
//
// Events. Every event, whoever sends it, goes to the aircraft systems model,
// then to the cockpit, then to every registered handler with its user data,
// in registration order. Delivery is immediate (inside the call that sent the
// event) or deferred (queued until the module callback or handler that is
// running has returned, then delivered in the order sent), chosen per
// session. Every event sent is logged with its sender.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "deckhost/platform/allocation_count.h"
#include "deckhost/script/gauge_script.h"
#include "deckhost/session/module_variables.h"
#include "deckhost/text/text.h"
#include "deckhost/world/aircraft.h"
#include "deckhost/world/cockpit.h"
#include "module/host_interface.h"

namespace deckhost {

enum class EventDelivery { immediate, deferred };
enum class EventSender { module, scenario };

// "immediate", "deferred": the names scenarios and reports give them.
const Choices<EventDelivery>& event_deliveries();
std::string_view event_delivery_name(EventDelivery delivery);
std::string_view event_sender_name(EventSender sender);

struct EventRecord {
    uint64_t frame;
    uint32_t id;
    uint32_t value;
    EventSender sender;
    bool by_script;  // a gauge script's (>K:...) rather than trigger_key_event
};

// The element-list services, in the order of the PANELS table.
enum class ElementService { query, install, initialize, update, generate, plot, erase, kill };

std::string_view element_service_name(ElementService service);  // "element_list_query" ...

// One call of an element-list service. Calls are numbered from 0 in the
// order made.
struct ElementCall {
    uint64_t number;
    ElementService service;
    const ELEMENT_HEADER* element;
    uintptr_t argument;  // install: the handle; generate: the phase
};

// What the element-list services saw of one element.
struct ElementRecord {
    std::map<ElementService, uint64_t> calls;  // by service
    uintptr_t install_handle = 0;
    uint32_t last_phase = 0;
};

// A fault of the module's use of a service, or of a script it ran. Reported,
// never fatal: the service returns as the host would and the run goes on.
struct HostError {
    uint64_t frame;
    std::string what;
};

struct RegisteredHandler {
    KEY_EVENT_HANDLER handler;
    void* user_data;
};

class PanelServices {
  public:
    // Events delivered inside one another deeper than this are dropped and
    // reported: a module that answers an event by sending it again would
    // otherwise never return.
    static constexpr int MAX_EVENT_NESTING = 32;
    // Deferred events delivered after one callback, at most.
    static constexpr size_t MAX_DEFERRED_PER_CALL = 10000;
    // Element-list calls kept in full, the latest ones. Every gauge calls
    // three element services a frame: keeping them all would grow without
    // end over a long run.
    static constexpr size_t RECENT_ELEMENT_CALLS = 64;

    PanelServices(Cockpit& cockpit, Aircraft& aircraft, ModuleVariables& module_vars);
    ~PanelServices();
    PanelServices(const PanelServices&) = delete;
    PanelServices& operator=(const PanelServices&) = delete;

    // The table to write into ImportTable. The same for every session.
    static PANELS* table();

    // Makes this object the one the table forwards to. Throws
    // std::logic_error if another one is current.
    void make_current();
    void release_current();
    static PanelServices* current();

    void set_delivery(EventDelivery delivery) { delivery_ = delivery; }
    EventDelivery delivery() const { return delivery_; }

    // The frame stamped on events and errors from now on.
    // A new frame; the log of the scripts failed in the last one is cleared.
    void set_frame(uint64_t frame) {
        frame_ = frame;
        scripts_failed_in_frame_.clear();
    }
    uint64_t frame() const { return frame_; }

    // Runs `call` as module code: allocations are counted, and in deferred
    // mode the events it queued are delivered once the outermost module call
    // (and the delivery of the event it was handling, if any) has returned.
    // Every call from the host into the module goes here.
    template <typename Call>
    void call_module(Call&& call) {
        {
            ModuleDepth depth(*this);
            call();
        }
        deliver_pending_when_idle();
    }

    // An event sent from outside the module (the scenario, the cockpit).
    void send_event(uint32_t id, uint32_t value, EventSender sender);

    // Runs a gauge script as the cockpit would; its K: events are the
    // scenario's. Throws ScriptError.
    ScriptResult run_script(const std::string& script);

    // The services, as the table's entries call them.
    void element_service(ElementService service, const ELEMENT_HEADER* element, uintptr_t argument);
    void register_key_event_handler(KEY_EVENT_HANDLER handler, void* user_data);
    void unregister_key_event_handler(KEY_EVENT_HANDLER handler, void* user_data);
    int32_t trigger_key_event(uint32_t id, uint32_t value);
    int32_t register_named_variable(const char* name);
    double get_named_variable_value(int32_t id);
    void set_named_variable_value(int32_t id, double value);
    int32_t execute_calculator_code(const char* code, double* float_result, int32_t* int_result,
                                    const char** string_result);
    void lookup_var(MODULE_VAR* record);

    void note_error(std::string what);

    // Scripts of the module that the host fails to run: every one whose text
    // contains `text`, the next `count` of them or all from now on. Such a
    // script is not run: execute_calculator_code returns 0 and leaves the
    // results as they were.
    // `label` names the fault in what it did and in what is left of it.
    void fail_scripts(std::string text, std::optional<uint64_t> count, std::string label = {});
    void clear_failing_scripts() { failing_scripts_.clear(); }
    uint64_t scripts_failed() const { return scripts_failed_; }
    // A script the host failed to run, and the fault that failed it.
    struct FailedScript {
        std::string label;
        std::string script;
    };
    const std::vector<FailedScript>& scripts_failed_in_frame() const {
        return scripts_failed_in_frame_;
    }
    // A failing-script fault still set: how many scripts it failed, and
    // how many more it is to fail (empty: every one, for good).
    struct ArmedScriptFault {
        std::string label;
        uint64_t hits;
        std::optional<uint64_t> count_left;
    };
    std::vector<ArmedScriptFault> armed_script_faults() const;

    // Forgets every handler (and every event still waiting for them), as
    // the host does when it unloads the module that registered them.
    // Returns how many handlers were still registered.
    size_t drop_handlers();

    const std::vector<EventRecord>& events() const { return events_; }
    // Forgets the events logged so far: a long run that checks the world
    // rather than the log keeps it from growing.
    void clear_event_log() { events_.clear(); }
    // The number the next element-list call will get: the calls made so far.
    uint64_t element_call_count() const { return element_call_count_; }
    // The calls numbered `from` on that are still kept, oldest first.
    std::vector<ElementCall> element_calls_since(uint64_t from) const;
    const std::map<const ELEMENT_HEADER*, ElementRecord>& elements() const { return elements_; }
    const std::vector<HostError>& errors() const { return errors_; }
    const std::vector<RegisteredHandler>& handlers() const { return handlers_; }
    size_t pending_events() const { return pending_.size(); }
    uint64_t scripts_run() const { return scripts_run_; }

  private:
    class ModuleDepth {
      public:
        explicit ModuleDepth(PanelServices& services) : services_(services) {
            ++services_.module_depth_;
        }
        ~ModuleDepth() { --services_.module_depth_; }
        ModuleDepth(const ModuleDepth&) = delete;
        ModuleDepth& operator=(const ModuleDepth&) = delete;

      private:
        PanelServices& services_;
        ModuleCallScope scope_;
    };

    class Environment;
    struct FailingScripts {
        std::string text;
        std::optional<uint64_t> count;
        std::string label;
        uint64_t hits = 0;
    };
    struct PendingEvent {
        uint32_t id;
        uint32_t value;
    };

    void raise(uint32_t id, uint32_t value, EventSender sender, bool by_script);
    void deliver(uint32_t id, uint32_t value);
    // Deferred events wait until no module code runs and no event is being
    // handed round, so that every handler sees events in the order sent.
    void deliver_pending_when_idle();
    void deliver_pending();
    bool is_registered(const RegisteredHandler& handler) const;
    bool fails(const char* script);
    ScriptResult run(std::string_view script, EventSender sender);

    Cockpit& cockpit_;
    Aircraft& aircraft_;
    ModuleVariables& module_vars_;
    EventDelivery delivery_ = EventDelivery::immediate;
    uint64_t frame_ = 0;
    int module_depth_ = 0;
    int delivery_depth_ = 0;
    bool draining_ = false;
    std::vector<RegisteredHandler> handlers_;
    std::deque<PendingEvent> pending_;
    std::vector<EventRecord> events_;
    std::array<ElementCall, RECENT_ELEMENT_CALLS> recent_element_calls_{};
    uint64_t element_call_count_ = 0;
    std::map<const ELEMENT_HEADER*, ElementRecord> elements_;
    std::vector<HostError> errors_;
    using CompiledScripts = std::map<std::string, GaugeScript, std::less<>>;
    CompiledScripts compiled_;  // found without a copy
    // The module hands over its scripts from the same addresses frame after
    // frame: the last script seen at each address, confirmed by its text
    // before use, is found without searching compiled_.
    std::unordered_map<const char*, const CompiledScripts::value_type*> compiled_at_;
    std::string string_result_;
    uint64_t scripts_run_ = 0;
    std::vector<FailingScripts> failing_scripts_;
    uint64_t scripts_failed_ = 0;
    std::vector<FailedScript> scripts_failed_in_frame_;
};

}  // namespace deckhost
