// Reading a live session's requests: see action_request.h.
#include "deckhost/live/action_request.h"

#include <algorithm>

#include "deckhost/drive/step_reader.h"
#include "deckhost/drive/step_verbs.h"

namespace deckhost {

namespace {

// Both readers are given this name, and field_message() recognises their messages by it.
const char* const kFile = "action";

// The reader's message without the file and line it names: "/set: ...".
std::string field_message(const ReadError& error) {
    // A refusal is one line, so just the first of the reader's messages is passed on.
    const std::string& first = error.messages().front();
    const std::string prefix = kFile;
    if (first.compare(0, prefix.size(), prefix) == 0) {
        // The first colon with a space after it ends the place: a text like "action:1: /set: bad"
        // gives "/set: bad", because the colon before the 1 has no space after it.
        const size_t colon = first.find(": ");
        if (colon != std::string::npos) {
            return first.substr(colon + 2);
        }
    }
    return first;
}

Json parse_object(const JsonReader& reader, const std::string& body) {
    Json json = reader.parse(body);
    if (!json.is_object()) {
        reader.fail("", "expected a JSON object");
    }
    return json;
}

// "max" maps to 0, the value Control::speed holds for running unpaced. speed_name() turns these
// numbers back into the same names, so the two must change together.
const Choices<unsigned> kSpeeds{"speed", {{"x1", 1}, {"x4", 4}, {"x16", 16}, {"max", 0}}};
const Choices<ControlKind> kControls{"control",
                                     {{"pause", ControlKind::pause},
                                      {"resume", ControlKind::resume},
                                      {"step", ControlKind::step},
                                      {"speed", ControlKind::speed},
                                      {"end", ControlKind::end}}};

}  // namespace

Json step_in_frame(uint64_t frame, const Json& action) {
    Json step = Json::object();
    step["frame"] = frame;
    for (auto it = action.begin(); it != action.end(); ++it) {
        // A "frame" among the action's own keys would overwrite the one set above, which is why
        // read_action() refuses such a body first.
        step[it.key()] = it.value();
    }
    return step;
}

ActionRequest read_action(const std::string& body, const std::vector<std::string>& module_gauges) {
    const StepReader reader(kFile);
    try {
        Json sent = parse_object(reader, body);
        if (sent.contains("frame")) {
            reader.fail("/frame", "an action is taken in the next frame run: leave \"frame\" out");
        }
        const char* const verb = step_verb(sent);
        if (verb == nullptr) {
            // A body with no verb at all is named by its first key, which is
            // most likely a misspelt action.
            const std::vector<std::string> actions = action_verbs();
            std::string first_key;
            // A note may go with any verb, so it is passed over: {"note": "a", "sett": 1} is named
            // by "sett". A body that is empty or holds only a note leaves first_key empty and gets
            // the "no action" message.
            for (auto it = sent.begin(); it != sent.end() && first_key.empty(); ++it) {
                if (it.key() != "note") {
                    first_key = it.key();
                }
            }
            throw ActionRefused(first_key.empty()
                                    ? "no action (" + join(actions, ", ") + ")"
                                    : "/" + printable(first_key) + ": unknown action \"" +
                                          printable(first_key) + "\"" +
                                          did_you_mean(first_key, actions) + " (" +
                                          join(actions, ", ") + ")");
        }
        // Braced initialisers run from left to right, so the step is read from `sent` before
        // `sent` is moved into the request. Frame 0 only fills the place that read_step() needs;
        // the JSON kept has no frame.
        ActionRequest request{read_step(reader, step_in_frame(0, sent), ""), std::move(sent)};
        if (!is_action_verb(verb)) {
            throw ActionRefused("/" + std::string(verb) +
                                ": an expectation, not an action: a live session takes actions "
                                "only");
        }
        // The pointer looks into request.step, and stays null for verbs other than "place" and
        // "remove", which skip the check below.
        const std::string* gauge = nullptr;
        if (const auto* place = request.step.as<PlaceGauge>()) {
            gauge = &place->gauge;
        } else if (const auto* remove = request.step.as<RemoveGauge>()) {
            gauge = &remove->gauge;
        }
        if (gauge != nullptr &&
            std::find(module_gauges.begin(), module_gauges.end(), *gauge) == module_gauges.end()) {
            throw ActionRefused("/" + std::string(verb) + ": the module has no gauge \"" +
                                printable(*gauge) + "\" (" + join(module_gauges, ", ") + ")");
        }
        return request;
    } catch (const ReadError& error) {
        throw ActionRefused(field_message(error));
    }
}

Control read_control(const std::string& body) {
    const JsonReader reader(kFile);
    try {
        const Json sent = parse_object(reader, body);
        Control control;
        // The kind is read first because it decides which other keys are allowed: "speed" sent
        // with "pause" is refused.
        control.kind = reader.choice(reader.required(sent, "", "control"), "/control", kControls);
        if (control.kind == ControlKind::speed) {
            reader.allow_keys(sent, "", {"control", "speed"});
            control.speed = reader.choice(reader.required(sent, "", "speed"), "/speed", kSpeeds);
        } else {
            reader.allow_keys(sent, "", {"control"});
        }
        return control;
    } catch (const ReadError& error) {
        throw ActionRefused(field_message(error));
    }
}

// The reverse of kSpeeds: 0 gives "max" and 16 gives "x16". Other numbers are not checked.
std::string speed_name(unsigned speed) {
    return speed == 0 ? "max" : "x" + std::to_string(speed);
}

}  // namespace deckhost
