// The values steps name: events by number or by name, and tank levels
// given as percentages, converted as the module converts them.
#include <gtest/gtest.h>

#include <string>

#include "deckhost/drive/event_names.h"
#include "deckhost/drive/reference.h"
#include "deckhost/script/key_event_names.h"

namespace {

using namespace deckhost;

// One row of the lookup table: the text a step may give and the number it must resolve to.
struct EventName {
    const char* text;
    uint32_t id;
};

// Names and hex text go through the same resolve_event, so the table mixes both, including a key
// event name that has no EVENT_ prefix.
TEST(StepValues, EventsByNumberAndByName) {
    const EventName kNames[] = {
        {"EVENT_DUMP_SWITCH", 0x11100},
        {"EVENT_XPDR_SWITCH", 0x11015},
        {"0x10022", 0x10022},
        {"FREEZE_ATTITUDE_SET", key_events::FREEZE_ATTITUDE_SET},
    };
    for (const EventName& name : kNames) {
        SCOPED_TRACE(name.text);
        // The result is an optional, so this check has to stop the test before the next line
        // dereferences an empty one.
        ASSERT_TRUE(resolve_event(name.text).has_value());
        EXPECT_EQ(*resolve_event(name.text), name.id);
    }
    // A prefix without digits is refused, and so is 0x123456789, whose nine hex digits do not fit
    // in 32 bits.
    EXPECT_FALSE(resolve_event("0x").has_value());
    EXPECT_FALSE(resolve_event("0x123456789").has_value());
    EXPECT_EQ(event_label(0x11100), "EVENT_DUMP_SWITCH");
    EXPECT_EQ(event_label(0x10210), "EVENT_SPOILER_INTERLOCK_57_ANSWER");
    EXPECT_EQ(event_label(0x10211), "EVENT_SPOILERS_OFF_TOGGLE");
    // A number that has no name is labelled with its own hex text, a form resolve_event accepts as
    // well.
    EXPECT_EQ(event_label(0x12345), "0x12345");
    // Every event name the cockpit interface names is one a scenario takes.
    for (const char* name :
         {"EVENT_SPOILER_INTERLOCK_57", "EVENT_SPOILER_INTERLOCK_50", "EVENT_RESEND_REQUEST",
          "EVENT_RESENT", "EVENT_TARGET_PREVIOUS", "EVENT_TARGET_NEXT", "EVENT_CONFIG_PRESET"}) {
        EXPECT_TRUE(resolve_event(name).has_value()) << name;
    }
    EXPECT_EQ(unknown_event("EVENT_TARGET_NXT"),
              "unknown event \"EVENT_TARGET_NXT\": did you mean \"EVENT_TARGET_NEXT\"?");
    // With no suggestion asserted for this text, the message must offer the list of names; the
    // trailing comma in the fragment shows that the list goes on after its first entry.
    EXPECT_NE(unknown_event("LAUNCH").find("or one of EVENT_SPOILER_INTERLOCK_57, "),
              std::string::npos);
}

struct Level {
    double percent;
    int32_t level;
};

// Levels are fractions of 0x800000 cut toward zero: 33 percent is 2768240.64 and gives 2768240,
// and -10 percent is -838860.8 and gives -838860, where rounding down would give -838861. Nothing
// is clamped, so 101 percent lies above full.
TEST(StepValues, TankPercentagesAsTheModuleConvertsThem) {
    const Level kLevels[] = {{100, 0x800000}, {50, 4194304},  {33, 2768240},
                             {1, 83886},      {-10, -838860}, {101, 8472494}};
    for (const Level& row : kLevels) {
        EXPECT_EQ(tank_level_from_percent(row.percent), row.level) << row.percent;
    }
}

}  // namespace
