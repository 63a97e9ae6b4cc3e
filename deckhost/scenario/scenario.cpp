// Reading scenario files: every key, reference and value is checked before
// the scenario is handed to the runner.
#include "deckhost/scenario/scenario.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>

#include "deckhost/drive/step_reader.h"
#include "deckhost/drive/step_verbs.h"
#include "deckhost/scenario/run_order.h"
#include "deckhost/script/units.h"
#include "deckhost/world/aircraft.h"
#include "deckhost/world/cockpit_interface.h"

namespace deckhost {

namespace {

// Checks the references the scenario sets and reads before anything runs:
// its A: variables are replayed on a model of the aircraft systems, so that a
// unit of the wrong family is refused now rather than in the middle of the
// run, and a unit of another family than the module's on one of its cockpit
// variables is warned of.
class ReferenceCheck {
  public:
    ReferenceCheck(const JsonReader& reader, std::vector<std::string>& warnings)
        : reader_(reader), warnings_(warnings) {}

    void set(const Reference& ref, double value, const std::string& where) {
        check_local_unit(ref, where);
        if (ref.kind != ReferenceKind::simvar) {
            return;
        }
        try {
            systems_.set(ref.name, ref.index, value, ref.unit);
        } catch (const UnitError& error) {
            reader_.fail(where, error.what());
        }
    }
    void read(const Reference& ref, const std::string& where) {
        check_local_unit(ref, where);
        if (ref.kind != ReferenceKind::simvar) {
            return;
        }
        try {
            systems_.get(ref.name, ref.index, ref.unit);
        } catch (const UnitError& error) {
            reader_.fail(where, error.what());
        }
    }

  private:
    // A unit of another family than the module's own for one of its cockpit
    // variables: a warning, which `check --strict` refuses.
    void check_local_unit(const Reference& ref, const std::string& where) {
        if (ref.kind != ReferenceKind::local || ref.unit.empty()) {
            return;
        }
        if (const auto mismatch = module_local_unit_mismatch(ref.name, ref.unit)) {
            warnings_.push_back(reader_.message(where, *mismatch));
        }
    }

    const JsonReader& reader_;
    std::vector<std::string>& warnings_;
    // A private model, apart from any session, so the check has no effect on a run.
    Aircraft systems_;
};

// The panel as the run will see it, so that a gauge removed when it is not
// on the panel is refused before the run.
class PanelCheck : public RunOrderVisitor {
  public:
    explicit PanelCheck(const JsonReader& reader) : reader_(reader) {}

    void action(const Step& step) override {
        if (const auto* place = step.as<PlaceGauge>()) {
            // Gauges are counted rather than flagged, because the same one can be placed more than
            // once: after two placings, two removals pass and a third is refused.
            ++on_panel_[place->gauge];
        } else if (const auto* remove = step.as<RemoveGauge>()) {
            if (on_panel_[remove->gauge] == 0) {
                // The attempt sits inside the visitor so that the walk through the run goes on
                // after a fault and can find further ones. The count stays at zero, never below.
                reader_.attempt([&] {
                    reader_.fail(JsonReader::child(step.where, "remove"),
                                 quote(remove->gauge) + " is not on the panel at frame " +
                                     std::to_string(step.frame));
                });
            } else {
                --on_panel_[remove->gauge];
            }
        }
    }
    void place_start_gauges(const std::vector<std::string>& gauges) override {
        for (const std::string& gauge : gauges) {
            ++on_panel_[gauge];
        }
    }

  private:
    const JsonReader& reader_;
    std::map<std::string, int> on_panel_;
};

// One phase per frame: a second one would be empty.
void check_phases(const JsonReader& reader, const std::vector<Step>& timeline) {
    const Step* previous = nullptr;
    for (const Step& step : timeline) {
        if (step.as<StartPhase>() != nullptr) {
            if (previous != nullptr && previous->frame == step.frame) {
                reader.attempt([&] {
                    reader.fail(JsonReader::child(step.where, "phase"),
                                "frame " + std::to_string(step.frame) +
                                    " already starts the phase " +
                                    quote(previous->as<StartPhase>()->name));
                });
                // The refused phase doesn't become `previous`. With three phases at frame 40, the
                // second and the third are both reported against the first.
                continue;
            }
            previous = &step;
        }
    }
}

}  // namespace

namespace {

std::string no_such_gauge(const GaugeUse& use, const std::vector<std::string>& available) {
    return "the module has no gauge " + quote(use.name) + did_you_mean(use.name, available) +
           " (it has " + join(available, ", ") + ")";
}

bool has_gauge(const std::vector<std::string>& available, const std::string& name) {
    return std::find(available.begin(), available.end(), name) != available.end();
}

}  // namespace

const std::vector<StepKey>& scenario_keys() {
    static const std::vector<StepKey> keys = {
        {"$schema", ValueType::text, false,
         "the JSON Schema of scenario files, for an editor; deckhost ignores it"},
        {"name", ValueType::text, false, "the scenario's name, for the report and the reader"},
        {"description", ValueType::text, false, "what the scenario shows, for the reader"},
        {"event_delivery", ValueType::event_delivery, false,
         "when the module's events reach the handlers: \"immediate\" (the default), inside "
         "the call, or \"deferred\", after the callback returns"},
        {"frame_rate", ValueType::number, false, "frames per second, 1 to 1000 (18 by default)",
         1.0, 1000.0},
        {"frames", ValueType::frame, false,
         "frames to run after frame 0, at most 1,000,000 (the last frame of the timeline by "
         "default)"},
        {"offset_server", ValueType::server, false,
         "the offset server: present, version, mark and simulator id"},
        {"gauges", ValueType::gauges, false, "gauge names, placed at frame 0 in this order"},
        {"initial", ValueType::initial, false,
         "reference to value, set before anything runs, in file order; plus \"tanks\""},
        {"timeline", ValueType::timeline, false,
         "the steps, in frame order: actions at the start of their frame, expectations at its "
         "end"},
        {"trace", ValueType::references, false,
         "references written per frame by --trace and drawn by --plot"},
    };
    return keys;
}

Scenario parse_scenario(const std::string& text, const std::string& file,
                        const std::vector<std::string>* module_gauges) {
    const StepReader reader(file);
    const Json document = reader.parse(text);
    reader.expect_object(document, "");
    // Each part is read on its own, so that one pass finds every fault.
    reader.attempt([&] {
        std::vector<std::string> keys;
        for (const StepKey& key : scenario_keys()) {
            keys.emplace_back(key.name);
        }
        reader.allow_keys(document, "", keys);
    });
    if (document.contains("$schema")) {
        reader.attempt([&] { reader.string(document["$schema"], "/$schema"); });
    }

    Scenario scenario;
    scenario.file = file;
    if (document.contains("name")) {
        reader.attempt([&] { scenario.name = reader.string(document["name"], "/name"); });
    }
    if (document.contains("description")) {
        reader.attempt(
            [&] { scenario.description = reader.string(document["description"], "/description"); });
    }
    if (document.contains("event_delivery")) {
        reader.attempt([&] {
            scenario.delivery =
                reader.choice(document["event_delivery"], "/event_delivery", event_deliveries());
        });
    }
    if (document.contains("frame_rate")) {
        reader.attempt([&] {
            scenario.frame_rate = reader.number(document["frame_rate"], "/frame_rate");
            if (!(scenario.frame_rate >= 1.0 && scenario.frame_rate <= 1000.0)) {
                scenario.frame_rate = 18.0;
                reader.fail("/frame_rate", "a frame rate runs from 1 to 1000 frames per second");
            }
        });
    }
    if (document.contains("offset_server")) {
        reader.attempt(
            [&] { scenario.server = reader.server(document["offset_server"], "/offset_server"); });
    }
    if (document.contains("gauges")) {
        reader.attempt([&] {
            reader.expect_array(document["gauges"], "/gauges");
            for (size_t i = 0; i < document["gauges"].size(); ++i) {
                const std::string where = JsonReader::child("/gauges", i);
                reader.attempt([&] {
                    scenario.gauges.push_back(reader.string(document["gauges"][i], where));
                    scenario.gauge_uses.push_back(
                        {scenario.gauges.back(), where, reader.line_of(where)});
                });
            }
        });
    }

    ReferenceCheck references(reader, scenario.warnings);
    if (document.contains("initial")) {
        const Json& initial = document["initial"];
        reader.attempt([&] { reader.expect_object(initial, "/initial"); });
        // Keys are references: two spellings of one variable are one key
        // given twice. (The "tanks" helper sets its offsets in file order
        // like any other key.)
        std::map<std::string, std::string> given;  // variable -> key
        for (auto it = initial.begin(); initial.is_object() && it != initial.end(); ++it) {
            const std::string where = JsonReader::child("/initial", it.key());
            reader.attempt([&] {
                if (it.key() == "tanks") {
                    for (const Assignment& a : reader.tanks(it.value(), where)) {
                        scenario.initial.push_back(a);
                    }
                    return;
                }
                const Reference ref = reader.reference_key(it.key(), where);
                const auto first = given.emplace(variable_of(ref), it.key()).first;
                if (first->second != it.key()) {
                    reader.fail(where, quote(it.key()) + " names the same variable as " +
                                           quote(first->second) + ": it is given twice");
                }
                scenario.initial.push_back(reader.assignment(ref, it.value(), where));
                references.set(ref, scenario.initial.back().value, where);
            });
        }
    }

    uint64_t last_frame = 0;
    uint64_t reach = 0;  // the last frame a step needs: its own, or the end of its span
    if (document.contains("timeline")) {
        const Json& timeline = document["timeline"];
        reader.attempt([&] { reader.expect_array(timeline, "/timeline"); });
        for (size_t i = 0; timeline.is_array() && i < timeline.size(); ++i) {
            const std::string where = JsonReader::child("/timeline", i);
            reader.attempt([&] {
                Step step = read_step(reader, timeline[i], where);
                step.line = reader.line_of(where);
                if (step.frame < last_frame) {
                    reader.fail(JsonReader::child(where, "frame"),
                                "frame " + std::to_string(step.frame) + " comes after frame " +
                                    std::to_string(last_frame) + ": the timeline runs forward");
                }
                last_frame = step.frame;
                reach = std::max(reach, step.frame);
                if (const auto* expect = step.as<ExpectValue>()) {
                    reach = std::max(reach, expect->span.last());
                } else if (const auto* unset = step.as<ExpectUnset>()) {
                    reach = std::max(reach, unset->span.last());
                }
                if (const auto* set = step.as<SetValues>()) {
                    for (const Assignment& a : set->assignments) {
                        references.set(a.reference, a.value, where);
                    }
                } else if (const auto* expect = step.as<ExpectValue>()) {
                    references.read(expect->reference, JsonReader::child(where, "expect"));
                } else if (const auto* unset = step.as<ExpectUnset>()) {
                    references.read(unset->reference, JsonReader::child(where, "unset"));
                } else if (const auto* place = step.as<PlaceGauge>()) {
                    const std::string at = JsonReader::child(where, "place");
                    scenario.gauge_uses.push_back({place->gauge, at, reader.line_of(at)});
                } else if (const auto* remove = step.as<RemoveGauge>()) {
                    const std::string at = JsonReader::child(where, "remove");
                    scenario.gauge_uses.push_back({remove->gauge, at, reader.line_of(at)});
                }
                scenario.timeline.push_back(std::move(step));
            });
        }
    }
    check_phases(reader, scenario.timeline);

    scenario.frames = reach;
    if (document.contains("frames")) {
        reader.attempt([&] {
            const uint64_t frames = reader.whole(document["frames"], "/frames", MAX_FRAMES);
            if (frames < reach) {
                reader.fail("/frames", "the timeline reaches frame " + std::to_string(reach) +
                                           ", beyond the " + std::to_string(frames) +
                                           " frames to run");
            }
            scenario.frames = frames;
        });
    }
    PanelCheck panel(reader);
    visit_in_run_order(scenario, panel, FrameVisits::with_steps);

    if (document.contains("trace")) {
        reader.attempt([&] {
            reader.expect_array(document["trace"], "/trace");
            for (size_t i = 0; i < document["trace"].size(); ++i) {
                const std::string where = JsonReader::child("/trace", i);
                reader.attempt([&] {
                    scenario.trace.push_back(reader.reference(document["trace"][i], where));
                    references.read(scenario.trace.back(), where);
                });
            }
        });
    }
    if (module_gauges != nullptr) {
        for (const GaugeUse& use : scenario.gauge_uses) {
            if (!has_gauge(*module_gauges, use.name)) {
                reader.attempt([&] { reader.fail(use.where, no_such_gauge(use, *module_gauges)); });
            }
        }
    }
    reader.throw_faults();
    for (auto it = document.begin(); it != document.end(); ++it) {
        if (it.key() != "frames" && it.key() != "timeline" && it.key() != "trace" &&
            it.key() != "$schema") {
            scenario.setup[it.key()] = it.value();
        }
    }
    return scenario;
}

Scenario load_scenario(const std::filesystem::path& file,
                       const std::vector<std::string>* module_gauges) {
    // Taking an error_code keeps a missing file from throwing here; it fails to open below and
    // gets the message there. Folders are tested first because some platforms let a stream open
    // one.
    std::error_code error;
    if (std::filesystem::is_directory(file, error)) {
        throw ReadError(file.string() + ": is a folder, not a scenario file");
    }
    // Binary mode passes the bytes to the parser as they are, with no translation of line ends.
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        throw ReadError(file.string() + ": cannot be read");
    }
    std::ostringstream text;
    text << in.rdbuf();
    // Tests bad() and not fail(), to catch a read that broke off midway. An empty file isn't an
    // error here; it goes to the parser as empty text.
    if (in.bad()) {
        throw ReadError(file.string() + ": cannot be read");
    }
    return parse_scenario(text.str(), file.string(), module_gauges);
}

// For use when the module's gauges become known only after the scenario was read. The message is
// put together by hand from the stored uses, as file, line, place and fault, and the line is left
// out when it is 0.
void check_gauge_names(const Scenario& scenario, const std::vector<std::string>& available) {
    std::vector<ReadError> faults;
    for (const GaugeUse& use : scenario.gauge_uses) {
        if (!has_gauge(available, use.name)) {
            faults.emplace_back(scenario.file +
                                    (use.line > 0 ? ":" + std::to_string(use.line) : "") + ": " +
                                    use.where + ": " + no_such_gauge(use, available),
                                use.line);
        }
    }
    // A single fault is thrown as it is and keeps its own line; several are wrapped into one
    // error, in the order in which the scenario's uses were recorded.
    if (faults.size() == 1) {
        throw faults.front();
    }
    if (!faults.empty()) {
        throw ReadError(faults);
    }
}

}  // namespace deckhost
