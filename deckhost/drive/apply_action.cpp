// Actions taken on a session: see apply_action.h.
#include "deckhost/drive/apply_action.h"

#include "deckhost/session/session.h"

namespace deckhost {

namespace {

// Carries out one action on a session through one overload per kind of action, chosen by
// std::visit in apply_action. Values, events, scripts, gauges and faults go straight to the
// session, its services or its offset server; a server configuration is read, altered and handed
// back. The object holds references to the label and the session, so it must not outlive the call
// that makes it. Checks that raise ActionError come before the change they guard, so a refused
// removal or a fault aimed too late leaves the session as it was.
class Applier {
  public:
    Applier(const std::string& label, Session& session) : label_(label), session_(session) {}

    void operator()(const SetValues& set) const {
        // Written one at a time in list order; if one throws, nothing here undoes those before it.
        for (const Assignment& a : set.assignments) {
            write_reference(a.reference, a.value, session_);
        }
    }
    void operator()(const SendEvent& send) const {
        session_.services().send_event(send.id, send.value, EventSender::scenario);
    }
    void operator()(const RunScript& script) const { session_.services().run_script(script.text); }
    void operator()(const PlaceGauge& place) const { session_.place(place.gauge); }
    void operator()(const RemoveGauge& remove) const {
        // Checked first so that the error names the gauge and the session is not asked to remove
        // what it does not hold.
        if (!session_.has_gauge(remove.gauge)) {
            throw ActionError("remove " + remove.gauge + ": the gauge is not placed");
        }
        session_.remove(remove.gauge);
    }
    void operator()(const InjectFault& fault) const;
    void operator()(const ConfigureServer& configure) const;
    // A phase changes nothing in the session: the run and the live session
    // record it.
    void operator()(const StartPhase&) const {}

  private:
    const std::string& label_;
    Session& session_;
};

void Applier::operator()(const InjectFault& fault) const {
    OffsetServer& server = session_.server();
    const bool within_frame = fault.exchange.has_value();
    // Without an exchange number the fault starts at the next exchange to be made; a number given
    // in the action replaces that start below.
    ExchangeAim aim{server.next_exchange(), fault.carrying, fault.count};
    if (fault.exchange) {
        // Numbers count from 1 within the current frame. With 3 exchanges made, exchange 3 is
        // refused and exchange 4 can still be aimed at. This runs before the switch, whatever the
        // fault's kind.
        if (*fault.exchange <= server.frame().exchanges) {
            throw ActionError("exchange " + std::to_string(*fault.exchange) + " of frame " +
                              std::to_string(session_.frame()) + " has already been made");
        }
        aim.first = server.frame_exchange(*fault.exchange);
    }
    switch (fault.kind) {
        case FaultKind::window_gone:
            server.close_window();
            break;
        case FaultKind::window_back:
            server.open_window();
            break;
        case FaultKind::failed_exchanges:
            server.fail_exchanges(aim, fault.answer, label_, within_frame);
            break;
        case FaultKind::damaged_record:
            // A damage fault without a count hits one exchange, whereas failed_exchanges passes
            // the missing count on as it is.
            aim.count = fault.count.value_or(1);
            server.damage_exchanges(aim, fault.record, fault.field, fault.field_value, label_,
                                    within_frame);
            break;
        case FaultKind::foreign_window:
            server.open_foreign_window();
            break;
        case FaultKind::failing_script:
            session_.services().fail_scripts(fault.containing, fault.count, label_);
            break;
        // Script faults are kept by the services, not by the server, so both have to be cleared.
        case FaultKind::none:
            server.clear_faults();
            session_.services().clear_failing_scripts();
            break;
    }
}

void Applier::operator()(const ConfigureServer& configure) const {
    const ServerSettings& settings = configure.settings;
    // Starts from the current configuration, so a setting the action leaves out keeps its value.
    OffsetServerConfig config = session_.server().config();
    if (settings.version)
        config.version = *settings.version;
    if (settings.mark)
        config.mark = *settings.mark;
    if (settings.sim_id)
        config.sim_id = *settings.sim_id;
    session_.server().configure(config);
    // Presence belongs to the session rather than to the configuration, and is left alone unless
    // given.
    if (settings.present) {
        session_.set_server_present(*settings.present);
    }
}

}  // namespace

void apply_action(const Action& action, const std::string& label, Session& session) {
    // An alternative added to Action does not compile here until Applier has an overload that
    // takes it.
    std::visit(Applier(label, session), action);
}

void apply_action(const StepAction& action, const std::string& label, Session& session) {
    // An expectation takes no action: it is checked at the end of its frame.
    if (const Action* taken = std::get_if<Action>(&action)) {
        apply_action(*taken, label, session);
    }
}

}  // namespace deckhost
