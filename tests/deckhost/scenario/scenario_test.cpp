// Scenario files: a full scenario read into its parts, and the table of
// malformed ones with the message each must give (file, JSON pointer, what
// is wrong). References are checked through the same table.
#include <gtest/gtest.h>

#include <string>

#include "deckhost/drive/json_reader.h"
#include "deckhost/drive/reference.h"
#include "deckhost/scenario/scenario.h"
#include "offset_client/request_block.h"

namespace {

using namespace deckhost;

TEST(ScenarioFile, ReadsEveryPart) {
    // The json delimiter on the raw string is needed because scenario text can itself contain a
    // parenthesis followed by a quote, as the script step here does, and that pair would end a
    // plain raw string early. Numbers may be written as strings such as "0x19980004", since JSON
    // has no hexadecimal literals.
    const Scenario s = parse_scenario(R"json({
        "name": "catapult",
        "event_delivery": "deferred",
        "frame_rate": 20,
        "offset_server": {"version": "0x19980004", "sim_id": 7},
        "gauges": ["AccelerationControl"],
        "initial": {
            "L:Acceleration_Is_On": true,
            "A:LAUNCHBAR SWITCH,bool": 1,
            "offset:0x0B74:s32": -5,
            "module_var:16:u32": "0x0345",
            "tanks": {"EXT": {"raw": [100000, 0]}, "CENTRE": 50}
        },
        "timeline": [
            {"frame": 0, "fault": "failed_exchanges", "count": 2},
            {"frame": 1, "send_event": "EVENT_DUMP_SWITCH", "note": "the pilot flips the switch"},
            {"frame": 1, "script": "1 (>K:FREEZE_ATTITUDE_SET)"},
            {"frame": 2, "expect": "L:Test1", "equals": 32.2, "tolerance": 1e-9},
            {"frame": 2, "sent": [{"event": "0x11100", "value": 0}, 69647], "from": "any"},
            {"frame": 3, "exchanges": 2, "writes": 2},
            {"frame": 3, "remove": "AccelerationControl"}
        ],
        "frames": 10,
        "trace": ["aircraft:speed", "tank:EXT:2"]
    })json",
                                      "catapult.json");
    EXPECT_EQ(s.name, "catapult");
    EXPECT_EQ(s.delivery, EventDelivery::deferred);
    EXPECT_EQ(s.frame_rate, 20.0);
    EXPECT_EQ(s.server.version, 0x19980004u);
    EXPECT_EQ(s.server.sim_id, 7);
    // A key left out of offset_server leaves its optional empty, so a reader of the scenario can
    // tell "not given" from a given value.
    EXPECT_FALSE(s.server.mark.has_value());
    // The count of frames may go beyond the timeline, whose last step here is at frame 3. A count
    // below the last step is refused, as the table of malformed scenarios shows.
    EXPECT_EQ(s.frames, 10u);

    // Initial values in file order, the tanks expanded into their offsets.
    ASSERT_EQ(s.initial.size(), 7u);
    // Seven entries come from five keys: four plain references, then two levels for EXT and one
    // for CENTRE. The JSON true of the first is stored as the number 1.
    EXPECT_EQ(s.initial[0].reference.kind, ReferenceKind::local);
    EXPECT_EQ(s.initial[0].value, 1.0);
    // The reference is split when it is read: the name holds neither the A: prefix nor the unit
    // after the comma.
    EXPECT_EQ(s.initial[1].reference.name, "LAUNCHBAR SWITCH");
    EXPECT_EQ(s.initial[3].value, 0x0345);
    // The raw pair of EXT becomes two entries, one for each tank in order: tank 1 at 0x1254 gets
    // 100000 and tank 2 at 0x125C gets 0. A raw level is stored as it is given, without scaling.
    EXPECT_EQ(s.initial[4].reference.offset, 0x1254u);
    EXPECT_EQ(s.initial[4].value, 100000);
    EXPECT_EQ(s.initial[5].reference.offset, 0x125Cu);
    EXPECT_EQ(s.initial[5].value, 0);
    // CENTRE comes last because the tanks are expanded in the order of their object. Its offset is
    // the one the plain offset reference above sets to -5, and both entries are kept in file
    // order, which the count of seven relies on.
    EXPECT_EQ(s.initial[6].reference.offset, 0x0B74u);
    // A percentage is turned into a level on a scale where a full tank is 8388608, so 50 % gives
    // 0.5 * 8388608 = 4194304.
    EXPECT_EQ(s.initial[6].value, 4194304);

    ASSERT_EQ(s.timeline.size(), 7u);
    // as<T>() gives a null pointer when the step holds another kind of action. That makes the null
    // check a test of the step's kind, and it has to stop the test before the fields are read
    // through the pointer.
    const auto* fault = s.timeline[0].as<InjectFault>();
    ASSERT_NE(fault, nullptr);
    EXPECT_EQ(fault->kind, FaultKind::failed_exchanges);
    EXPECT_EQ(fault->count, 2u);
    const auto* send = s.timeline[1].as<SendEvent>();
    ASSERT_NE(send, nullptr);
    // The event was written by name in the file. It is resolved to its number while parsing, so
    // the step holds 0x11100 and no name has to be looked up during the run.
    EXPECT_EQ(send->id, 0x11100u);
    EXPECT_EQ(s.timeline[1].note, "the pilot flips the switch");
    EXPECT_NE(s.timeline[2].as<RunScript>(), nullptr);
    const auto* expect = s.timeline[3].as<ExpectValue>();
    ASSERT_NE(expect, nullptr);
    EXPECT_EQ(expect->tolerance, 1e-9);
    const auto* sent = s.timeline[4].as<ExpectEvents>();
    ASSERT_NE(sent, nullptr);
    ASSERT_EQ(sent->events.size(), 2u);
    // An expected event can be an object with an event and a value, or a bare number. The bare
    // 69647 of the second entry is 0x1100F, because 0x11000 is 69632 and 15 more make 69647.
    EXPECT_EQ(sent->events[0].value, 0u);
    EXPECT_EQ(sent->events[1].id, 0x1100Fu);
    // "any" is stored as no sender at all, so an empty optional here means that the sender is not
    // filtered. It does not mean that the key was missing.
    EXPECT_FALSE(sent->from.has_value());
    // The flag tells "sent" from "sent_only": both verbs are read into ExpectEvents, and this step
    // used the first.
    EXPECT_FALSE(sent->only);
    const auto* exchanges = s.timeline[5].as<ExpectExchanges>();
    ASSERT_NE(exchanges, nullptr);
    EXPECT_EQ(exchanges->exchanges, 2u);
    // The step names exchanges and writes but not reads. The missing count stays empty rather than
    // becoming 0, since 0 would be a demand that the frame makes no reads.
    EXPECT_FALSE(exchanges->reads.has_value());
    EXPECT_NE(s.timeline[6].as<RemoveGauge>(), nullptr);
    // A step remembers its place in the file as a JSON pointer, counted from 0 in the timeline
    // array. The messages of a failed run name the step by it.
    EXPECT_EQ(s.timeline[3].where, "/timeline/3");
    EXPECT_TRUE(s.timeline[3].is_expectation());
    EXPECT_FALSE(s.timeline[6].is_expectation());
    ASSERT_EQ(s.trace.size(), 2u);
    // The index is kept as it is written in the reference, counted from 1, so tank:EXT:2 gives 2
    // and not 1.
    EXPECT_EQ(s.trace[1].index, 2);
}

// These steps aim a fault at one exchange or one record, or describe the exchanges a frame must
// carry. The texts under "carried" are a small language of their own, which the parser breaks into
// records and an optional answer.
TEST(ScenarioFile, AimedFaultsAndCarriedExchangesAreRead) {
    const Scenario s = parse_scenario(R"json({
        "timeline": [
            {"frame": 1, "fault": "damaged_record", "carrying": "0x125C", "field": "destination",
             "value": "0x1000"},
            {"frame": 1, "fault": "failed_exchanges", "exchange": 2, "count": 3, "answer": -1},
            {"frame": 1, "fault": "failing_script", "containing": "EXT_Tank_Level_Req"},
            {"frame": 1, "fault": "foreign_window"},
            {"frame": 1, "carried": ["read 0x3304 + read 0x3308 + write 0x330A",
                                     "write 3070 (answered -2)", "nothing"]}
        ]
    })json",
                                      "aimed.json");
    ASSERT_EQ(s.timeline.size(), 5u);
    const auto* damage = s.timeline[0].as<InjectFault>();
    ASSERT_NE(damage, nullptr);
    // The aim is an offset and may be written as a hexadecimal string. The two aims that were not
    // given, the record number and the count, must stay empty instead of taking a default that
    // would look like a choice in the file.
    EXPECT_EQ(damage->carrying, 0x125Cu);
    EXPECT_FALSE(damage->record.has_value());
    EXPECT_FALSE(damage->count.has_value());
    EXPECT_EQ(damage->field, OffsetServer::RecordField::Destination);
    EXPECT_EQ(damage->field_value, 0x1000u);
    const auto* failed = s.timeline[1].as<InjectFault>();
    ASSERT_NE(failed, nullptr);
    // Exchanges of a frame are numbered from 1, so this fault starts at the second exchange and
    // covers three. An exchange of 0 is refused in the table below.
    EXPECT_EQ(failed->exchange, 2u);
    EXPECT_EQ(failed->count, 3u);
    // The answer is signed, and -1 has to survive the reading. An answer of 1 is refused for this
    // fault because it is what a good exchange gives.
    EXPECT_EQ(failed->answer, -1);
    EXPECT_FALSE(failed->carrying.has_value());
    EXPECT_EQ(s.timeline[2].as<InjectFault>()->containing, "EXT_Tank_Level_Req");
    EXPECT_EQ(s.timeline[3].as<InjectFault>()->kind, FaultKind::foreign_window);
    const auto* carried = s.timeline[4].as<ExpectCarried>();
    ASSERT_NE(carried, nullptr);
    EXPECT_TRUE(s.timeline[4].is_expectation());
    ASSERT_EQ(carried->exchanges.size(), 3u);
    const ExpectedExchange& handshake = carried->exchanges[0];
    // Records in one text are joined with " + ", so this single string is one exchange with three
    // records. Their order is kept: two reads, then the write.
    ASSERT_EQ(handshake.records.size(), 3u);
    EXPECT_EQ(handshake.records[1].kind, uint32_t{RECORD_READ});
    EXPECT_EQ(handshake.records[1].offset, 0x3308u);
    EXPECT_EQ(handshake.records[2].kind, uint32_t{RECORD_WRITE});
    EXPECT_FALSE(handshake.answer.has_value());
    ASSERT_EQ(carried->exchanges[1].records.size(), 1u);
    // Without the 0x prefix the digits are read as decimal. The same digits after 0x would be
    // offset 12400, so a forgotten prefix changes the offset without any error.
    EXPECT_EQ(carried->exchanges[1].records[0].offset, 3070u);  // decimal, as written
    EXPECT_EQ(carried->exchanges[1].answer, -2);
    // The word "nothing" stands for an exchange without records. It still takes its place in the
    // list, which is why three exchanges were counted above. An empty string is refused instead,
    // with "no record".
    EXPECT_TRUE(carried->exchanges[2].records.empty());
}

// With no "frames" key the run goes up to the last frame the timeline reaches, here 4. The
// delivery is not filled in by the parser either: it stays empty, so that whoever runs the
// scenario can see that the file made no choice.
TEST(ScenarioFile, FramesDefaultToTheLastFrameOfTheTimeline) {
    const Scenario s = parse_scenario(
        R"json({"timeline": [{"frame": 4, "expect": "aircraft:speed", "equals": 0}]})json",
        "f.json");
    EXPECT_EQ(s.frames, 4u);
    EXPECT_FALSE(s.delivery.has_value());
}

struct Malformed {
    const char* json;
    const char* message;  // the whole message after "bad.json: "
};

// A row's message is compared in full unless it ends in a space, and then as a beginning.
// Rewording a message or adding a key, fault or unit of offsets to a list of known names therefore
// means changing its rows too. Some rows sit on a limit: an f64 at 0xFFFC starts inside the 64 KiB
// space but its 8 bytes end beyond it, and offset 2932 is 0x0B74 in decimal, so the two spellings
// count as one variable given twice.
const Malformed kMalformed[] = {
    {R"json({"gauges": ["VideVite"],})json",
     "not valid JSON: parse error at line 1, column 25: syntax error while parsing object key - "
     "unexpected '}'; expected string literal"},
    {R"json([1, 2])json", "/: expected an object, found an array"},
    {R"json({"initial": {"L:Test1": 1, "L:Clic": 0, "L:Test1": 2}})json",
     "/initial/L:Test1: the key \"L:Test1\" is given twice"},
    {R"json({"timeline": [{"frame": 1, "place": "VideVite"},
                          {"frame": 2, "set": "L:Clic", "value": 1, "value": 2}]})json",
     "/timeline/1/value: the key \"value\" is given twice"},
    {R"json({"gauge": ["VideVite"]})json",
     "/gauge: unknown key \"gauge\": did you mean \"gauges\"? (known: $schema, name, description, "
     "event_delivery, frame_rate, "
     "frames, offset_server, gauges, initial, timeline, trace)"},
    {R"json({"gauges": "VideVite"})json", "/gauges: expected an array, found a string"},
    {R"json({"gauges": [7]})json", "/gauges/0: expected a string, found a number"},
    {R"json({"event_delivery": "later"})json",
     "/event_delivery: unknown event delivery \"later\" (immediate or deferred)"},
    {R"json({"frame_rate": 0})json",
     "/frame_rate: a frame rate runs from 1 to 1000 frames per second"},
    {R"json({"offset_server": {"version": "new"}})json",
     "/offset_server/version: expected a number, found the string \"new\""},
    {R"json({"offset_server": {"sim_id": 70000}})json",
     "/offset_server/sim_id: expected a whole number from 0 to 65535, found 70000"},
    {R"json({"initial": {"Q:thing": 1}})json",
     "/initial/Q:thing: unknown reference \"Q:thing\" (L:, A:, offset:, module_var:, aircraft: "
     "or tank:)"},
    {R"json({"initial": {"A:PITOT HEAT": 1}})json",
     "/initial/A:PITOT HEAT: A: reference without a unit (write A:NAME,unit)"},
    {R"json({"initial": {"A:PITOT HEAT,furlongs": 1}})json",
     "/initial/A:PITOT HEAT,furlongs: unknown unit \"furlongs\""},
    {R"json({"initial": {"offset:0x0B74:s32": 2.5}})json",
     "/initial/offset:0x0B74:s32: 2.5 is not a s32 (for offset:0x0B74:s32)"},
    {R"json({"initial": {"offset:0x330A:u16": 70000}})json",
     "/initial/offset:0x330A:u16: 70000 is not a u16 (for offset:0x330A:u16)"},
    {R"json({"initial": {"offset:0xFFFC:f64": 1}})json",
     "/initial/offset:0xFFFC:f64: offset \"0xFFFC\" lies outside the 64 KiB offset space"},
    {R"json({"initial": {"offset:0x3070": 1}})json",
     "/initial/offset:0x3070: offset reference without a type (write offset:0x3070:f64)"},
    {R"json({"initial": {"offset:0x3070:i64": 1}})json",
     "/initial/offset:0x3070:i64: unknown offset type \"i64\" (s32, u32, f64 or u16)"},
    {R"json({"initial": {"module_var:77:u32": 1}})json",
     "/initial/module_var:77:u32: module variable 77, the attitude, is a f64"},
    {R"json({"initial": {"L:Test1": "on"}})json",
     "/initial/L:Test1: expected a number, found the string \"on\""},
    {R"json({"initial": {"L:Test1": null}})json",
     "/initial/L:Test1: expected a number, found null"},
    {R"json({"initial": {"tanks": {"WING": 50}}})json",
     "/initial/tanks/WING: unknown tank kind \"WING\" (MAIN, CENTRE, AUX, TIP or EXT)"},
    {R"json({"initial": {"tanks": {"CENTRE": [50, 50]}}})json",
     "/initial/tanks/CENTRE: CENTRE has 1 tank(s): give that many levels"},
    {R"json({"initial": {"tanks": {"EXT": {"litres": 5}}}})json",
     "/initial/tanks/EXT/litres: unknown key \"litres\" (known: percent, raw)"},
    {R"json({"initial": {"tanks": {"EXT": 30000}}})json",
     "/initial/tanks/EXT: 30000 % does not fit a tank level"},
    {R"json({"initial": {"A:PITOT HEAT,bool": 1, "A:PITOT HEAT,feet": 1}})json",
     "/initial/A:PITOT HEAT,feet: "},
    {R"json({"timeline": {}})json", "/timeline: expected an array, found an object"},
    {R"json({"timeline": [{"set": "L:Clic", "value": 1}]})json",
     "/timeline/0: missing key \"frame\""},
    {R"json({"timeline": [{"frame": -1, "set": "L:Clic", "value": 1}]})json",
     "/timeline/0/frame: expected a whole number from 0 to 1000000, found -1"},
    {R"json({"timeline": [{"frame": 1.5, "set": "L:Clic", "value": 1}]})json",
     "/timeline/0/frame: expected a whole number from 0 to 1000000, found 1.5"},
    {R"json({"timeline": [{"frame": 1}]})json",
     "/timeline/0: no action or expectation (phase, set, tanks, send_event, script, place, "
     "remove, fault, offset_server, expect, unset, sent, sent_only, carried, exchanges, reads or "
     "writes)"},
    {R"json({"timeline": [{"frame": 1, "set": "L:Clic"}]})json",
     "/timeline/0: missing key \"value\""},
    // A misspelled verb is named, with the verb it is closest to.
    {R"json({"timeline": [{"frame": 1, "sned_event": "EVENT_DUMP_SWITCH"}]})json",
     "/timeline/0/sned_event: unknown key \"sned_event\": did you mean \"send_event\"?"},
    {R"json({"timeline": [{"frame": 1, "expect": "L:Clic", "equal": 1}]})json",
     "/timeline/0/equal: unknown key \"equal\" in a \"expect\" step: did you mean \"equals\"?"},
    {R"json({"$schema": 3})json", "/$schema: expected a string, found a number"},
    // Spans: forward from the step, one kind at a time; unset is for L: alone.
    {R"json({"timeline": [{"frame": 5, "expect": "L:Clic", "equals": 1, "by": 4}]})json",
     "/timeline/0/by: \"by\": frame 4 comes before the step's frame 5"},
    {R"json({"timeline": [{"frame": 5, "expect": "L:Clic", "equals": 1, "by": 6, "until": 7}]})json",
     "/timeline/0/until: give \"by\" or \"until\", not both"},
    {R"json({"timeline": [{"frame": 5, "unset": "aircraft:speed"}]})json",
     "/timeline/0/unset: only a cockpit variable (L:) can be unset"},
    {R"json({"frames": 8, "timeline": [{"frame": 5, "expect": "L:Clic", "equals": 1, "until": 9}]})json",
     "/frames: the timeline reaches frame 9, beyond the 8 frames to run"},
    {R"json({"timeline": [{"frame": 1, "set": "L:Clic", "value": 1, "equals": 1}]})json",
     "/timeline/0/equals: unknown key \"equals\" in a \"set\" step"},
    {R"json({"timeline": [{"frame": 1, "set": "L:Clic", "value": 1, "expect": "L:Clic"}]})json",
     "/timeline/0/expect: \"expect\" and \"set\" in one step: give each its own step"},
    {R"json({"timeline": [{"frame": 2, "place": "VideVite"}, {"frame": 1, "remove": "VideVite"}]})json",
     "/timeline/1/frame: frame 1 comes after frame 2: the timeline runs forward"},
    {R"json({"gauges": ["VideVite"], "timeline": [{"frame": 0, "remove": "VideVite"}]})json",
     "/timeline/0/remove: \"VideVite\" is not on the panel at frame 0"},
    {R"json({"gauges": ["VideVite"], "timeline": [{"frame": 1, "remove": "VideVite"},
                                                  {"frame": 2, "remove": "VideVite"}]})json",
     "/timeline/1/remove: \"VideVite\" is not on the panel at frame 2"},
    {R"json({"timeline": [{"frame": 1, "send_event": "EVENT_TARGET_NXT"}]})json",
     "/timeline/0/send_event: unknown event \"EVENT_TARGET_NXT\": did you mean "
     "\"EVENT_TARGET_NEXT\"?"},
    {R"json({"timeline": [{"frame": 1, "expect": "L:Test1", "equal": 1}]})json",
     "/timeline/0/equal: unknown key \"equal\" in a \"expect\" step: did you mean "
     "\"equals\"?"},
    {R"json({"timeline": [{"frame": 1, "script": "1 (>L:Clic) bogus"}]})json",
     "/timeline/0/script: script \"1 (>L:Clic) bogus\": "},
    {R"json({"timeline": [{"frame": 1, "fault": "meteor"}]})json",
     "/timeline/0/fault: unknown fault \"meteor\" (window_gone, window_back, failed_exchanges, "
     "damaged_record, foreign_window, failing_script or none)"},
    {R"json({"timeline": [{"frame": 1, "fault": "window_gone", "count": 2}]})json",
     "/timeline/0/count: \"count\" does not go with the fault \"window_gone\""},
    {R"json({"timeline": [{"frame": 1, "fault": "failed_exchanges", "answer": 1}]})json",
     "/timeline/0/answer: 1 is the answer of a good exchange, not a fault"},
    {R"json({"timeline": [{"frame": 1, "fault": "damaged_record", "field": "tag", "value": 0}]})json",
     "/timeline/0/field: unknown record field \"tag\" (kind, offset, size or destination)"},
    {R"json({"timeline": [{"frame": 1, "fault": "failed_exchanges", "exchange": 0}]})json",
     "/timeline/0/exchange: a frame's exchanges are numbered from 1"},
    {R"json({"timeline": [{"frame": 1, "fault": "failed_exchanges", "count": 0}]})json",
     "/timeline/0/count: a count of 0 is no fault: leave the step out"},
    {R"json({"timeline": [{"frame": 1, "fault": "failed_exchanges", "carrying": "0x10000"}]})json",
     "/timeline/0/carrying: expected a whole number from 0 to 65535, found 65536"},
    {R"json({"timeline": [{"frame": 1, "fault": "window_back", "carrying": 4}]})json",
     "/timeline/0/carrying: \"carrying\" does not go with the fault \"window_back\""},
    {R"json({"timeline": [{"frame": 1, "fault": "failing_script"}]})json",
     "/timeline/0: missing key \"containing\""},
    {R"json({"timeline": [{"frame": 1, "fault": "failing_script", "containing": ""}]})json",
     "/timeline/0/containing: an empty text would fail every script: name one"},
    {R"json({"timeline": [{"frame": 1, "fault": "foreign_window", "answer": 0}]})json",
     "/timeline/0/answer: \"answer\" does not go with the fault \"foreign_window\""},
    {R"json({"timeline": [{"frame": 1, "carried": "read 0x1254"}]})json",
     "/timeline/0/carried: expected an array, found a string"},
    {R"json({"timeline": [{"frame": 1, "carried": ["peek 0x1254"]}]})json",
     "/timeline/0/carried/0: unknown record kind \"peek\" (read or write) (an exchange is "
     "written \"read 0x1254\", \"read 0x3304 + write 0x330A\" or \"write 0x3070 (answered "
     "0)\")"},
    {R"json({"timeline": [{"frame": 1, "carried": ["read 0x1254 +"]}]})json",
     "/timeline/0/carried/0: a \" + \" with no record after it "},
    {R"json({"timeline": [{"frame": 1, "carried": ["read 0x1254 write 0x125C"]}]})json",
     "/timeline/0/carried/0: records are joined with \" + \", found \"write\" "},
    {R"json({"timeline": [{"frame": 1, "carried": ["read"]}]})json",
     "/timeline/0/carried/0: a record needs a kind and an offset "},
    {R"json({"timeline": [{"frame": 1, "carried": [""]}]})json",
     "/timeline/0/carried/0: no record "},
    {R"json({"timeline": [{"frame": 1, "carried": ["read 0x12G4"]}]})json",
     "/timeline/0/carried/0: \"0x12G4\" is no offset "},
    {R"json({"timeline": [{"frame": 1, "carried": ["write 0x3070 (answered x)"]}]})json",
     "/timeline/0/carried/0: the answer \"x\" is no 32-bit whole number "},
    {R"json({"timeline": [{"frame": 1, "expect": "L:Test1"}]})json",
     "/timeline/0: missing key \"equals\""},
    {R"json({"timeline": [{"frame": 1, "expect": "aircraft:altitude", "equals": 0}]})json",
     "/timeline/0/expect: unknown aircraft quantity \"altitude\" (speed, distance, acceleration, "
     "attitude or airborne)"},
    {R"json({"timeline": [{"frame": 1, "expect": "tank:CENTRE:2", "equals": 0}]})json",
     "/timeline/0/expect: CENTRE has no tank \"2\""},
    {R"json({"timeline": [{"frame": 1, "expect": "L:Test1", "equals": 1, "tolerance": -1}]})json",
     "/timeline/0/tolerance: a tolerance cannot be negative"},
    {R"json({"timeline": [{"frame": 1, "sent": []}]})json",
     "/timeline/0/sent: an empty list expects nothing: use \"sent_only\": [] for no event"},
    {R"json({"timeline": [{"frame": 1, "sent": [{"value": 0}]}]})json",
     "/timeline/0/sent/0: missing key \"event\""},
    {R"json({"timeline": [{"frame": 1, "sent_only": [], "from": "cockpit"}]})json",
     "/timeline/0/from: unknown sender \"cockpit\" (module, scenario or any)"},
    {R"json({"timeline": [{"frame": 1, "exchanges": "two"}]})json",
     "/timeline/0/exchanges: expected a number, found the string \"two\""},
    {R"json({"frames": 3, "timeline": [{"frame": 5, "place": "VideVite"}]})json",
     "/frames: the timeline reaches frame 5, beyond the 3 frames to run"},
    {R"json({"trace": ["L:"]})json", "/trace/0: L: reference without a name"},
    // One variable under two spellings is one key given twice.
    {R"json({"initial": {"L:a": 1, "L: a": 2}})json",
     "/initial/L: a: \"L: a\" names the same variable as \"L:a\": it is given twice"},
    {R"json({"initial": {"A:PITOT HEAT,bool": 1, "A:pitot  heat ,number": 0}})json",
     "/initial/A:pitot  heat ,number: \"A:pitot  heat ,number\" names the same variable as "
     "\"A:PITOT HEAT,bool\": it is given twice"},
    {R"json({"initial": {"offset:0x0B74:s32": 1, "offset:2932:s32": 2}})json",
     "/initial/offset:2932:s32: \"offset:2932:s32\" names the same variable as "
     "\"offset:0x0B74:s32\": it is given twice"},
    {R"json({"initial": {"offset:0x125C:s32": 1, "tank: EXT :2": 10}})json",
     "/initial/tank: EXT :2: \"tank: EXT :2\" names the same variable as "
     "\"offset:0x125C:s32\": it is given twice"},
    {R"json({"initial": {"module_var:16:u32": 1, "module_var:0x10:s32": 2}})json",
     "/initial/module_var:0x10:s32: \"module_var:0x10:s32\" names the same variable as "
     "\"module_var:16:u32\": it is given twice"},
    // Numbers a double cannot hold, and nesting beyond the reader's limit.
    {R"json({"timeline": [{"frame": 1, "expect": "L:Test1", "equals": 1e400}]})json",
     "/timeline/0/equals: a number beyond the range of a double"},
    {R"json({"frames": -1e400})json", "/frames: a number beyond the range of a double"},
    {R"json([[1, 2, 1e999]])json", "/0/2: a number beyond the range of a double"},
    // Input echoed in a message stays one printable line.
    {"{\"timeline\": [{\"frame\": 1, \"remove\": \"Vide\\u001b[2J\\nVite\"}]}",
     "/timeline/0/remove: \"Vide\\x1B[2J\\nVite\" is not on the panel at frame 1"},
    {"{\"initial\": {\"L:Test1\": \"\\u0007\\u009b\"}}",
     "/initial/L:Test1: expected a number, found the string \"\\x07\\u009B\""},
    // Phases.
    {R"json({"timeline": [{"frame": 1, "phase": ""}]})json",
     "/timeline/0/phase: a phase needs a name"},
    {R"json({"timeline": [{"frame": 1, "phase": "  \t "}]})json",
     "/timeline/0/phase: a phase needs a name"},
    {R"json({"timeline": [{"frame": 1, "phase": "\u2028\u00a0"}]})json",
     "/timeline/0/phase: a phase needs a name"},
    {R"json({"timeline": [{"frame": 1, "phase": 3}]})json",
     "/timeline/0/phase: expected a string, found a number"},
    {R"json({"timeline": [{"frame": 1, "phase": "Taxi", "set": "L:Clic", "value": 1}]})json",
     "/timeline/0/set: \"set\" and \"phase\" in one step: give each its own step"},
    {R"json({"timeline": [{"frame": 2, "phase": "Taxi"}, {"frame": 2, "phase": "Launch"}]})json",
     "/timeline/1/phase: frame 2 already starts the phase \"Taxi\""},
};

// A row passes when parsing throws a ReadError with the row's message. A normal return is reported
// as "accepted" and the loop goes on to the next row. An exception of another type is not caught
// here and ends the test as a failure, with the row's JSON in the trace.
TEST(ScenarioFile, MalformedScenariosAreRefusedWithThePlaceAndTheFault) {
    for (const Malformed& c : kMalformed) {
        SCOPED_TRACE(c.json);
        try {
            parse_scenario(c.json, "bad.json");
            ADD_FAILURE() << "accepted";
        } catch (const ReadError& error) {
            // The line after the file's name is left out here (the lines
            // themselves: ManyFaultsInFileOrder).
            const std::string expected = std::string("bad.json: ") + c.message;
            // The line number is cut out so that the rows need not give one. In "bad.json:1:
            // /gauge" the first colon followed by a space is at index 10, so the text from index
            // 12 is put behind a plain "bad.json: ". A message without a line number, such as a
            // syntax error, has that pair at index 8, fails the test against 9 and is left as it
            // is.
            std::string what = error.what();
            const size_t line_end = what.find(": ");
            if (what.rfind("bad.json:", 0) == 0 && line_end > 9) {
                what = "bad.json: " + what.substr(line_end + 2);
            }
            // Messages that end in ": " name the place; the rest is another
            // component's own wording (the unit table, the script compiler).
            if (expected.back() == ' ') {
                EXPECT_EQ(what.substr(0, expected.size()), expected) << what;
                // The other component must have added a reason after the place. Without this
                // check, a message that stops at the place would pass as well.
                EXPECT_GT(what.size(), expected.size());
            } else {
                EXPECT_EQ(what, expected);
            }
        }
    }
}

// Turns the outcome into one string, so that a test can compare it directly: the whole message of
// the refusal, or "accepted" when the scenario was read. The message is copied into the returned
// string before the exception is gone.
std::string refusal(const std::string& json) {
    try {
        parse_scenario(json, "bad.json");
    } catch (const ReadError& error) {
        return error.what();
    }
    return "accepted";
}

TEST(ScenarioFile, NestingIsLimitedWhileParsing) {
    // Builds nested empty arrays: arrays(2) is "[[]]". The innermost array counts as a level too.
    auto arrays = [](size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); };
    std::string place;
    // The outermost array has the empty pointer, so the array at level n is named by n - 1 parts.
    // Starting at 1 gives 63 parts for the limit of 64, which is the place of the deepest array
    // still allowed.
    for (int i = 1; i < JsonReader::kMaxDepth; ++i) {
        place += "/0";
    }
    // Exactly at the limit the text is read to its end. It is then refused for another reason, its
    // root being an array, and that shows the depth itself was accepted.
    EXPECT_EQ(refusal(arrays(JsonReader::kMaxDepth)),
              "bad.json:1: /: expected an object, found an array");
    // One level more is refused at the 65th array, whose pointer has 64 parts: the 63 in place and
    // one more. In the timeline case that follows, the object and the timeline array use up two
    // levels, so 63 parts after /timeline already name level 65.
    EXPECT_EQ(refusal(arrays(JsonReader::kMaxDepth + 1)),
              "bad.json: " + place + "/0: nested deeper than 64 levels");
    // Far deeper than any stack could hold as nested values.
    EXPECT_EQ(refusal("{\"timeline\": " + arrays(400000) + "}"),
              "bad.json: /timeline" + place + ": nested deeper than 64 levels");
}

TEST(ScenarioFile, GaugeNamesAreCheckedAgainstTheModule) {
    // Parsed without a list of gauges, the misspelled name goes through, since the parser has
    // nothing to compare it with. The check below can then be made against different modules with
    // the same scenario.
    const Scenario s = parse_scenario(
        R"json({"gauges": ["VideVite"], "timeline": [{"frame": 2, "place": "Videvite"}]})json",
        "g.json");
    // Names are matched exactly, including their case. With both spellings in the list, both are
    // accepted and no suggestion is made.
    EXPECT_NO_THROW(check_gauge_names(s, {"VideVite", "Videvite"}));
    try {
        // The check gets the scenario and not its text, yet its message gives the file, the line
        // and the pointer. The scenario therefore has to carry the place of its gauge names beyond
        // the parsing.
        check_gauge_names(s, {"SurGonflage", "VideVite"});
        ADD_FAILURE() << "accepted";
    } catch (const ReadError& error) {
        EXPECT_STREQ(error.what(),
                     "g.json:1: /timeline/0/place: the module has no gauge \"Videvite\": did you "
                     "mean \"VideVite\"? (it has SurGonflage, VideVite)");
    }
}

// One pass reports every fault it can, each with its line, in file order:
// a misspelled gauge at the top comes before a bad step further down.
TEST(ScenarioFile, ManyFaultsInFileOrder) {
    const std::string json = R"json({
  "gauges": ["VideVite", "Videvite"],
  "initial": {"L:Test1": "on"},
  "timeline": [
    {"frame": 1, "expect": "L:Test1", "equal": 1},
    {"frame": 2, "send_event": "EVENT_TARGET_NXT"},
    {"frame": 3, "place": "SurGonflage"},
    {"frame": 0, "remove": "SurGonflage"}
  ],
  "trace": ["Q:x"]
})json";
    const std::vector<std::string> gauges = {"SurGonflage", "VideVite"};
    try {
        // Given a list of gauges, the parser checks the names itself. Their faults are then sorted
        // in with the others by their place in the file instead of coming from a separate check
        // afterwards.
        parse_scenario(json, "m.json", &gauges);
        ADD_FAILURE() << "accepted";
    } catch (const ReadError& error) {
        // One mistake gives one message: the step with "equal" is not also reported for its
        // missing "equals". A bad step does not stop the reading either. The last step is still
        // compared with frame 3 before it, and the gauge it removes is not reported, since the
        // step at frame 3 had placed it.
        const std::vector<std::string> expected = {
            "m.json:2: /gauges/1: the module has no gauge \"Videvite\": did you mean "
            "\"VideVite\"? (it has SurGonflage, VideVite)",
            "m.json:3: /initial/L:Test1: expected a number, found the string \"on\"",
            "m.json:5: /timeline/0/equal: unknown key \"equal\" in a \"expect\" step: did you "
            "mean \"equals\"?",
            "m.json:6: /timeline/1/send_event: unknown event \"EVENT_TARGET_NXT\": did you mean "
            "\"EVENT_TARGET_NEXT\"?",
            "m.json:8: /timeline/3/frame: frame 0 comes after frame 3: the timeline runs forward",
            "m.json:10: /trace/0: unknown reference \"Q:x\" (L:, A:, offset:, module_var:, "
            "aircraft: or tank:)",
        };
        // Comparing the whole lists checks the order and the count together, so an extra follow-up
        // message would fail here just like a missing one.
        EXPECT_EQ(error.messages(), expected);
    }
}

TEST(ScenarioFile, ReportingStopsAfterALimitOfFaults) {
    std::string json = R"({"timeline": [)";
    for (int i = 0; i < 30; ++i) {
        json += std::string(i > 0 ? "," : "") + "\n{\"frame\": 1, \"sent\": []}";
    }
    json += "]}";
    try {
        parse_scenario(json, "many.json");
        ADD_FAILURE() << "accepted";
    } catch (const ReadError& error) {
        // The closing notice is a message of its own after the faults: 20 of them and the notice
        // make 21. The notice's text below has the number 20 written out, so a change of
        // kMaxFaults needs a change there as well.
        ASSERT_EQ(error.messages().size(), JsonReader::kMaxFaults + 1);
        EXPECT_EQ(error.messages()[0],
                  "many.json:2: /timeline/0/sent: an empty list expects nothing: use "
                  "\"sent_only\": [] for no event");
        // The notice belongs to the file as a whole and has neither a line nor a pointer.
        EXPECT_EQ(error.messages().back(), "many.json: stopped after 20 faults; there may be more");
    }
}

// A file that cannot be opened is reported with the same exception type as a malformed one, so a
// caller needs a single handler for both. There is no line to give, and the path appears as it was
// passed in.
TEST(ScenarioFile, MissingFileIsNamed) {
    try {
        load_scenario("/nonexistent/sortie.json");
        ADD_FAILURE() << "accepted";
    } catch (const ReadError& error) {
        EXPECT_STREQ(error.what(), "/nonexistent/sortie.json: cannot be read");
    }
}

}  // namespace

namespace {

// A span may end at the step's own frame: then it is the step's frame alone.
TEST(ScenarioFile, ASpanMayEndAtItsOwnFrame) {
    // The end of a span may equal the step's frame but not come before it: "by": 4 is accepted at
    // frame 4, while the table above has it refused at frame 5. Both kinds of span are tried, one
    // on a value and one on an unset variable.
    const Scenario s = parse_scenario(R"json({"timeline": [
        {"frame": 4, "expect": "L:Clic", "equals": 0, "by": 4},
        {"frame": 4, "unset": "L:Never", "until": 4}]})json",
                                      "spans.json");
    ASSERT_EQ(s.timeline.size(), 2u);
    EXPECT_EQ(s.timeline[0].as<ExpectValue>()->span.by, 4u);
    EXPECT_EQ(s.timeline[1].as<ExpectUnset>()->span.until, 4u);
    // The run must reach the end of the longest span as well as the last step. Here both are frame
    // 4, so the spans add no frame.
    EXPECT_EQ(s.frames, 4u);
}

// A unit of another family than the module's for one of its cockpit
// variables is a warning with its place; a unit of the same family, or a
// variable that is not the module's, is none.
TEST(ScenarioFile, AUnitOfAnotherFamilyForTheModulesVariableIsWarnedOf) {
    struct Case {
        const char* reference;
        const char* warning;  // empty: none
    };
    // The rows cover both sides of the rule. Knots measure speed and the module's variable is an
    // acceleration, so the first is warned of, while meters per second squared is another unit of
    // acceleration and passes. A percent is not of the same family as a bool. The last variable is
    // not the module's, so there is no unit to compare with.
    const Case cases[] = {
        {"L:AccelerationRequired,knots",
         "units.json:1: /initial/L:AccelerationRequired,knots: the module uses "
         "L:AccelerationRequired in feet per second squared (acceleration), not in a unit of "
         "speed such as knots"},
        {"L:AccelerationRequired,meters per second squared", ""},
        {"L:SurGonflage_Angle,radians", ""},
        {"L:Acceleration_Is_On,percent", "the module uses L:Acceleration_Is_On in bool"},
        {"L:My_Own_Light,knots", ""},
    };
    for (const Case& c : cases) {
        // The reference becomes the key of a single initial value, as in {"initial":
        // {"L:My_Own_Light,knots": 1}}. Parsing must return a scenario in the warned cases too: a
        // warning is stored in it and does not refuse the file.
        const Scenario s = parse_scenario(
            std::string(R"json({"initial": {")json") + c.reference + R"json(": 1}})json",
            "units.json");
        if (std::string(c.warning).empty()) {
            EXPECT_TRUE(s.warnings.empty()) << c.reference;
        } else {
            // Exactly one warning is required before the first is read, which also keeps the same
            // variable from being warned of twice.
            ASSERT_EQ(s.warnings.size(), 1u) << c.reference;
            // The text is searched for rather than compared, so a row may give just the part that
            // matters. The row with percent leaves out the place and the end of the message.
            EXPECT_NE(s.warnings[0].find(c.warning), std::string::npos) << s.warnings[0];
        }
    }
}

}  // namespace
