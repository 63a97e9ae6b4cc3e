// The module's event handler, driven through deckhost: the spoiler
// interlock, the spoilers-off button, the re-sent event, the guarded
// fuel-dump switch, the presets and the target selector. Every case runs in
// both of deckhost's delivery modes, so that no path depends on whether an
// event the handler sends comes back inside the send or after it.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "deckhost/session/session.h"

namespace {

using deckhost::EventDelivery;
using deckhost::EventSender;
using deckhost::Session;
using deckhost::SessionOptions;

using SentEvent = std::pair<uint32_t, uint32_t>;

// Holds the session in which the module runs, and the helpers that drive and observe it. A test
// sets cockpit locals and aircraft variables, sends an event as the cockpit would, then reads the
// events the module sent, the locals and the aircraft. session_ is the only state the fixture
// keeps: start() replaces it and finish() closes it after checking for host errors and memory left
// allocated. SetUp() and TearDown() do this once per test, and table tests do it again for each
// row.
class EventHandler : public ::testing::TestWithParam<EventDelivery> {
  protected:
    void SetUp() override { start(); }
    void TearDown() override { finish(); }

    // A fresh session: a table of cases starts one per row.
    void start() {
        // Drops the old session first. Assignment alone would build the new one while the old one
        // still existed, and the two would overlap.
        session_.reset();
        SessionOptions options;
        options.module_path = DECK_MODULE_PATH;
        // The parameter of the test instance: this one line is what runs each case in both
        // delivery modes.
        options.delivery = GetParam();
        session_ = std::make_unique<Session>(options);
    }

    void finish() {
        // A table test finishes its last row itself and TearDown() then calls this again, so a
        // session that has ended is left alone. When an ASSERT leaves a test early, that later
        // call is the one that closes the session.
        if (session_->ended()) {
            return;
        }
        // Any error the host recorded fails the test, even if its own expectations held.
        // ADD_FAILURE does not return, so all of them are listed.
        for (const auto& error : session_->services().errors()) {
            ADD_FAILURE() << "host error: " << error.what;
        }
        session_->end();
        // Read after end(), so that what the module frees while shutting down is not counted
        // against it.
        EXPECT_EQ(session_->module_allocations(), 0u);
    }

    // An event from the cockpit.
    void send(uint32_t id, uint32_t value = 0) {
        // Tests check results right after this call, so they count on the events sent in answer
        // having been handled by the time it returns, in deferred mode too.
        session_->services().send_event(id, value, EventSender::scenario);
    }

    // The events the module sent with trigger_key_event (not the host
    // events its scripts send, which the aircraft model answers).
    std::vector<SentEvent> sent_by_module() const {
        // Collects from the start of the session, not since the last send, and keeps the order of
        // sending. A test that sends twice sees the answers to both.
        std::vector<SentEvent> sent;
        for (const auto& event : session_->services().events()) {
            if (event.sender == EventSender::module && !event.by_script) {
                sent.emplace_back(event.id, event.value);
            }
        }
        return sent;
    }

    // A local that was never set reads as 0 too, so where a test must tell the two apart it asks
    // has_local().
    double local(const std::string& name) const { return session_->cockpit().local(name); }
    bool has_local(const std::string& name) const { return session_->cockpit().has(name); }
    void set_local(const std::string& name, double value) {
        session_->cockpit().set_local(name, value);
    }
    void set_percent(const char* simvar, double percent) {
        session_->aircraft().set(simvar, 0, percent, "percent");
    }
    void set_bool(const char* simvar, int index, bool on) {
        // Written as 1 or 0 in the bool unit. The index picks the engine, with 0 for variables
        // that have none.
        session_->aircraft().set(simvar, index, on ? 1.0 : 0.0, "bool");
    }
    double simvar(const char* name, int index, const char* unit) const {
        return session_->aircraft().get(name, index, unit);
    }

    std::unique_ptr<Session> session_;
};

// Gives the suffix of each test's name, which GoogleTest requires to be unique and made of
// letters, digits and underscores.
std::string delivery_name(const ::testing::TestParamInfo<EventDelivery>& info) {
    return info.param == EventDelivery::immediate ? "Immediate" : "Deferred";
}

// ---------------------------------------------------------------- spoilers

struct InterlockCase {
    uint32_t event;
    double spoilers_percent;
    double gear_percent;
    // True when both positions are above their limits and the handler should answer with an event.
    bool acts;
};

// Each limit is tried at its exact value and just above it, with the other position well clear, so
// one row tests one comparison. For 0x10022, spoilers at 57 do nothing and at 57.5 act; gear at 30
// does nothing and at 30.5 acts.
const InterlockCase kInterlock[] = {
    {0x10022, 57.0, 100.0, false},                                 // strictly above 57
    {0x10022, 57.5, 100.0, true},  {0x10022, 100.0, 30.0, false},  // strictly above 30
    {0x10022, 100.0, 30.5, true},  {0x10022, 0.0, 0.0, false},
    {0x10035, 50.0, 100.0, false},  // strictly above 50
    {0x10035, 50.5, 100.0, true},  {0x10035, 100.0, 30.0, false},
    {0x10035, 100.0, 31.0, true},
};

TEST_P(EventHandler, SpoilerInterlockThresholdsAreStrict) {
    for (const InterlockCase& row : kInterlock) {
        start();
        SCOPED_TRACE(::testing::Message() << std::hex << row.event << std::dec << " spoilers "
                                          << row.spoilers_percent << " gear " << row.gear_percent);
        set_percent("SPOILERS LEFT POSITION", row.spoilers_percent);
        set_percent("GEAR LEFT POSITION", row.gear_percent);
        send(row.event);
        // Stays empty for a row that does not act, so a stray event fails as surely as a missing
        // one.
        std::vector<SentEvent> expected;
        if (row.acts) {
            // Each request has its own answer, always with value 0: 0x10022 gives 0x10210 and
            // 0x10035 gives 0x10211.
            expected.push_back({row.event == 0x10022 ? 0x10210u : 0x10211u, 0});
        }
        EXPECT_EQ(sent_by_module(), expected);
        // Presence is the test, as the local's 0 could also mean unset. Only 0x10035 writes it,
        // and only when the interlock is met.
        EXPECT_EQ(has_local("Spoiler_Is_Off"), row.acts && row.event == 0x10035);
        finish();
    }
}

TEST_P(EventHandler, InterlockAt57WritesNoVariable) {
    set_percent("SPOILERS LEFT POSITION", 80);
    set_percent("GEAR LEFT POSITION", 100);
    send(0x10022);
    EXPECT_EQ(sent_by_module(), (std::vector<SentEvent>{{0x10210, 0}}));
    // Looks at the whole set of variables, so a write under any name fails.
    EXPECT_TRUE(session_->cockpit().variables().empty());
}

TEST_P(EventHandler, InterlockAt50InvertsTheSpoilersOffButtonThroughTheReturningEvent) {
    set_percent("SPOILERS LEFT POSITION", 80);
    set_percent("GEAR LEFT POSITION", 100);
    set_local("SpoilersOFF_Button", 0);
    send(0x10035);
    // The button turns because the 0x10211 that the module sends comes back to it as an event: 0
    // becomes 1 here and 0 again after the second request. Handling that event twice, or also
    // inverting the button directly, would leave it where it was.
    EXPECT_EQ(local("SpoilersOFF_Button"), 1.0);
    EXPECT_EQ(local("Spoiler_Is_Off"), 1.0);
    send(0x10035);
    EXPECT_EQ(local("SpoilersOFF_Button"), 0.0);
    EXPECT_EQ(sent_by_module(), (std::vector<SentEvent>{{0x10211, 0}, {0x10211, 0}}));
}

TEST_P(EventHandler, SpoilersOffButtonToggles) {
    // The button is not set beforehand: an unset local counts as 0, so the first press gives 1.
    // The 99 sent next shows that the event's value plays no part.
    send(0x10211);
    EXPECT_EQ(local("SpoilersOFF_Button"), 1.0);
    send(0x10211, 99);
    EXPECT_EQ(local("SpoilersOFF_Button"), 0.0);
    EXPECT_TRUE(sent_by_module().empty());
}

TEST_P(EventHandler, ResendRequestSendsThreeWhateverItsValue) {
    send(0x10356, 0);
    send(0x10356, 7);
    send(0x10356, 0xFFFFFFFF);
    // Three requests give exactly three answers, so the 0x10355 that goes out must not set off
    // another.
    EXPECT_EQ(sent_by_module(), (std::vector<SentEvent>{{0x10355, 3}, {0x10355, 3}, {0x10355, 3}}));
}

// ---------------------------------------------------------------- dump switch

struct DumpSwitchCase {
    double guard;
    double switch_before;
    // A refused click must leave no trace at all, not even the sound cue, so the test checks both.
    bool passes;  // the click cue and a write
    double switch_after;
};

// Any comparison with NaN other than "not equal" is false, so range checks written in the usual
// way let it through. It needs a row of its own.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Values are cut to whole numbers, not rounded: a switch at 0.7 counts as 0 and goes to 1, where
// rounding would have read 1 and cleared it. C++ leaves the conversion of 1e10 to a 32-bit integer
// undefined, so those rows pin the outcome: still non-zero, hence a closed guard or a switch that
// is on.
const DumpSwitchCase kDumpSwitch[] = {
    {1.0, 0.0, false, 0.0},  {-1.0, 0.0, false, 0.0},   // the guard refuses
    {1e10, 0.0, false, 0.0}, {-1e10, 0.0, false, 0.0},  // beyond 32 bits: still refused
    {0.5, 0.0, true, 1.0},   {0.0, 0.0, true, 1.0},     // 0.5 counts as 0
    {kNaN, 0.0, true, 1.0},                             // NaN counts as 0
    {0.0, 0.7, true, 1.0},   {0.0, 1.0, true, 0.0},     // 0.7 counts as off
    {0.0, 2.0, true, 0.0},   {0.0, 1e10, true, 0.0},
};

TEST_P(EventHandler, DumpSwitchGuardAndToggle) {
    for (const DumpSwitchCase& row : kDumpSwitch) {
        // Each row needs a new session, because Clic stays set once a click has passed and would
        // hide a later refusal.
        start();
        SCOPED_TRACE(::testing::Message()
                     << "guard " << row.guard << " switch " << row.switch_before);
        set_local("CacheSwitch_VideVite", row.guard);
        set_local("switch_VideVite", row.switch_before);
        send(0x11100);
        EXPECT_EQ(has_local("Clic"), row.passes);
        if (row.passes) {
            EXPECT_EQ(local("Clic"), 1.0);
            EXPECT_EQ(local("switch_VideVite"), row.switch_after);
        } else {
            EXPECT_EQ(local("switch_VideVite"), row.switch_before);
        }
        EXPECT_TRUE(sent_by_module().empty());
        finish();
    }
}

TEST_P(EventHandler, DumpSwitchAlternatesWhileTheGuardIsLifted) {
    set_local("CacheSwitch_VideVite", 0);
    // Runs in one session, so each click starts from what the last one wrote: 0 to 1, 1 to 0, 0 to
    // 1.
    for (double expected : {1.0, 0.0, 1.0}) {
        send(0x11100);
        EXPECT_EQ(local("switch_VideVite"), expected);
    }
}

// ---------------------------------------------------------------- presets

const char* const kSwitches[] = {
    "Alternator_line_on",   "Convertisseur_on",     "Switch_ADF1_Is_on_VC", "Switch_Com1_Is_on_VC",
    "Switch_Nav1_Is_on_VC", "Switch_Nav2_Is_on_VC", "Switch_XPDR_Is_on_VC"};
// In the same order as kSwitches: the toggle of a switch is 0x1100F plus its position.
// Convertisseur_on is second and has 0x11010, Switch_Nav2_Is_on_VC is sixth and has 0x11014. Keep
// the two lists in step.
const std::vector<SentEvent> kAllToggles = {{0x1100F, 0}, {0x11010, 0}, {0x11011, 0}, {0x11012, 0},
                                            {0x11013, 0}, {0x11014, 0}, {0x11015, 0}};

TEST_P(EventHandler, PresetOneSwitchesTheSystemsOff) {
    for (const char* name : kSwitches) {
        // Everything starts opposite to what preset 1 should leave, so a switch the preset misses
        // shows up. The brake starts off for the same reason, as the preset sets it.
        set_local(name, 1);
    }
    set_local("Config_Moteur", 1);
    set_bool("ELECTRICAL MASTER BATTERY", 0, true);
    set_bool("GENERAL ENG GENERATOR SWITCH", 1, true);
    set_bool("PITOT HEAT", 0, true);
    set_bool("GENERAL ENG FUEL VALVE", 1, true);
    session_->aircraft().set("GENERAL ENG MIXTURE LEVER POSITION", 1, 80, "percent");
    set_bool("BRAKE PARKING INDICATOR", 0, false);

    send(0x1049F);

    // The seven toggles, in order, and the cockpit answered each one.
    EXPECT_EQ(sent_by_module(), kAllToggles);
    for (const char* name : kSwitches) {
        // The module only sends the toggles; the locals turn to 0 when those events come back and
        // are handled, so this checks the whole round trip.
        EXPECT_EQ(local(name), 0.0) << name;
    }
    for (const char* name : {"CacheSwitch_Generator", "Alt_Excit_CoverIsOn", "Alternator_excit_on",
                             "Switch_Ventilation", "Ventilation_CoverIsOn", "Switch_FuelPump",
                             "FuelPump_CoverIsOn", "Centrale_on", "Radiosonde_on"}) {
        // These were never set, and an unset local reads 0 as well. Only its presence proves that
        // the preset wrote it.
        EXPECT_TRUE(has_local(name)) << name;
        EXPECT_EQ(local(name), 0.0) << name;
    }
    EXPECT_EQ(local("ADF_Range_VC"), 1.0);
    EXPECT_EQ(simvar("ELECTRICAL MASTER BATTERY", 0, "bool"), 0.0);
    EXPECT_EQ(simvar("GENERAL ENG GENERATOR SWITCH", 1, "bool"), 0.0);
    EXPECT_EQ(simvar("PITOT HEAT", 0, "bool"), 0.0);
    EXPECT_EQ(simvar("GENERAL ENG FUEL VALVE", 1, "bool"), 0.0);
    // Asks only that the lever moved towards lean, not by how much.
    EXPECT_LT(simvar("GENERAL ENG MIXTURE LEVER POSITION", 1, "percent"), 80.0);
    EXPECT_EQ(simvar("BRAKE PARKING INDICATOR", 0, "bool"), 1.0);
    EXPECT_EQ(local("Config_Validation"), 1.0);
    EXPECT_EQ(local("Clic"), 1.0);
}

TEST_P(EventHandler, PresetTwoSwitchesTheSystemsOn) {
    // No switch is set here: unset reads as 0, so all seven stand the wrong way for preset 2 and
    // get toggled.
    set_local("Config_Moteur", 2);
    session_->aircraft().set("GENERAL ENG MIXTURE LEVER POSITION", 1, 80, "percent");
    send(0x1049F);
    EXPECT_EQ(sent_by_module(), kAllToggles);
    for (const char* name : kSwitches) {
        EXPECT_EQ(local(name), 1.0) << name;
    }
    EXPECT_EQ(local("CacheSwitch_Generator"), 1.0);
    EXPECT_EQ(local("Radiosonde_on"), 1.0);
    EXPECT_EQ(local("ADF_Range_VC"), 1.0);
    EXPECT_EQ(simvar("ELECTRICAL MASTER BATTERY", 0, "bool"), 1.0);
    EXPECT_EQ(simvar("GENERAL ENG GENERATOR SWITCH", 1, "bool"), 1.0);
    EXPECT_EQ(simvar("PITOT HEAT", 0, "bool"), 1.0);
    EXPECT_EQ(simvar("GENERAL ENG FUEL VALVE", 1, "bool"), 1.0);
    // Not inverted: preset 2 leans the mixture and sets the brake too.
    EXPECT_LT(simvar("GENERAL ENG MIXTURE LEVER POSITION", 1, "percent"), 80.0);
    EXPECT_EQ(simvar("BRAKE PARKING INDICATOR", 0, "bool"), 1.0);
}

struct PresetToggleCase {
    double preset;
    // Given to all seven switches at once, so a row expects either every toggle or none.
    double switch_state;
    bool toggles;
};

// A switch is toggled on an exact match with 1 or 0. A state of 2 is neither, so both presets
// leave it alone. Only presets 1 and 2 toggle anything, after the number is cut to a whole one:
// 1.9 acts as 1.
const PresetToggleCase kPresetToggles[] = {
    {1, 1, true},  {1, 0, false}, {1, 2, false},   // preset 1 toggles what is on
    {2, 0, true},  {2, 1, false}, {2, 2, false},   // preset 2 toggles what is off
    {0, 1, false}, {3, 0, false}, {1.9, 1, true},  // 1.9 counts as 1
};

TEST_P(EventHandler, PresetTogglesOnlySwitchesThatStandTheWrongWay) {
    for (const PresetToggleCase& row : kPresetToggles) {
        start();
        SCOPED_TRACE(::testing::Message()
                     << "preset " << row.preset << " switches " << row.switch_state);
        set_local("Config_Moteur", row.preset);
        for (const char* name : kSwitches) {
            set_local(name, row.switch_state);
        }
        send(0x1049F);
        EXPECT_EQ(sent_by_module(), row.toggles ? kAllToggles : std::vector<SentEvent>{});
        // Expected in every row, also for presets 0 and 3: the validation and the click do not
        // depend on a preset having run.
        EXPECT_EQ(local("Config_Validation"), 1.0);
        EXPECT_EQ(local("Clic"), 1.0);
        finish();
    }
}

TEST_P(EventHandler, NoPresetRunsNoPresetScript) {
    set_local("Config_Moteur", 3);
    set_bool("BRAKE PARKING INDICATOR", 0, false);
    send(0x1049F);
    // Both presets write this local, so its absence shows that neither ran.
    EXPECT_FALSE(has_local("ADF_Range_VC"));
    EXPECT_FALSE(has_local("CacheSwitch_Generator"));
    EXPECT_EQ(simvar("BRAKE PARKING INDICATOR", 0, "bool"), 0.0);
    EXPECT_TRUE(sent_by_module().empty());
}

TEST_P(EventHandler, PresetTogglesFollowStatesReadBeforeAnyScript) {
    // Some switches on, some off: preset 1 toggles exactly those on.
    set_local("Config_Moteur", 1);
    set_local("Convertisseur_on", 1);
    // The other five switches are left unset and count as off, which is already what preset 1
    // wants.
    set_local("Switch_Nav2_Is_on_VC", 1);
    send(0x1049F);
    EXPECT_EQ(sent_by_module(), (std::vector<SentEvent>{{0x11010, 0}, {0x11014, 0}}));
}

// ---------------------------------------------------------------- targets

constexpr uint32_t kNext = 0x10486;
constexpr uint32_t kPrevious = 0x10485;

struct TargetCase {
    double total;
    double selector;
    uint32_t event;
    // What Target_Id_VC holds after the event.
    double written;
};

// Next adds one and returns to 0 on reaching the total, which counts as 12 at most: total 20 with
// selector 11 gives 12, hence 0. Previous takes one off, but from 0 or below goes to the total
// less one: total 5 with selector 0 gives 4. A total of 0 gives 0 both ways. Fractions are cut, so
// 2.7 steps to 3. The lowest total less one is -2147483649, which no 32-bit integer holds, so that
// step needs a wider type.
const TargetCase kTargets[] = {
    {0, 3, kNext, 0},
    {0, 3, kPrevious, 0},
    {5, 4, kNext, 0},
    {5, 0, kPrevious, 4},
    {5, 1, kNext, 2},
    {5, 3, kPrevious, 2},
    {20, 11, kNext, 0},
    {20, 0, kPrevious, 11},
    {13, 0, kPrevious, 11},
    {12, 0, kPrevious, 11},
    {12, 10, kNext, 11},
    {5, 9, kNext, 0},
    {5, 9, kPrevious, 8},  // above the range: stepped, not brought in
    {5, 2.7, kNext, 3},
    {5, -3, kNext, -2},
    {5, -3, kPrevious, 4},
    // At the 32-bit limits the steps do not overflow.
    {2147483647.0, 2147483647.0, kNext, 0},
    {5, 2147483647.0, kPrevious, 2147483646.0},
    {5, -2147483648.0, kPrevious, 4},
    {-2147483648.0, 0, kPrevious, -2147483649.0},
    {-2147483648.0, 3, kNext, 0},
    {5, 1e10, kNext, 0},  // a selector beyond 32 bits is held at the limit
    {5, 1e10, kPrevious, 2147483646.0},
};

TEST_P(EventHandler, TargetSelectorSteps) {
    for (const TargetCase& row : kTargets) {
        start();
        SCOPED_TRACE(::testing::Message() << (row.event == kNext ? "next" : "previous") << " total "
                                          << row.total << " selector " << row.selector);
        set_local("Total_Target", row.total);
        set_local("Target_Id_VC", row.selector);
        // Set to 1 beforehand so that the 0 expected below can only come from the event.
        set_local("PHI_Vecteur_Is_On", 1);
        send(row.event);
        EXPECT_EQ(local("Target_Id_VC"), row.written);
        EXPECT_EQ(local("PHI_Vecteur_Is_On"), 0.0);
        EXPECT_EQ(local("Clic"), 1.0);
        finish();
    }
}

TEST_P(EventHandler, SteppingThroughFiveTargetsWraps) {
    set_local("Total_Target", 5);
    std::vector<double> seen;
    for (int i = 0; i < 6; ++i) {
        send(kNext);
        seen.push_back(local("Target_Id_VC"));
    }
    // The selector is unset and starts as 0. Five steps go 1, 2, 3, 4 and back to 0, and the sixth
    // gives 1. The two steps back then go from 1 to 0 and from 0 round to 4.
    EXPECT_EQ(seen, (std::vector<double>{1, 2, 3, 4, 0, 1}));
    send(kPrevious);
    send(kPrevious);
    EXPECT_EQ(local("Target_Id_VC"), 4.0);
}

// ---------------------------------------------------- failing script reads

// A script the host fails to run gives no value, and no case acts on a value
// it did not read: each row sets the cockpit up, runs the event once with
// every script answered (so that a stale value would be at hand), changes
// the cockpit, then runs it again with one script failing.
struct FailingReadCase {
    const char* what;
    uint32_t event;
    std::vector<std::pair<const char*, double>> before;    // cockpit, first run
    std::vector<std::pair<const char*, double>> after;     // cockpit, second run
    // Matched against the script's text. It has to be specific enough to hit the one read that the
    // row is about.
    const char* failing;                                   // a part of the failing script
    std::vector<SentEvent> sent_second;                    // by the second run
    std::vector<std::pair<const char*, double>> expected;  // cockpit after it
};

// The values are chosen so that a stale read, a fresh read and no read end differently. In the
// list length row the selector is 2 after the first run: the old total of 5 would give 3, the new
// total of 2 would give 0, and only leaving it unwritten keeps 2. In the preset row
// CacheSwitch_Generator would become 0 under preset 1 and 1 under preset 2, so the 7 survives only
// if neither ran.
const FailingReadCase kFailingReads[] = {
    {"preset number not read: no preset runs, the validation and click follow",
     0x1049F,
     {{"Config_Moteur", 1}},
     {{"Config_Moteur", 2}, {"CacheSwitch_Generator", 7}, {"Config_Validation", 0}},
     "(L:Config_Moteur",
     {},
     {{"CacheSwitch_Generator", 7}, {"Config_Validation", 1}}},
    {"switch state not read: no toggle for that switch",
     0x1049F,
     {{"Config_Moteur", 2}},
     {{"Convertisseur_on", 0}},
     "(L:Convertisseur_on",
     {},
     {{"Convertisseur_on", 0}}},
    {"list length not read: the selector is not written",
     0x10486,
     {{"Total_Target", 5}, {"Target_Id_VC", 1}},
     {{"Total_Target", 2}, {"PHI_Vecteur_Is_On", 1}, {"Clic", 0}},
     "(L:Total_Target",
     {},
     {{"Target_Id_VC", 2}, {"PHI_Vecteur_Is_On", 0}, {"Clic", 1}}},
    {"list length not read, previous target",
     0x10485,
     {{"Total_Target", 5}, {"Target_Id_VC", 0}},
     {{"Total_Target", 0}},
     "(L:Total_Target",
     {},
     {{"Target_Id_VC", 4}}},
};

TEST_P(EventHandler, NoCaseActsOnAScriptValueNotRead) {
    for (const FailingReadCase& row : kFailingReads) {
        start();
        SCOPED_TRACE(row.what);
        for (const auto& [name, value] : row.before) {
            set_local(name, value);
        }
        send(row.event);
        // The list also holds what the first run sent, so its length marks where the second run
        // begins. In the switch state row the first run alone sends seven toggles.
        const size_t sent_first = sent_by_module().size();
        for (const auto& [name, value] : row.after) {
            set_local(name, value);
        }
        // Armed only now, after the first run, and for one script: the other reads of the second
        // run still get their values.
        session_->services().fail_scripts(row.failing, 1);
        send(row.event);
        // Proves that the text matched a script which really ran. Without this check a misspelt
        // text would let the row run with no failure in it.
        EXPECT_EQ(session_->services().scripts_failed(), 1u);
        const std::vector<SentEvent> sent = sent_by_module();
        EXPECT_EQ(std::vector<SentEvent>(sent.begin() + sent_first, sent.end()), row.sent_second);
        for (const auto& [name, value] : row.expected) {
            EXPECT_EQ(local(name), value) << name;
        }
        finish();
    }
}

// The interlock with its results from an event that met it: a spoiler or
// gear script that fails the next time leaves the interlock unmet.
TEST_P(EventHandler, InterlockIsNotMetOnAResultNotRead) {
    for (const char* failing : {"(A:SPOILERS LEFT POSITION", "(A:GEAR LEFT POSITION"}) {
        for (uint32_t event : {0x10022u, 0x10035u}) {
            start();
            SCOPED_TRACE(::testing::Message() << failing << " " << std::hex << event);
            set_percent("SPOILERS LEFT POSITION", 80);
            set_percent("GEAR LEFT POSITION", 100);
            send(event);
            // The first event must have been answered, or an unanswered second one would prove
            // nothing. The ASSERT leaves the test at once, and TearDown() closes the open session.
            ASSERT_EQ(sent_by_module().size(), 1u);
            // Only the value whose script fails drops.
            set_percent(failing[4] == 'S' ? "SPOILERS LEFT POSITION" : "GEAR LEFT POSITION", 0);
            session_->services().fail_scripts(failing, 1);
            send(event);
            EXPECT_EQ(sent_by_module().size(), 1u);
            finish();
        }
    }
}

// ---------------------------------------------------------------- others

TEST_P(EventHandler, UnknownEventChangesNothing) {
    set_local("SpoilersOFF_Button", 1);
    // With both positions at 100 the interlock is met, so an id wrongly taken for one of its
    // requests would send an event.
    set_percent("SPOILERS LEFT POSITION", 100);
    set_percent("GEAR LEFT POSITION", 100);
    // A copy, as auto drops any reference. It keeps the earlier state for the comparison at the
    // end.
    const auto before = session_->cockpit().variables();
    // Includes direct neighbours of handled ids, 0x10021 and 0x11101, the two ends of the range,
    // and 0x10210 and 0x10355, which the module itself sends and must not act on when they return.
    for (uint32_t id : {0u, 0x10021u, 0x10210u, 0x10355u, 0x11101u, 0xFFFFFFFFu}) {
        send(id, 1);
    }
    EXPECT_TRUE(sent_by_module().empty());
    EXPECT_EQ(session_->cockpit().variables(), before);
}

// Gives every TEST_P above two instances, named Immediate and Deferred. A new delivery mode has to
// be added here and to delivery_name(), which calls anything but immediate Deferred, and names
// must not repeat.
INSTANTIATE_TEST_SUITE_P(BothDeliveries, EventHandler,
                         ::testing::Values(EventDelivery::immediate, EventDelivery::deferred),
                         delivery_name);

}  // namespace
