// What a live session takes from its page and its scripts: an action is a
// timeline step without its frame; anything else is refused with one line
// that names the field, and nothing of it is taken.
#include "deckhost/live/action_request.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace deckhost;

// The gauge names that place and remove are checked against: VideVite is in the list and is
// accepted below, while Altimeter is not and is refused.
const std::vector<std::string> kModuleGauges = {"SurGonflage", "VideVite", "AccelerationControl",
                                                "ReglageCarburant"};

struct Refusal {
    const char* body;
    const char* says;  // a part of the one line of the refusal
};

// Each Refusal row runs as a test of its own, so one body wrongly taken does not hide the others.
class RefusedAction : public testing::TestWithParam<Refusal> {};

TEST_P(RefusedAction, NamesTheField) {
    try {
        // Returning at all is the failure here, so the result is dropped. Only ActionRefused is
        // caught; an exception of another type also fails the test.
        read_action(GetParam().body, kModuleGauges);
        FAIL() << "taken: " << GetParam().body;
    } catch (const ActionRefused& refused) {
        const std::string line = refused.what();
        // The row holds just a fragment, usually the path of the field, so the rest of the message
        // can be reworded without touching the table.
        EXPECT_NE(line.find(GetParam().says), std::string::npos) << line;
        EXPECT_EQ(line.find('\n'), std::string::npos) << line;
    }
}

// The rows go from text that is not JSON, through missing or unknown verbs and bad values, to
// fields that only a timeline file may hold. The numeric rows test range: 1e12 percent of a tank
// is about 8.4e16 and -5000000000 is below the lowest signed 32-bit value. The last row holds two
// verbs that are each valid alone, and is refused for combining them.
INSTANTIATE_TEST_SUITE_P(
    Bodies, RefusedAction,
    testing::Values(
        Refusal{"{\"set\": ", "not valid JSON"}, Refusal{"[1, 2]", "expected a JSON object"},
        Refusal{"{}",
                "no action (phase, set, tanks, send_event, script, place, remove, "
                "fault, offset_server)"},
        Refusal{"{\"sett\": \"L:x\", \"value\": 1}", "/sett: unknown action \"sett\""},
        Refusal{"{\"set\": \"L:x\"}", "value"}, Refusal{"{\"set\": \"Q:x\", \"value\": 1}", "/set"},
        Refusal{"{\"set\": \"L:x\", \"value\": \"one\"}", "/value"},
        Refusal{"{\"tanks\": {\"WING\": 5}}", "WING"},
        Refusal{"{\"tanks\": {\"EXT\": 1e12}}", "/tanks/EXT"},
        Refusal{"{\"send_event\": \"EVENT_DUMP_SWICH\"}", "/send_event"},
        Refusal{"{\"send_event\": \"EVENT_DUMP_SWITCH\", \"value\": -5000000000}", "/value"},
        Refusal{"{\"script\": \"1 (>L:x\"}", "/script"},
        Refusal{"{\"place\": \"Altimeter\"}", "/place: the module has no gauge"},
        Refusal{"{\"remove\": \"Altimeter\"}", "/remove: the module has no gauge"},
        Refusal{"{\"fault\": \"fire\"}", "/fault"},
        Refusal{"{\"offset_server\": {\"present\": 2}}", "/offset_server/present"},
        Refusal{"{\"frame\": 3, \"set\": \"L:x\", \"value\": 1}", "/frame"},
        Refusal{"{\"expect\": \"L:x\", \"equals\": 1}", "/expect: an expectation"},
        Refusal{"{\"sent_only\": []}", "/sent_only: an expectation"},
        Refusal{"{\"writes\": 2, \"reads\": 1}", "/reads: an expectation"},
        Refusal{"{\"set\": \"L:x\", \"value\": 1, \"place\": \"VideVite\"}",
                "give each its own step"}));

TEST(Action, TakesEveryVerbAsTheTimelineWritesIt) {
    // Each verb that the empty-object refusal lists appears here at least once; send_event comes
    // both by name and by number, and tanks takes a single level or a pair. The script row needs
    // the raw string delimiter j because its text contains a parenthesis followed by a quote,
    // which would end a plain raw string.
    const char* const bodies[] = {
        R"({"phase": "Fuel dump", "note": "the pilot lifts the guard"})",
        R"({"set": "L:CacheSwitch_VideVite", "value": 0})",
        R"({"tanks": {"EXT": 50, "TIP": [10, 20]}})",
        R"({"send_event": "EVENT_DUMP_SWITCH"})",
        R"({"send_event": "0x11100", "value": 1})",
        R"j({"script": "100 (>L:EXT_Tank_Level_Req,percent) 1 (>L:EXT_FuelSettingIsOn,bool)"})j",
        R"({"place": "VideVite"})",
        R"({"remove": "VideVite"})",
        R"({"fault": "failed_exchanges", "answer": 0, "count": 2})",
        R"({"offset_server": {"present": false}})",
    };
    for (const char* body : bodies) {
        const ActionRequest action = read_action(body, kModuleGauges);
        // Actions and expectations share one step type, so a body that was taken must also be
        // shown not to have become an expectation.
        EXPECT_FALSE(action.step.is_expectation()) << body;
        // The recording keeps the step as sent.
        EXPECT_EQ(action.json, Json::parse(body)) << body;
    }
}

TEST(Control, ReadsEachControlAndSpeed) {
    EXPECT_EQ(read_control(R"({"control": "pause"})").kind, ControlKind::pause);
    EXPECT_EQ(read_control(R"({"control": "step"})").kind, ControlKind::step);
    EXPECT_EQ(read_control(R"({"control": "speed", "speed": "x16"})").speed, 16u);
    // Speed 0 stands for "max", so code that uses the speed must not treat it as standing still or
    // divide by it.
    EXPECT_EQ(read_control(R"({"control": "speed", "speed": "max"})").speed, 0u);
    // Refused in turn: an unknown control, a speed control without its speed, a speed that is not
    // offered, a speed given to a control that takes none, and valid JSON that is not an object.
    for (const char* body : {R"({"control": "rewind"})", R"({"control": "speed"})",
                             R"({"control": "speed", "speed": "x2"})",
                             R"({"control": "pause", "speed": "x4"})", R"("pause")"}) {
        EXPECT_THROW(read_control(body), ActionRefused) << body;
    }
}

}  // namespace
