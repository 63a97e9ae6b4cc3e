// The live cockpit: controls that send actions to deckhost, instruments fed
// by its stream. Everything shown comes from GET /api/state, /api/history and
// /api/stream, so a reload picks the session up where it stands; the tables
// it is made from (tank kinds, faults, the chart's columns) from GET
// /api/tables, as deckhost itself holds them.
//
// This module starts the page and renders each state; the parts are
// modules of their own: connection.js (talking to deckhost), state.js (the
// state held and read by name), session.js (the bar: time, phase, saving,
// ending), controls.js, instruments.js, event-log.js and strip-chart.js;
// dom.js holds the helpers they share. live-stream.js is the stream's
// shared worker.
//
// Element ids, for scripts and browser tests:
//   session: session-state, frame-number, frame-time, session-speed,
//            phase-current, error-line
//   time:    pause, resume, step, speed-x1, speed-x4, speed-x16, speed-max,
//            end-session
//   phase:   phase-name, phase-set;  recording: save-scenario
//   end:     end-dialog, end-save, end-only, end-cancel; stopped-line
//   catapult: catapult-accel, catapult-fire, catapult-stop, catapult-on
//   launch bar: launchbar, surgonflage-angle, surgonflage-angle-note
//   refuelling: refuel-KIND-level, refuel-KIND-request, refuel-KIND-flag
//               (KIND: a tank kind of the tables, MAIN CENTRE AUX TIP EXT)
//   fuel dump: dump-guard (checked = guard lifted), dump-switch,
//              dump-switch-state
//   spoilers and gear: spoilers-position, gear-position, interlock-57,
//              interlock-50, spoilers-off-toggle, resend-request,
//              spoilers-off-button, spoiler-is-off
//   configuration: config-select, config-validate, config-validation
//   targets: target-total, target-previous, target-next, target-id
//   simulator: sim-battery, sim-generator, sim-pitot, sim-fuel-valve,
//              sim-parking-brake, sim-mixture
//   tanks set directly: tanks-set-KIND
//   gauges: gauge-place-NAME, gauge-remove-NAME, gauge-count-NAME,
//           gauges-placed
//   offset server: server-present, server-version, server-mark,
//           server-sim-id, server-apply, server-status
//   faults: fault-kind, fault-answer, fault-count, fault-exchange,
//           fault-carrying, fault-record, fault-field, fault-value,
//           fault-containing, fault-inject
//   instruments: tank-KIND-N (N 1 or 2; role meter, aria-valuenow in
//           percent), attitude, attitude-freeze, acceleration, speed-fts,
//           speed-kt, distance, airborne, test1, offset-link, strip-chart, exchanges,
//           traffic, faults-errors, allocations, actions-count
//   logs:   event-log (tbody, newest first), locals (tbody; each row
//           data-name="NAME")

import {setText, fitColumns} from "./dom.js";
import {state, accept, takeTables} from "./state.js";
import {fetchTables, listen, openStream, refreshState} from "./connection.js";
import {renderSession, wireTimeControls} from "./session.js";
import {renderControls, renderGauges, renderServer, wireCockpit, wireServerAndFaults} from "./controls.js";
import {renderTanks, renderAircraft, renderExchanges, renderLocals} from "./instruments.js";
import {takeLog} from "./event-log.js";
import {appendHistory, buildLegend, drawChart, loadHistory} from "./strip-chart.js";

function render(next) {
  if (!accept(next)) return;
  renderSession();
  setText("frame-number", String(state.frame));
  setText("frame-time", typeof state.time === "number" ? state.time.toFixed(3) : "–");
  setText("session-speed", state.speed === "max" ? "as fast as it goes" : "×" + String(state.speed || "").replace(/^x/, ""));
  setText("phase-current", state.phase ? state.phase : "–");

  renderControls();
  renderTanks();
  renderAircraft();
  renderGauges();
  renderServer();
  renderExchanges();
  renderLocals();
}

listen({
  state: render,
  frame(data, fresh) {
    takeLog(data.log || [], fresh);
    render(data);
    appendHistory(data);
  },
  // The log's last entries, fetched after a gap in the stream.
  log(entries) {
    takeLog(entries, true);
  },
  // Every connection starts with the log's last entries (or a gap, filled
  // through GET /api/log), and may follow a break (deckhost restarted, the
  // network back).
  open(first) {
    if (first) loadHistory();
    renderSession();
  },
  error() {
    renderSession();
  },
});

async function reconnect() {
  await refreshState();
  await loadHistory();
  openStream();
}

// The controls and the chart are made from deckhost's tables: they come
// first.
async function start() {
  takeTables(await fetchTables());
  wireTimeControls();
  wireCockpit();
  wireServerAndFaults();
  buildLegend();
  fitColumns();
  window.addEventListener("resize", () => {
    fitColumns();
    drawChart();
  });
  renderSession();
  drawChart();
  reconnect();
}

start();
