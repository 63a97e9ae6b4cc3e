// The live cockpit: controls that send actions to deckhost, instruments fed
// by its stream. Everything shown comes from GET /api/state, /api/history and
// /api/stream, so a reload picks the session up where it stands.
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
//               (KIND: MAIN CENTRE AUX TIP EXT)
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
"use strict";

(function () {
  const KINDS = ["MAIN", "CENTRE", "AUX", "TIP", "EXT"];
  const TANK_COLOURS = {MAIN: "#4fa3e0", CENTRE: "#b48ef0", AUX: "#5fd068", TIP: "#f28c38", EXT: "#f2d232"};
  const LOG_LIMIT = 2000;
  const CHART_SECONDS = 60;

  const $ = (id) => document.getElementById(id);

  let state = null;          // the last state rendered
  let history = [];          // strip chart rows, as GET /api/history gives them
  let logEntries = [];       // event log, oldest first
  let connected = false;
  let stream = null;
  const pendingUntil = {};   // control id -> actions count after which the state may overwrite it
  const lastSent = {};       // control id -> the value last sent for it, until the state shows it
  const flagsSeenOn = {};    // refuelling kind -> a request has been seen up, or made here

  // ---- Talking to deckhost --------------------------------------------------

  function showError(text) {
    const line = $("error-line");
    line.textContent = text;
    line.hidden = false;
    fitColumns();
  }

  function clearError() {
    const line = $("error-line");
    if (!line.hidden) {
      line.hidden = true;
      line.textContent = "";
      fitColumns();
    }
  }

  async function post(path, body) {
    let response;
    try {
      response = await fetch(path, {
        method: "POST",
        headers: {"Content-Type": "application/json"},
        body: JSON.stringify(body),
      });
    } catch (err) {
      showError("deckhost cannot be reached: " + err.message);
      return null;
    }
    const text = await response.text();
    if (!response.ok) {
      const first = text.split("\n").find((l) => l.trim() !== "") || response.statusText;
      showError(first.trim() + " (" + response.status + ")");
      return null;
    }
    clearError();
    try {
      return JSON.parse(text);
    } catch (err) {
      return {};
    }
  }

  // Actions go out one after the other, in the order the pilot made them.
  let actionQueue = Promise.resolve();

  function action(body, controlId) {
    const sent = actionQueue.then(async () => {
      const answer = await post("/api/action", body);
      if (controlId) {
        if (answer && typeof answer.queued === "number") {
          pendingUntil[controlId] = answer.queued;
        } else {
          delete pendingUntil[controlId];
          delete lastSent[controlId];
        }
      }
      return answer;
    });
    actionQueue = sent.catch(() => null);
    return sent;
  }

  async function control(body) {
    const answer = await post("/api/control", body);
    // A control changes the session without running a frame (pause, speed):
    // fetch the state rather than wait for the next frame.
    await refreshState();
    return answer;
  }

  async function refreshState() {
    try {
      const response = await fetch("/api/state", {cache: "no-store"});
      if (response.ok) render(await response.json());
    } catch (err) {
      // the stream reports the connection
    }
  }

  async function loadHistory() {
    try {
      const response = await fetch("/api/history", {cache: "no-store"});
      if (response.ok) {
        const rows = await response.json();
        history = Array.isArray(rows) ? rows.slice() : [];
        trimHistory();
        drawChart();
      }
    } catch (err) {
      // the stream reports the connection
    }
  }

  function onStreamFrame(data, fresh) {
    connected = true;
    takeLog(data.log || [], fresh);
    render(data);
    appendHistory(data);
  }

  function onStreamOpen() {
    // Every connection starts with the last entries of the log, and may
    // follow a gap (deckhost restarted, the network back).
    if (!connected) loadHistory();
    connected = true;
    renderSession();
  }

  function onStreamError() {
    connected = false;
    renderSession();
  }

  // The stream, shared by every tab of the page through a worker
  // (live-stream.js), so that tabs do not each hold a connection; a worker
  // of the tab's own where the browser shares none.
  function openStream() {
    if (stream) return;
    stream = window.SharedWorker ? new SharedWorker("/live-stream.js").port : new Worker("/live-stream.js");
    stream.onmessage = (message) => {
      const m = message.data || {};
      if (m.type === "frame") onStreamFrame(m.data, !!m.fresh);
      else if (m.type === "open") onStreamOpen();
      else if (m.type === "error") onStreamError(m.closed);
    };
    if (stream.start) stream.start();
    window.addEventListener("pagehide", () => stream.postMessage("close"));
  }

  async function reconnect() {
    await refreshState();
    await loadHistory();
    openStream();
  }

  // ---- Reading the state -----------------------------------------------------

  function localName(name) {
    return String(name).replace(/^L:\s*/, "").replace(/,.*$/, "").trim();
  }

  function local(name) {
    if (!state || !Array.isArray(state.locals)) return undefined;
    const wanted = localName(name);
    const found = state.locals.find((l) => localName(l.name) === wanted);
    return found ? found.value : undefined;
  }

  function simNameKey(name) {
    return String(name).replace(/,.*$/, "").replace(/\s+/g, " ").trim().toUpperCase();
  }

  function simulator(name) {
    if (!state || !state.simulator) return undefined;
    const wanted = simNameKey(name);
    for (const key of Object.keys(state.simulator)) {
      if (simNameKey(key) === wanted) return state.simulator[key];
    }
    return undefined;
  }

  function fmt(value, digits) {
    if (typeof value !== "number" || !isFinite(value)) return value === undefined ? "–" : String(value);
    const d = digits === undefined ? 3 : digits;
    return String(Number(value.toFixed(d)));
  }

  function truthy(value) {
    return typeof value === "number" && Math.trunc(value) !== 0;
  }

  function setText(id, text) {
    const el = $(id);
    if (el && el.textContent !== text) el.textContent = text;
  }

  function setLamp(id, on) {
    const el = $(id);
    if (el) el.dataset.on = on ? "true" : "false";
  }

  function mayOverwrite(el) {
    if (document.activeElement === el && el.type !== "checkbox") return false;
    const until = pendingUntil[el.id];
    if (until !== undefined) {
      if (state && typeof state.actions === "number" && state.actions >= until) {
        delete pendingUntil[el.id];
        delete lastSent[el.id];
      }
      else return false;
    }
    return true;
  }

  function syncCheckbox(id, value) {
    const el = $(id);
    if (!el || value === undefined || !mayOverwrite(el)) return;
    el.checked = truthy(value);
  }

  function syncNumber(id, value, digits) {
    const el = $(id);
    if (!el || value === undefined || !mayOverwrite(el)) return;
    const text = fmt(value, digits === undefined ? 6 : digits);
    if (el.value !== text) el.value = text;
  }

  // ---- Rendering --------------------------------------------------------------

  function renderSession() {
    const el = $("session-state");
    let text;
    if (state && state.session === "ended") text = "ended";
    else if (!connected) text = "disconnected";
    else text = state ? state.session : "connecting";
    el.textContent = text;
    el.className = "state state-" + text;
    document.body.dataset.session = text;
    for (const speed of ["x1", "x4", "x16", "max"]) {
      $("speed-" + speed).setAttribute("aria-pressed", state && state.speed === speed ? "true" : "false");
    }
    // Once ended (or out of reach), there is nothing left to save or end.
    const over = text === "ended" || text === "disconnected";
    const save = $("save-scenario");
    save.setAttribute("aria-disabled", over ? "true" : "false");
    save.title = over ? "the session has ended: its recording went to --record, if given" : "";
    if (over) save.removeAttribute("href");
    else save.setAttribute("href", "/api/recording");
    $("end-session").disabled = text === "ended";
    setText("stopped-line", state && state.stopped ? state.stopped : "");
    $("stopped-line").hidden = !(state && state.stopped);
  }

  function render(next) {
    if (!next || typeof next !== "object") return;
    // A state fetched just before a newer one came on the stream (or the
    // reverse) must not show the older: the session numbers what it
    // publishes. Another session's states (deckhost started again) count
    // afresh.
    if (state && next.session_id === state.session_id &&
        typeof next.publication === "number" && next.publication < state.publication) {
      return;
    }
    state = next;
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

  function renderControls() {
    syncNumber("catapult-accel", local("AccelerationRequired"));
    setLamp("catapult-on", Math.trunc(local("Acceleration_Is_On") || 0) === 1);
    syncCheckbox("launchbar", simulator("A:LAUNCHBAR SWITCH"));
    syncNumber("surgonflage-angle", local("SurGonflage_Angle"));
    const rampRead = (state.gauges || []).includes("SurGonflage");
    setText("surgonflage-angle-note", rampRead
      ? "SurGonflage is connected and read it then: a new limit counts from its next placing (remove it, then place it)"
      : "read by SurGonflage when it connects (unset or 0: no limit)");

    for (const kind of KINDS) {
      syncNumber("refuel-" + kind + "-level", local(kind + "_Tank_Level_Req"));
      const waiting = Math.trunc(local(kind + "_FuelSettingIsOn") || 0) === 1;
      if (waiting) flagsSeenOn[kind] = true;
      setLamp("refuel-" + kind + "-flag", waiting);
      setText("refuel-" + kind + "-flag", waiting ? "waiting" : flagsSeenOn[kind] ? "served" : "idle");
      const level = state.tanks && state.tanks[kind];
      // whole levels read back a hair under (80 % is 79.99999523 %)
      syncNumber("tanks-set-" + kind, Array.isArray(level) && level.length ? level[0] : undefined, 3);
    }

    const guard = local("CacheSwitch_VideVite");
    const guardBox = $("dump-guard");
    if (guard !== undefined && mayOverwrite(guardBox)) guardBox.checked = Math.trunc(guard) === 0;
    setLamp("dump-switch-state", truthy(local("switch_VideVite")));

    syncNumber("spoilers-position", simulator("A:SPOILERS LEFT POSITION"));
    syncNumber("gear-position", simulator("A:GEAR LEFT POSITION"));
    setLamp("spoilers-off-button", truthy(local("SpoilersOFF_Button")));
    setLamp("spoiler-is-off", truthy(local("Spoiler_Is_Off")));

    const config = local("Config_Moteur");
    const select = $("config-select");
    if (config !== undefined && mayOverwrite(select)) {
      const wanted = String(Math.trunc(config));
      if (![...select.options].some((o) => o.value === wanted)) {
        const option = document.createElement("option");
        option.value = wanted;
        option.textContent = wanted + ": validate only";
        select.append(option);
      }
      select.value = wanted;
    }
    setLamp("config-validation", truthy(local("Config_Validation")));

    syncNumber("target-total", local("Total_Target"));
    const target = local("Target_Id_VC");
    setText("target-id", target === undefined ? "–" : fmt(target));

    syncCheckbox("sim-battery", simulator("A:ELECTRICAL MASTER BATTERY"));
    syncCheckbox("sim-generator", simulator("A:GENERAL ENG GENERATOR SWITCH:1"));
    syncCheckbox("sim-pitot", simulator("A:PITOT HEAT"));
    syncCheckbox("sim-fuel-valve", simulator("A:GENERAL ENG FUEL VALVE:1"));
    syncCheckbox("sim-parking-brake", simulator("A:BRAKE PARKING INDICATOR"));
    syncNumber("sim-mixture", simulator("A:GENERAL ENG MIXTURE LEVER POSITION:1"));
  }

  function renderTanks() {
    const box = $("tank-gauges");
    for (const kind of KINDS) {
      const levels = (state.tanks && state.tanks[kind]) || [];
      let pair = box.querySelector('[data-kind="' + kind + '"]');
      if (!pair || pair.dataset.count !== String(levels.length)) {
        pair = buildPair(kind, levels.length, pair);
      }
      levels.forEach((level, i) => {
        const meter = $("tank-" + kind + "-" + (i + 1));
        const clamped = Math.max(0, Math.min(100, level));
        meter.setAttribute("aria-valuenow", String(level));
        meter.querySelector(".tank-fill").style.height = clamped + "%";
        const label = fmt(level, 1) + " %";
        const value = meter.querySelector(".tank-value");
        if (value.textContent !== label) value.textContent = label;
      });
    }
  }

  function buildPair(kind, count, old) {
    const pair = document.createElement("div");
    pair.className = "pair";
    pair.dataset.kind = kind;
    pair.dataset.count = String(count);
    const name = document.createElement("div");
    name.className = "pair-name";
    name.textContent = kind;
    const tanks = document.createElement("div");
    tanks.className = "pair-tanks";
    for (let i = 1; i <= count; i++) {
      const tank = document.createElement("div");
      tank.className = "tank";
      tank.id = "tank-" + kind + "-" + i;
      tank.setAttribute("role", "meter");
      tank.setAttribute("aria-label", kind + " tank " + i + ", percent of full");
      tank.setAttribute("aria-valuemin", "0");
      tank.setAttribute("aria-valuemax", "100");
      tank.innerHTML = '<div class="tank-bar"><div class="tank-fill"></div></div><div class="tank-value"></div>';
      tanks.append(tank);
    }
    pair.append(name, tanks);
    if (old) old.replaceWith(pair);
    else $("tank-gauges").append(pair);
    return pair;
  }

  function renderAircraft() {
    const a = state.aircraft || {};
    setText("attitude", fmt(a.attitude, 4));
    setLamp("attitude-freeze", !!a.attitude_frozen);
    setText("acceleration", fmt(a.acceleration, 2));
    setText("speed-fts", fmt(a.speed, 2));
    setText("speed-kt", fmt(a.speed_kt, 2));
    setText("distance", fmt(a.distance, 1));
    setLamp("airborne", !!a.airborne);
    setText("test1", fmt(local("Test1"), 4));
    setText("offset-link", fmt(local("OffsetLink"), 0));
    setText("allocations", String(state.allocations));
    setText("actions-count", String(state.actions));
  }

  let gaugeNames = "";

  function renderGauges() {
    const all = state.module_gauges || [];
    const placed = state.gauges || [];
    setText("gauges-placed", placed.length ? placed.join(", ") : "none");
    const names = all.join("\n");
    const body = $("gauge-rows");
    if (names !== gaugeNames) {
      gaugeNames = names;
      body.textContent = "";
      for (const name of all) {
        const row = document.createElement("tr");
        const cell = document.createElement("td");
        cell.textContent = name;
        const count = document.createElement("td");
        count.className = "num";
        count.id = "gauge-count-" + name;
        const buttons = document.createElement("td");
        const place = button("gauge-place-" + name, "Place", "Place " + name, () => action({place: name}));
        const remove = button("gauge-remove-" + name, "Remove", "Remove " + name, () => action({remove: name}));
        buttons.append(place, " ", remove);
        row.append(cell, count, buttons);
        body.append(row);
      }
    }
    for (const name of all) {
      const n = placed.filter((g) => g === name).length;
      setText("gauge-count-" + name, n === 0 ? "off" : n === 1 ? "placed" : "placed ×" + n);
    }
  }

  function renderServer() {
    const s = state.server || {};
    const words = s.present ? "present, version " + s.version + ", mark " + s.mark + ", sim id " + s.sim_id : "absent";
    setText("server-status", words);
    const box = $("server-present");
    if (s.present !== undefined && mayOverwrite(box)) box.checked = !!s.present;
  }

  function renderExchanges() {
    const t = state.traffic || {};
    setText("traffic", "(" + (t.exchanges || 0) + " exchanges, " + (t.reads || 0) + " reads, " + (t.writes || 0) + " writes)");
    fillList("exchanges", (state.exchanges || []).map((e) => ({text: e})), "none");
    const items = [];
    for (const f of state.faults || []) items.push({text: "fault: " + describe(f)});
    for (const e of state.errors || []) items.push({text: "error: " + describe(e), error: true});
    fillList("faults-errors", items, "none");
  }

  function describe(item) {
    return typeof item === "string" ? item : JSON.stringify(item);
  }

  function fillList(id, items, empty) {
    const list = $(id);
    const key = JSON.stringify(items);
    if (list.dataset.key === key) return;
    list.dataset.key = key;
    list.textContent = "";
    if (!items.length) {
      const li = document.createElement("li");
      li.className = "note";
      li.textContent = empty;
      list.append(li);
    }
    for (const item of items) {
      const li = document.createElement("li");
      li.textContent = item.text;
      if (item.error) li.className = "error";
      list.append(li);
    }
  }

  function renderLocals() {
    const body = $("locals");
    const locals = (state.locals || []).slice().sort((a, b) => localName(a.name).localeCompare(localName(b.name)));
    const rows = body.rows;
    while (rows.length > locals.length) body.deleteRow(-1);
    locals.forEach((l, i) => {
      let row = rows[i];
      if (!row) {
        row = body.insertRow();
        row.insertCell();
        row.insertCell().className = "num";
        row.insertCell().className = "num";
      }
      const name = localName(l.name);
      if (row.dataset.name !== name) row.dataset.name = name;
      const changed = typeof l.changed === "number" ? l.changed : "";
      row.classList.toggle("changed", changed === state.frame);
      const cells = row.cells;
      if (cells[0].textContent !== name) cells[0].textContent = name;
      const value = fmt(l.value, 6);
      if (cells[1].textContent !== value) cells[1].textContent = value;
      const frame = String(changed);
      if (cells[2].textContent !== frame) cells[2].textContent = frame;
    });
  }

  // ---- The event log ---------------------------------------------------------

  function takeLog(entries, replace) {
    if (replace) {
      logEntries = [];
      $("event-log").textContent = "";
    }
    const last = logEntries.length ? logEntries[logEntries.length - 1].index : -1;
    const fresh = entries.filter((e) => typeof e.index !== "number" || e.index > last);
    if (!fresh.length) return;
    logEntries.push(...fresh);
    if (logEntries.length > LOG_LIMIT) logEntries.splice(0, logEntries.length - LOG_LIMIT);
    const body = $("event-log");
    const rows = document.createDocumentFragment();
    for (let i = fresh.length - 1; i >= 0; i--) rows.append(logRow(fresh[i]));
    body.prepend(rows);
    while (body.rows.length > LOG_LIMIT) body.deleteRow(-1);
  }

  function hex(id) {
    return typeof id === "number" ? "0x" + id.toString(16).toUpperCase() : String(id);
  }

  function logRow(e) {
    const row = document.createElement("tr");
    const byModule = e.sender === "module";
    row.className = byModule ? "sent-by-module" : "sent-by-scenario";
    const frame = row.insertCell();
    frame.className = "num";
    frame.textContent = String(e.frame);
    const event = row.insertCell();
    event.className = "event";
    event.textContent = e.name || hex(e.id);
    const id = document.createElement("span");
    id.className = "event-id";
    id.textContent = hex(e.id) + (typeof e.id === "number" ? " (" + e.id + ")" : "");
    event.append(id);
    const value = row.insertCell();
    value.className = "num";
    value.textContent = fmt(e.value, 6);
    const sender = row.insertCell();
    sender.className = "sender";
    sender.textContent = byModule ? "the module" : "the page or a script";
    return row;
  }

  // ---- The strip chart -----------------------------------------------------------

  function historyRow(s) {
    const first = (kind) => {
      const levels = s.tanks && s.tanks[kind];
      return Array.isArray(levels) && levels.length ? levels[0] : null;
    };
    const a = s.aircraft || {};
    return [s.frame, s.time, first("MAIN"), first("CENTRE"), first("AUX"), first("TIP"), first("EXT"),
      a.attitude, a.acceleration, a.speed];
  }

  function appendHistory(s) {
    if (typeof s.frame !== "number") return;
    const last = history.length ? history[history.length - 1] : null;
    if (last && s.frame < last[0]) {
      // a new session behind the same address
      history = [];
      loadHistory();
      return;
    }
    if (last && s.frame === last[0]) return;
    history.push(historyRow(s));
    trimHistory();
    scheduleChart();
  }

  function trimHistory() {
    if (!history.length) return;
    const end = history[history.length - 1][1];
    let drop = 0;
    while (drop < history.length && history[drop][1] < end - CHART_SECONDS) drop++;
    if (drop) history.splice(0, drop);
  }

  let chartScheduled = false;
  function scheduleChart() {
    if (chartScheduled) return;
    chartScheduled = true;
    requestAnimationFrame(() => {
      chartScheduled = false;
      drawChart();
    });
  }

  const LANES = [
    {title: "tanks %", columns: KINDS.map((k, i) => ({index: 2 + i, colour: TANK_COLOURS[k], name: k})), fixed: [0, 100]},
    {title: "attitude °", columns: [{index: 7, colour: "#ff7b72", name: "attitude"}], least: 1, zero: true},
    {title: "acceleration ft/s²", columns: [{index: 8, colour: "#6cb6ff", name: "acceleration"}], least: 10, zero: true},
    {title: "speed ft/s", columns: [{index: 9, colour: "#e3e7eb", name: "speed"}], least: 10, zero: true},
  ];

  function buildLegend() {
    const legend = $("chart-legend");
    for (const lane of LANES) {
      for (const c of lane.columns) {
        const span = document.createElement("span");
        span.style.setProperty("--swatch", c.colour);
        span.textContent = c.name;
        legend.append(span);
      }
    }
  }

  function laneRange(lane) {
    if (lane.fixed) return lane.fixed;
    let lo = Infinity;
    let hi = -Infinity;
    for (const row of history) {
      for (const c of lane.columns) {
        const v = row[c.index];
        if (typeof v === "number" && isFinite(v)) {
          lo = Math.min(lo, v);
          hi = Math.max(hi, v);
        }
      }
    }
    if (lo === Infinity) {
      lo = 0;
      hi = lane.least;
    }
    if (lane.zero) {
      lo = Math.min(lo, 0);
      hi = Math.max(hi, 0);
    }
    if (hi - lo < lane.least) {
      if (lo < 0 && hi <= 0) lo = hi - lane.least;
      else hi = lo + lane.least;
    }
    const pad = (hi - lo) * 0.08;
    return [lane.zero && lo === 0 ? 0 : lo - pad, hi + pad];
  }

  function axisLabel(v) {
    const a = Math.abs(v);
    if (a >= 10000) return fmt(v / 1000, 0) + "k";
    return fmt(v, a >= 100 ? 0 : 1);
  }

  function drawChart() {
    const canvas = $("strip-chart");
    const ratio = window.devicePixelRatio || 1;
    const width = canvas.clientWidth || 560;
    const height = canvas.clientHeight || 300;
    if (canvas.width !== Math.round(width * ratio) || canvas.height !== Math.round(height * ratio)) {
      canvas.width = Math.round(width * ratio);
      canvas.height = Math.round(height * ratio);
    }
    const g = canvas.getContext("2d");
    g.setTransform(ratio, 0, 0, ratio, 0, 0);
    g.clearRect(0, 0, width, height);
    g.font = "11px system-ui, sans-serif";

    const left = 40;
    const right = width - 8;
    const top = 4;
    const bottom = height - 16;
    const laneHeight = (bottom - top) / LANES.length;
    const end = Math.max(CHART_SECONDS, history.length ? history[history.length - 1][1] : 0);
    const start = end - CHART_SECONDS;
    const x = (t) => left + ((t - start) / CHART_SECONDS) * (right - left);

    // seconds grid and axis
    g.strokeStyle = "#2a3138";
    g.fillStyle = "#9aa5b1";
    g.lineWidth = 1;
    g.textAlign = "center";
    for (let t = Math.ceil(start / 10) * 10; t <= end; t += 10) {
      const px = Math.round(x(t)) + 0.5;
      g.beginPath();
      g.moveTo(px, top);
      g.lineTo(px, bottom);
      g.stroke();
      if (t >= 0) {
        g.textAlign = px > right - 12 ? "right" : "center";
        g.fillText(t + " s", Math.min(px, right), height - 3);
      }
    }

    LANES.forEach((lane, n) => {
      const y0 = top + n * laneHeight;
      const y1 = y0 + laneHeight - 6;
      const [lo, hi] = laneRange(lane);
      const y = (v) => y1 - ((v - lo) / (hi - lo)) * (y1 - y0);
      g.strokeStyle = "#38414b";
      g.strokeRect(left + 0.5, Math.round(y0) + 0.5, right - left, Math.round(y1 - y0));
      if (lo < 0 && hi > 0) {
        g.strokeStyle = "#2f3740";
        g.beginPath();
        g.moveTo(left, Math.round(y(0)) + 0.5);
        g.lineTo(right, Math.round(y(0)) + 0.5);
        g.stroke();
      }
      g.fillStyle = "#9aa5b1";
      g.textAlign = "right";
      g.fillText(axisLabel(hi), left - 4, y0 + 10);
      g.fillText(axisLabel(lo), left - 4, y1);
      g.textAlign = "left";
      g.fillText(lane.title, left + 4, y0 + 11);

      g.save();
      g.beginPath();
      g.rect(left, y0, right - left, y1 - y0);
      g.clip();
      for (const c of lane.columns) {
        g.strokeStyle = c.colour;
        g.lineWidth = 1.5;
        g.beginPath();
        let drawing = false;
        for (const row of history) {
          const v = row[c.index];
          if (typeof v !== "number" || !isFinite(v)) {
            drawing = false;
            continue;
          }
          const px = x(row[1]);
          const py = y(v);
          if (drawing) g.lineTo(px, py);
          else g.moveTo(px, py);
          drawing = true;
        }
        g.stroke();
      }
      g.restore();
    });
  }

  // ---- The end of the session ---------------------------------------------------

  function askToEnd() {
    if (state && state.session === "ended") return;
    $("end-dialog").showModal();
  }

  // Ends the session; with `save`, the recording is downloaded as the
  // session ended (its last frame included) before deckhost goes.
  async function endSession(save) {
    $("end-dialog").close();
    await actionQueue;
    const answer = await post("/api/control", {control: "end"});
    if (!answer) return;
    if (save) {
      let text = null;
      for (let tries = 0; tries < 40 && text === null; tries++) {
        try {
          const response = await fetch("/api/state", {cache: "no-store"});
          const now = await response.json();
          if (now.session === "ended") {
            const recording = await fetch("/api/recording", {cache: "no-store"});
            if (recording.ok) text = await recording.text();
            break;
          }
        } catch (err) {
          break;
        }
        await new Promise((resolve) => setTimeout(resolve, 20));
      }
      if (text === null) {
        showError("the session has ended, but its recording could not be fetched before deckhost went");
      } else {
        const link = document.createElement("a");
        link.href = URL.createObjectURL(new Blob([text], {type: "application/json"}));
        link.download = "live-recording.json";
        document.body.append(link);
        link.click();
        link.remove();
      }
    }
    await refreshState();
  }

  // ---- Controls --------------------------------------------------------------------

  function button(id, text, label, onClick) {
    const b = document.createElement("button");
    b.type = "button";
    b.id = id;
    b.textContent = text;
    if (label) b.setAttribute("aria-label", label);
    b.addEventListener("click", onClick);
    return b;
  }

  function numberOf(input) {
    const text = input.value.trim();
    if (text === "") return null;
    const value = Number(text);
    if (!isFinite(value)) {
      showError(labelOf(input) + ": not a number: " + text);
      return null;
    }
    return value;
  }

  // A key of an offset-server setting or a fault: decimal numbers go as
  // numbers, anything else (0x... words, names) as written.
  function keyValue(text) {
    const t = text.trim();
    return /^-?\d+(\.\d+)?([eE][-+]?\d+)?$/.test(t) ? Number(t) : t;
  }

  function labelOf(input) {
    const label = document.querySelector('label[for="' + input.id + '"]');
    return label ? label.textContent.trim() : input.id;
  }

  function setValue(ref, value, controlId) {
    return action({set: ref, value: value}, controlId);
  }

  // Sends the input's value when it differs from what the cockpit holds and
  // from what was last sent for it and not yet taken: a field left by a
  // click on its button (a change, then the click) sends its value once.
  function publish(ref, input) {
    const value = numberOf(input);
    if (value === null) return Promise.resolve(null);
    const current = local(ref);
    if (current === value) return Promise.resolve({});
    if (lastSent[input.id] === value) return Promise.resolve({});
    lastSent[input.id] = value;
    return setValue(ref, value, input.id);
  }

  function onNumber(id, ref) {
    $(id).addEventListener("change", (e) => {
      const value = numberOf(e.target);
      if (value !== null) setValue(ref, value, id);
    });
  }

  function onCheckbox(id, ref) {
    $(id).addEventListener("change", (e) => setValue(ref, e.target.checked ? 1 : 0, id));
  }

  function sendEvent(name) {
    return action({send_event: name});
  }

  function wireTimeControls() {
    $("pause").addEventListener("click", () => control({control: "pause"}));
    $("resume").addEventListener("click", () => control({control: "resume"}));
    $("step").addEventListener("click", () => control({control: "step"}));
    for (const speed of ["x1", "x4", "x16", "max"]) {
      $("speed-" + speed).addEventListener("click", () => control({control: "speed", speed: speed}));
    }
    $("end-session").addEventListener("click", askToEnd);
    $("end-save").addEventListener("click", () => endSession(true));
    $("end-only").addEventListener("click", () => endSession(false));
    $("end-cancel").addEventListener("click", () => $("end-dialog").close());
    $("save-scenario").addEventListener("click", (e) => {
      if ($("save-scenario").getAttribute("aria-disabled") === "true") e.preventDefault();
    });
    $("phase-form").addEventListener("submit", (e) => {
      e.preventDefault();
      const name = $("phase-name").value;
      if (name.trim() === "") {
        showError("phase: give the phase a name");
        return;
      }
      // Emptied at once, so that a click after Enter (or a second click)
      // finds nothing to name; given back if deckhost refused it.
      $("phase-name").value = "";
      action({phase: name}).then((answer) => {
        if (!answer && $("phase-name").value === "") $("phase-name").value = name;
      });
    });
  }

  function wireCockpit() {
    $("catapult-accel").addEventListener("change", (e) => publish("L:AccelerationRequired,feet per second squared", e.target));
    $("catapult-fire").addEventListener("click", () => {
      publish("L:AccelerationRequired,feet per second squared", $("catapult-accel"));
      setValue("L:Acceleration_Is_On,bool", 1);
    });
    $("catapult-stop").addEventListener("click", () => setValue("L:Acceleration_Is_On,bool", 0));

    onCheckbox("launchbar", "A:LAUNCHBAR SWITCH,bool");
    onNumber("surgonflage-angle", "L:SurGonflage_Angle,degrees");

    const rows = $("refuel-rows");
    for (const kind of KINDS) {
      const row = rows.insertRow();
      const head = document.createElement("th");
      head.scope = "row";
      head.textContent = kind;
      row.append(head);
      const level = document.createElement("input");
      level.type = "number";
      level.id = "refuel-" + kind + "-level";
      level.step = "1";
      level.setAttribute("aria-label", kind + " level wanted, percent (L:" + kind + "_Tank_Level_Req)");
      level.addEventListener("change", (e) => publish("L:" + kind + "_Tank_Level_Req,percent", e.target));
      row.insertCell().append(level);
      const request = button("refuel-" + kind + "-request", "Fill", "Request " + kind + " refuelling (L:" + kind + "_FuelSettingIsOn)", () => {
        publish("L:" + kind + "_Tank_Level_Req,percent", level);
        // Once lowered, the request was served, however fast.
        setValue("L:" + kind + "_FuelSettingIsOn,bool", 1).then((answer) => {
          if (answer) flagsSeenOn[kind] = true;
        });
      });
      row.insertCell().append(request);
      const lamp = document.createElement("span");
      lamp.className = "lamp";
      lamp.id = "refuel-" + kind + "-flag";
      lamp.dataset.on = "false";
      lamp.textContent = "idle";
      row.insertCell().append(lamp);

      const set = document.createElement("label");
      set.className = "tank-set";
      set.textContent = kind + " ";
      const input = document.createElement("input");
      input.type = "number";
      input.id = "tanks-set-" + kind;
      input.step = "any";
      input.setAttribute("aria-label", kind + " tanks, percent of full");
      input.addEventListener("change", (e) => {
        const value = numberOf(e.target);
        if (value !== null) action({tanks: {[kind]: value}}, e.target.id);
      });
      set.append(input);
      $("tanks-set").append(set);
    }

    $("dump-guard").addEventListener("change", (e) => setValue("L:CacheSwitch_VideVite", e.target.checked ? 0 : 1, "dump-guard"));
    $("dump-switch").addEventListener("click", () => sendEvent("EVENT_DUMP_SWITCH"));

    onNumber("spoilers-position", "A:SPOILERS LEFT POSITION,percent");
    onNumber("gear-position", "A:GEAR LEFT POSITION,percent");
    $("interlock-57").addEventListener("click", () => sendEvent("EVENT_SPOILER_INTERLOCK_57"));
    $("interlock-50").addEventListener("click", () => sendEvent("EVENT_SPOILER_INTERLOCK_50"));
    $("spoilers-off-toggle").addEventListener("click", () => sendEvent("EVENT_SPOILERS_OFF_TOGGLE"));
    $("resend-request").addEventListener("click", () => sendEvent("EVENT_RESEND_REQUEST"));

    // Turning the selector clears the validation lamp, as the cockpit's
    // selector does; the button validates what the selector shows.
    $("config-select").addEventListener("change", (e) => {
      if (e.target.value === "") return;
      setValue("L:Config_Moteur", Number(e.target.value), "config-select");
      setValue("L:Config_Validation", 0);
    });
    $("config-validate").addEventListener("click", () => sendEvent("EVENT_CONFIG_PRESET"));

    onNumber("target-total", "L:Total_Target");
    $("target-previous").addEventListener("click", () => sendEvent("EVENT_TARGET_PREVIOUS"));
    $("target-next").addEventListener("click", () => sendEvent("EVENT_TARGET_NEXT"));

    onCheckbox("sim-battery", "A:ELECTRICAL MASTER BATTERY,bool");
    onCheckbox("sim-generator", "A:GENERAL ENG GENERATOR SWITCH:1,bool");
    onCheckbox("sim-pitot", "A:PITOT HEAT,bool");
    onCheckbox("sim-fuel-valve", "A:GENERAL ENG FUEL VALVE:1,bool");
    onCheckbox("sim-parking-brake", "A:BRAKE PARKING INDICATOR,bool");
    onNumber("sim-mixture", "A:GENERAL ENG MIXTURE LEVER POSITION:1,percent");
  }

  const FAULT_KEYS = {
    failed_exchanges: ["answer", "count", "exchange", "carrying"],
    damaged_record: ["record", "field", "value", "count", "exchange", "carrying"],
    failing_script: ["containing", "count"],
    window_gone: [],
    window_back: [],
    foreign_window: [],
    none: [],
  };
  const ALL_FAULT_KEYS = ["answer", "count", "exchange", "carrying", "record", "field", "value", "containing"];

  function wireServerAndFaults() {
    $("server-present").addEventListener("change", (e) => action({offset_server: {present: e.target.checked}}, "server-present"));
    $("server-apply").addEventListener("click", () => {
      const settings = {present: $("server-present").checked};
      for (const [key, id] of [["version", "server-version"], ["mark", "server-mark"], ["sim_id", "server-sim-id"]]) {
        const text = $(id).value.trim();
        if (text !== "") settings[key] = keyValue(text);
      }
      action({offset_server: settings});
    });

    const kind = $("fault-kind");
    const enableKeys = () => {
      const keys = FAULT_KEYS[kind.value] || [];
      for (const key of ALL_FAULT_KEYS) $("fault-" + key).disabled = !keys.includes(key);
    };
    kind.addEventListener("change", enableKeys);
    enableKeys();
    // Enter in a key's field only ends the typing: the fault is injected by
    // its button alone, so that Enter then a click injects it once.
    $("fault-form").addEventListener("keydown", (e) => {
      if (e.key === "Enter" && e.target.tagName === "INPUT") e.preventDefault();
    });
    $("fault-form").addEventListener("submit", (e) => {
      e.preventDefault();
      const fault = {fault: kind.value};
      for (const key of FAULT_KEYS[kind.value] || []) {
        const text = $("fault-" + key).value;
        if (text.trim() === "") continue;
        fault[key] = key === "containing" || key === "field" ? text : keyValue(text);
      }
      action(fault);
    });
  }

  // The columns fill the window under the bar, whose height changes with
  // the error line and the window's width.
  function fitColumns() {
    const bar = document.querySelector(".bar");
    document.documentElement.style.setProperty("--bar-height", bar.offsetHeight + "px");
  }

  function start() {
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
})();
