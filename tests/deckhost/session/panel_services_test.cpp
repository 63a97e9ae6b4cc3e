// The panel services as the module meets them through the PANELS table:
// named variables and L: variables as one value, gauge scripts and their
// results, event delivery in both modes, handler registration, module
// variables and the element-list records. No module is loaded: the tests
// call the table the way module code does.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "deckhost/script/key_event_names.h"
#include "deckhost/session/module_variables.h"
#include "deckhost/session/panel_services.h"
#include "deckhost/world/aircraft.h"
#include "deckhost/world/cockpit.h"

namespace {

using namespace deckhost;

// What the test handlers saw, in order.
std::vector<std::string> journal;

// The user data is read as a C string, so this handler must be registered with a null-terminated
// string or with null. The journal entry then shows which registration the call came through.
void DECK_HOST_CALL first_handler(uint32_t id, uint32_t value, void* user_data) {
    journal.push_back("first " + std::to_string(id) + "=" + std::to_string(value) + " " +
                      (user_data ? static_cast<const char*>(user_data) : "null"));
}

void DECK_HOST_CALL second_handler(uint32_t id, uint32_t value, void*) {
    journal.push_back("second " + std::to_string(id) + "=" + std::to_string(value));
}

// Answers event 1 by sending event 2, as the module's handler answers some
// events with others.
void DECK_HOST_CALL echo_handler(uint32_t id, uint32_t value, void*) {
    // Written before the nested send, so that the journal shows whether event 2 arrived during
    // trigger_key_event or after this handler returned.
    journal.push_back("echo got " + std::to_string(id));
    // Event 2 gets no answer, which ends the exchange after one round.
    if (id == 1) {
        PanelServices::table()->trigger_key_event(2, value);
        journal.push_back("echo sent 2");
    }
}

// Has no end of its own: each delivery sends the same event again, so it stops only when the
// services refuse to deliver more.
void DECK_HOST_CALL loop_handler(uint32_t id, uint32_t value, void*) {
    PanelServices::table()->trigger_key_event(id, value);
}

// Gives each test its own cockpit, aircraft, module variables and services, with those services
// made current. Tests then act through the shared table and check the outcome on the members
// directly.
class PanelServicesTest : public ::testing::Test {
  protected:
    PanelServicesTest() : module_vars_(aircraft_), services_(cockpit_, aircraft_, module_vars_) {
        // The table is reached through a static function and carries no session argument, so its
        // entries act on whichever session is current. Without this call they would do nothing.
        services_.make_current();
        // The journal is global and would otherwise still hold the entries of an earlier test.
        journal.clear();
    }

    PANELS& panels() { return *PanelServices::table(); }

    // Runs `call` as module code does: inside a module callback.
    template <typename Call>
    void as_module(Call&& call) {
        // The wrapper matters for deferred delivery, where the end of the callback is the moment
        // at which queued events go out.
        services_.call_module(call);
    }

    // The order of these members is the order of construction: module_vars_ is built from
    // aircraft_, and services_ from all three others, so services_ must stay last. It is also
    // destroyed first, while the others still exist.
    Cockpit cockpit_;
    Aircraft aircraft_;
    ModuleVariables module_vars_;
    PanelServices services_;
};

TEST_F(PanelServicesTest, NamedVariableAndLVariableAreOneValue) {
    const int32_t id = panels().register_named_variable("switch_VideVite");
    // Registering a name again returns the id it already has, while a name that merely contains
    // the other gets its own.
    EXPECT_EQ(panels().register_named_variable("switch_VideVite"), id);
    EXPECT_NE(panels().register_named_variable("CacheSwitch_VideVite"), id);

    panels().set_named_variable_value(id, 1.0);
    int32_t from_script = -1;
    panels().execute_calculator_code("(L:switch_VideVite,bool)", nullptr, &from_script, nullptr);
    EXPECT_EQ(from_script, 1);

    // The bool unit on the store does not turn 0.7 into 1: the fraction comes back unchanged both
    // through the named variable and from the cockpit.
    panels().execute_calculator_code("0.7 (>L:switch_VideVite,bool)", nullptr, nullptr, nullptr);
    EXPECT_DOUBLE_EQ(panels().get_named_variable_value(id), 0.7);
    EXPECT_DOUBLE_EQ(cockpit_.local("switch_VideVite"), 0.7);
}

TEST_F(PanelServicesTest, RegisteringKeepsAValueTheScriptsGaveEarlier) {
    // The value exists before the name has an id, so registration has to adopt it and not start
    // the variable at 0.
    cockpit_.set_local("Target_Id_VC", 4.0);
    const int32_t id = panels().register_named_variable("Target_Id_VC");
    EXPECT_DOUBLE_EQ(panels().get_named_variable_value(id), 4.0);
}

TEST_F(PanelServicesTest, UnknownNamedVariableIdIsReportedNotFatal) {
    // This test registers nothing, so 99 is an id never handed out. The read returns 0 and the
    // write is ignored, and each adds one error.
    EXPECT_EQ(panels().get_named_variable_value(99), 0.0);
    panels().set_named_variable_value(99, 1.0);
    ASSERT_EQ(services_.errors().size(), 2u);
    EXPECT_NE(services_.errors()[0].what.find("id 99"), std::string::npos);
}

// A script with the value expected through each pointer. Scripts are postfix, so "3 2 >" asks
// whether 3 is greater than 2 and yields 1. The spoiler row reads an aircraft nobody has changed
// and expects its position not to exceed 57 percent.
struct ScriptCase {
    const char* script;
    double float_result;
    int32_t int_result;
};

// Results go out through both pointers; the integer by truncation toward
// zero, saturating, NaN as 0.
const ScriptCase kResults[] = {
    {"2.9", 2.9, 2},
    {"-2.9", -2.9, -2},
    {"1e12", 1e12, 2147483647},
    {"-1e12", -1e12, -2147483647 - 1},
    {"(A:SPOILERS LEFT POSITION, percent) 57 > ", 0.0, 0},
    {"3 2 >", 1.0, 1},
};

TEST_F(PanelServicesTest, ScriptResultsThroughBothPointers) {
    for (const ScriptCase& c : kResults) {
        SCOPED_TRACE(c.script);
        // No row expects -1 through either pointer, so a result that was never written cannot pass
        // for a correct one.
        double float_result = -1.0;
        int32_t int_result = -1;
        EXPECT_EQ(panels().execute_calculator_code(c.script, &float_result, &int_result, nullptr),
                  1);
        EXPECT_DOUBLE_EQ(float_result, c.float_result);
        EXPECT_EQ(int_result, c.int_result);
    }
}

TEST_F(PanelServicesTest, ScriptErrorIsReportedAndLeavesResultsUntouched) {
    // An unknown word, an unknown unit, an unknown event name and a block left open. The first
    // script has already read a value when it meets the bad word, so that value must not leak into
    // the results.
    const char* const kBad[] = {"(L:Clic,bool) frobnicate", "(A:PITOT HEAT, furlongs)",
                                "1 (>K:NO_SUCH_EVENT)", "1 if{ 2"};
    for (const char* script : kBad) {
        SCOPED_TRACE(script);
        double float_result = 42.0;
        int32_t int_result = 42;
        // Errors pile up over the loop, so each script is checked for adding exactly one to the
        // count before it.
        const size_t errors_before = services_.errors().size();
        EXPECT_EQ(panels().execute_calculator_code(script, &float_result, &int_result, nullptr), 0);
        EXPECT_EQ(float_result, 42.0);
        EXPECT_EQ(int_result, 42);
        ASSERT_EQ(services_.errors().size(), errors_before + 1);
        const std::string& what = services_.errors().back().what;
        EXPECT_NE(what.find(script), std::string::npos) << what;
        EXPECT_NE(what.find("position"), std::string::npos) << what;
    }
}

// The store consumes the 1, leaving nothing to hand back. That still counts as success: the call
// returns 1, and the caller's 42 stays because there is no value to replace it.
TEST_F(PanelServicesTest, ScriptWithoutValueLeavesResultsUntouched) {
    int32_t int_result = 42;
    EXPECT_EQ(panels().execute_calculator_code("1 (>L:Clic)", nullptr, &int_result, nullptr), 1);
    EXPECT_EQ(int_result, 42);
    EXPECT_EQ(cockpit_.local("Clic"), 1.0);
}

// The delivery mode is not set here, so the test also fixes immediate as the default. Handlers run
// in the order they were registered, both before trigger_key_event returns; 0x11100 appears in the
// journal in decimal, as 69888.
TEST_F(PanelServicesTest, ImmediateDeliveryReachesHandlersInsideTheCall) {
    static char tag[] = "tag";
    panels().register_key_event_handler(first_handler, tag);
    panels().register_key_event_handler(second_handler, nullptr);
    as_module([&] {
        panels().trigger_key_event(0x11100, 0);
        journal.push_back("trigger returned");
    });
    EXPECT_EQ(journal, (std::vector<std::string>{"first 69888=0 tag", "second 69888=0",
                                                 "trigger returned"}));
}

TEST_F(PanelServicesTest, DeferredDeliveryWaitsForTheCallbackToReturn) {
    services_.set_delivery(EventDelivery::deferred);
    panels().register_key_event_handler(second_handler, nullptr);
    // Both events are still queued when the callback writes its last entry, which is why that
    // entry comes first. Once the callback returns, the queue empties in the order of sending.
    as_module([&] {
        panels().trigger_key_event(5, 1);
        panels().trigger_key_event(6, 2);
        journal.push_back("callback returns");
        EXPECT_EQ(services_.pending_events(), 2u);
    });
    EXPECT_EQ(journal, (std::vector<std::string>{"callback returns", "second 5=1", "second 6=2"}));
    EXPECT_EQ(services_.pending_events(), 0u);
}

TEST_F(PanelServicesTest, AnEventSentByAHandlerComesBackInBothModes) {
    // Immediate delivery nests: the handler runs for event 2 inside its own call to
    // trigger_key_event, so "got 2" precedes "sent 2".
    const std::vector<std::string> immediate = {"echo got 1", "echo got 2", "echo sent 2"};
    // Deferred delivery lets the handler finish with event 1 first, so "sent 2" precedes "got 2".
    const std::vector<std::string> deferred = {"echo got 1", "echo sent 2", "echo got 2"};
    for (EventDelivery mode : {EventDelivery::immediate, EventDelivery::deferred}) {
        SCOPED_TRACE(event_delivery_name(mode));
        journal.clear();
        services_.set_delivery(mode);
        panels().register_key_event_handler(echo_handler, nullptr);
        services_.send_event(1, 0, EventSender::scenario);
        EXPECT_EQ(journal, mode == EventDelivery::immediate ? immediate : deferred);
        panels().unregister_key_event_handler(echo_handler, nullptr);
    }
    ASSERT_GE(services_.events().size(), 2u);
    // The log tells the two origins apart: event 1 was sent by the test as the scenario, event 2
    // came through the table from inside the handler.
    EXPECT_EQ(services_.events()[0].sender, EventSender::scenario);
    EXPECT_EQ(services_.events()[1].sender, EventSender::module);
}

// Unbounded, this would recurse until the stack ran out in immediate mode and keep the queue from
// ever emptying in deferred mode. The services must cut the chain in both and report the event as
// dropped.
TEST_F(PanelServicesTest, AHandlerThatAnswersEveryEventWithItselfIsStopped) {
    for (EventDelivery mode : {EventDelivery::immediate, EventDelivery::deferred}) {
        SCOPED_TRACE(event_delivery_name(mode));
        services_.set_delivery(mode);
        panels().register_key_event_handler(loop_handler, nullptr);
        services_.send_event(7, 0, EventSender::scenario);
        panels().unregister_key_event_handler(loop_handler, nullptr);
        ASSERT_FALSE(services_.errors().empty());
        EXPECT_NE(services_.errors().back().what.find("dropped"), std::string::npos);
    }
}

// A registration is the pair of function and user data. The same pair twice is delivered once, the
// same function with other data is delivered separately, and removing one pair leaves the other in
// place.
TEST_F(PanelServicesTest, HandlerRegistration) {
    static char one[] = "one";
    static char two[] = "two";
    panels().register_key_event_handler(first_handler, one);
    panels().register_key_event_handler(first_handler, one);  // no second delivery
    panels().register_key_event_handler(first_handler, two);  // another registration
    services_.send_event(3, 0, EventSender::scenario);
    EXPECT_EQ(journal, (std::vector<std::string>{"first 3=0 one", "first 3=0 two"}));

    journal.clear();
    panels().unregister_key_event_handler(first_handler, one);
    services_.send_event(4, 0, EventSender::scenario);
    EXPECT_EQ(journal, (std::vector<std::string>{"first 4=0 two"}));

    // Removing a pair that was never registered is the module's fault.
    panels().unregister_key_event_handler(second_handler, nullptr);
    // A count of one also shows that neither the repeated registration nor the valid removal was
    // reported as an error.
    ASSERT_EQ(services_.errors().size(), 1u);
}

TEST_F(PanelServicesTest, EventsReachTheSystemsAndTheCockpit) {
    // Starting from on makes the toggle visible, since 0 is also what an untouched switch would
    // read.
    cockpit_.set_local("Convertisseur_on", 1.0);
    panels().trigger_key_event(EVENT_CONVERTISSEUR_SWITCH, 0);
    EXPECT_EQ(cockpit_.local("Convertisseur_on"), 0.0);

    // The number on the script's stack becomes the event's value, which the log shows as 1. The
    // event passes through the same log as the one sent by the table, marked by by_script.
    panels().execute_calculator_code("1 (>K:FREEZE_ATTITUDE_SET)", nullptr, nullptr, nullptr);
    EXPECT_EQ(aircraft_.get("IS ATTITUDE FREEZE ON", 0, "bool"), 1.0);
    ASSERT_EQ(services_.events().size(), 2u);
    EXPECT_FALSE(services_.events()[0].by_script);
    EXPECT_TRUE(services_.events()[1].by_script);
    EXPECT_EQ(services_.events()[1].id, key_events::FREEZE_ATTITUDE_SET);
    EXPECT_EQ(services_.events()[1].value, 1u);
}

TEST_F(PanelServicesTest, CockpitTogglesFlipTheirSwitches) {
    struct Toggle {
        uint32_t id;
        const char* variable;
    };
    const Toggle kToggles[] = {
        {0x1100F, "Alternator_line_on"},   {0x11010, "Convertisseur_on"},
        {0x11011, "Switch_ADF1_Is_on_VC"}, {0x11012, "Switch_Com1_Is_on_VC"},
        {0x11013, "Switch_Nav1_Is_on_VC"}, {0x11014, "Switch_Nav2_Is_on_VC"},
        {0x11015, "Switch_XPDR_Is_on_VC"},
    };
    for (const Toggle& t : kToggles) {
        SCOPED_TRACE(t.variable);
        // The cockpit is called directly, without the services. A switch never set counts as off,
        // so the first toggle gives 1.
        EXPECT_TRUE(cockpit_.handle_key_event(t.id, 0));
        EXPECT_EQ(cockpit_.local(t.variable), 1.0);
        // Flipping by 1 minus the value would give -1 here; the toggle must test for non-zero and
        // write 0.
        cockpit_.set_local(t.variable, 2.0);  // any non-zero reading is on
        cockpit_.handle_key_event(t.id, 0);
        EXPECT_EQ(cockpit_.local(t.variable), 0.0);
    }
    // The return value says whether the cockpit handles the event, and this id is not one of its
    // own.
    EXPECT_FALSE(cockpit_.handle_key_event(0x11100, 0));
}

TEST_F(PanelServicesTest, LookupVarFillsKnownIdsAndLeavesOthersAsGiven) {
    aircraft_.set_attitude(-3.25);
    module_vars_.set(0x42, ModuleVarType::u32, 0x1830);

    // The caller fills in the id and lookup_var writes the value into the record; the caller then
    // reads the union member that suits the variable's type.
    MODULE_VAR attitude{};
    attitude.id = 77;
    panels().lookup_var(&attitude);
    EXPECT_EQ(attitude.var_value.f64, -3.25);

    MODULE_VAR adf{};
    // Nothing in this test sets variable 16, so the value read is the one it starts with.
    adf.id = 16;
    panels().lookup_var(&adf);
    EXPECT_EQ(adf.var_value.u32, 0x0345u);

    MODULE_VAR set_by_scenario{};
    set_by_scenario.id = 0x42;
    panels().lookup_var(&set_by_scenario);
    EXPECT_EQ(set_by_scenario.var_value.u32, 0x1830u);

    MODULE_VAR unknown{};
    unknown.id = 1234;
    // A recognisable pattern shows that an unknown id leaves the value alone; var_type likewise
    // keeps its initial 0.
    unknown.var_value.u32 = 0xDEADBEEF;
    panels().lookup_var(&unknown);
    EXPECT_EQ(unknown.var_value.u32, 0xDEADBEEFu);
    EXPECT_EQ(unknown.var_type, 0);
}

TEST_F(PanelServicesTest, ModuleVariable77IsTheAircraftsAttitude) {
    // Writing the module variable changes the aircraft itself, so there is no second copy to keep
    // in step. A wrong type and a value that does not fit the type are refused with different
    // exceptions: 77 holds an f64, and -1 lies outside u32.
    module_vars_.set(77, ModuleVarType::f64, 12.5);
    EXPECT_EQ(aircraft_.attitude(), 12.5);
    EXPECT_THROW(module_vars_.set(77, ModuleVarType::u32, 1), std::invalid_argument);
    EXPECT_THROW(module_vars_.set(16, ModuleVarType::u32, -1), std::out_of_range);
}

// Records are keyed by the address of the header, so two headers with equal contents stay apart.
// For each element the calls are counted by service, and the phase kept is that of the latest
// generate call, here 1 after 3.
TEST_F(PanelServicesTest, ElementServicesAreRecordedPerElement) {
    ELEMENT_HEADER first{};
    ELEMENT_HEADER second{};
    int handle = 0;
    panels().element_list_query(&first);
    panels().element_list_install(&first, &handle);
    panels().element_list_generate(&second, 3);
    panels().element_list_generate(&second, 1);

    const auto& elements = services_.elements();
    ASSERT_EQ(elements.size(), 2u);
    EXPECT_EQ(elements.at(&first).calls.at(ElementService::query), 1u);
    EXPECT_EQ(elements.at(&first).install_handle, reinterpret_cast<uintptr_t>(&handle));
    EXPECT_EQ(elements.at(&second).calls.at(ElementService::generate), 2u);
    EXPECT_EQ(elements.at(&second).last_phase, 1u);
    ASSERT_EQ(services_.element_call_count(), 4u);
    // Calls are numbered from 0 across all elements, so asking from 1 skips the query and starts
    // at the install.
    EXPECT_EQ(services_.element_calls_since(1).at(0).service, ElementService::install);
}

// Only the latest calls are kept in full; older ones leave only their count.
TEST_F(PanelServicesTest, ElementCallsKeepTheLatestInFull) {
    ELEMENT_HEADER element{};
    // With 36 calls more than are kept, numbers 0 to 35 fall out and the oldest one left is number
    // 36. The total and the count per element still include them.
    const uint64_t made = PanelServices::RECENT_ELEMENT_CALLS + 36;
    for (uint64_t i = 0; i < made; ++i) {
        panels().element_list_update(&element);
    }
    EXPECT_EQ(services_.element_call_count(), made);
    EXPECT_EQ(services_.elements().at(&element).calls.at(ElementService::update), made);
    const std::vector<ElementCall> kept = services_.element_calls_since(0);
    ASSERT_EQ(kept.size(), PanelServices::RECENT_ELEMENT_CALLS);
    EXPECT_EQ(kept.front().number, 36u);
    EXPECT_EQ(kept.back().number, made - 1);
    // The starting number is included, so made - 2 returns the last two calls, and made, one past
    // the last, returns none.
    EXPECT_EQ(services_.element_calls_since(made - 2).size(), 2u);
    EXPECT_TRUE(services_.element_calls_since(made).empty());
}

TEST(PanelServicesTable, EntriesDoNothingWithoutASession) {
    // Uses no fixture, since that would make a session current. The entries must then be harmless:
    // they return 0 and leave the caller's result and record as they were.
    ASSERT_EQ(PanelServices::current(), nullptr);
    PANELS& panels = *PanelServices::table();
    EXPECT_EQ(panels.register_named_variable("Test1"), 0);
    EXPECT_EQ(panels.get_named_variable_value(1), 0.0);
    int32_t result = 5;
    EXPECT_EQ(panels.execute_calculator_code("1", nullptr, &result, nullptr), 0);
    EXPECT_EQ(result, 5);
    MODULE_VAR record{};
    record.id = 77;
    panels.lookup_var(&record);
    EXPECT_EQ(record.var_value.f64, 0.0);
}

// Two sessions may exist side by side, but just one can be current. Taking over requires the
// holder to release first; until then make_current throws instead of replacing it.
TEST(PanelServicesTable, OneSessionAtATime) {
    Cockpit cockpit;
    Aircraft aircraft;
    ModuleVariables module_vars(aircraft);
    PanelServices first(cockpit, aircraft, module_vars);
    PanelServices second(cockpit, aircraft, module_vars);
    first.make_current();
    EXPECT_THROW(second.make_current(), std::logic_error);
    first.release_current();
    second.make_current();
    EXPECT_EQ(PanelServices::current(), &second);
}

}  // namespace
