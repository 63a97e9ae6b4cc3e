// The steps of a timeline: each is one action or expectation, a type of its
// own. A scenario's timeline is made of them, and so is whatever drives a
// live session: an action from the page is a step of the frame it is taken
// in. An action is taken at the start of its frame, an expectation checked at
// its end; which one a type is, is said once, by the variant that holds it
// (Action or Expectation below), and every visitor of either lists each of
// its types, so that the compiler names every place a new kind must reach.
// Adding a kind: docs/architecture.md ("Adding things") lists every place,
// each named by the compiler or by a test when it is missed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "deckhost/drive/event_names.h"
#include "deckhost/drive/reference.h"
#include "deckhost/offset/offset_server.h"
#include "deckhost/session/panel_services.h"
#include "deckhost/text/text.h"

namespace deckhost {

struct Assignment {
    Reference reference;
    double value;
};

// An event as a scenario names it: a number, "0x...", a cockpit event name
// (EVENT_DUMP_SWITCH) or a host event name (FREEZE_ATTITUDE_SET).
struct EventPattern {
    uint32_t id = 0;
    std::optional<uint32_t> value;  // any value when empty
    std::string label;              // as written
};

struct ServerSettings {
    std::optional<bool> present;
    std::optional<uint32_t> version;
    std::optional<uint16_t> mark;
    std::optional<uint16_t> sim_id;
};

// Actions, at the start of their frame.

struct SetValues {  // "set", "tanks"
    std::vector<Assignment> assignments;
    bool tanks = false;  // set by "tanks", told by the tank levels
};

struct SendEvent {
    uint32_t id = 0;
    uint32_t value = 0;
    std::string label;  // as written
};

struct RunScript {
    std::string text;
};

struct PlaceGauge {
    std::string gauge;
};

struct RemoveGauge {
    std::string gauge;
};

enum class FaultKind {
    window_gone,
    window_back,
    failed_exchanges,
    damaged_record,
    foreign_window,
    failing_script,
    none
};

struct InjectFault {
    FaultKind kind = FaultKind::none;
    int32_t answer = 0;  // failed_exchanges
    // failed_exchanges and failing_script: all from now on when empty;
    // damaged_record: one when empty.
    std::optional<uint64_t> count;
    // Aim, for failed_exchanges and damaged_record: from the frame's nth
    // exchange (from 1) instead of the next one; only exchanges carrying a
    // record of this offset.
    std::optional<uint64_t> exchange;
    std::optional<uint32_t> carrying;
    std::optional<uint32_t> record;  // damaged_record
    OffsetServer::RecordField field = OffsetServer::RecordField::Kind;
    uint32_t field_value = 0;
    std::string containing;  // failing_script: the scripts whose text contains it
};

// What the offset server was sent in one exchange, as an expectation names
// it: each record's kind and offset.
struct ExpectedExchange {
    std::vector<LoggedRecord> records;  // sizes are not compared
    std::optional<int32_t> answer;      // not compared when empty
    std::string text;                   // as written
};

struct ConfigureServer {
    ServerSettings settings;
};

// The sortie's phase from this frame on, until the next.
struct StartPhase {
    std::string name;
};

// Expectations, at the end of their frame.

// Over a span of frames instead of at its own frame: true at some frame up
// to `by`, or at every frame up to `until` (from the step's frame on).
struct FrameSpan {
    std::optional<uint64_t> by;
    std::optional<uint64_t> until;

    bool any() const { return by || until; }
    uint64_t last() const { return by ? *by : until.value_or(0); }
};

struct ExpectValue {
    Reference reference;
    double expected = 0.0;
    double tolerance = 0.0;
    FrameSpan span;
};

// "unset": a cockpit variable that nothing has set or registered.
struct ExpectUnset {
    Reference reference;  // an L: variable
    FrameSpan span;       // until only: it never becomes set again
};

struct ExpectEvents {  // "sent", "sent_only"
    std::vector<EventPattern> events;
    std::optional<EventSender> from;  // any sender when empty
    bool only = false;                // exactly these events, nothing else
};

// "carried": the frame's exchanges, in order, and nothing else.
struct ExpectCarried {
    std::vector<ExpectedExchange> exchanges;
};

struct ExpectExchanges {  // "exchanges", "reads", "writes"
    std::optional<uint64_t> exchanges;
    std::optional<uint64_t> reads;
    std::optional<uint64_t> writes;
};

// Taken at the start of their frame, by a scenario's run and by a live
// session alike. A phase is an action that changes nothing in the session:
// the run and the live session record it.
using Action = std::variant<SetValues, SendEvent, RunScript, PlaceGauge, RemoveGauge, InjectFault,
                            ConfigureServer, StartPhase>;
// Checked at the end of their frame, by a scenario's run only.
using Expectation =
    std::variant<ExpectValue, ExpectUnset, ExpectEvents, ExpectExchanges, ExpectCarried>;
using StepAction = std::variant<Action, Expectation>;

namespace step_detail {
template <typename A, typename Variant>
struct holds;
template <typename A, typename... Kinds>
struct holds<A, std::variant<Kinds...>> : std::bool_constant<(std::is_same_v<A, Kinds> || ...)> {};
}  // namespace step_detail

// Whether the kind `A` is an action or an expectation, as the variants say.
template <typename A>
constexpr bool is_action_kind = step_detail::holds<A, Action>::value;
template <typename A>
constexpr bool is_expectation_kind = step_detail::holds<A, Expectation>::value;

struct Step {
    uint64_t frame = 0;
    std::string where;  // JSON pointer of the step
    int line = 0;       // its line in the file
    std::string note;
    StepAction action;

    bool is_expectation() const { return std::holds_alternative<Expectation>(action); }
    // The action or expectation, when it is an `A`; else null.
    template <typename A>
    const A* as() const {
        static_assert(is_action_kind<A> || is_expectation_kind<A>, "not a kind of step");
        if constexpr (is_action_kind<A>) {
            const Action* taken = std::get_if<Action>(&action);
            return taken != nullptr ? std::get_if<A>(taken) : nullptr;
        } else {
            const Expectation* checked = std::get_if<Expectation>(&action);
            return checked != nullptr ? std::get_if<A>(checked) : nullptr;
        }
    }
};

}  // namespace deckhost
