// The instruments and what the frame shows: the tanks, the readouts, the
// frame's exchanges, faults and errors, and the L: variables.
import {$, fmt, setText, setLamp} from "./dom.js";
import {state, tables, local, localName} from "./state.js";

export function renderTanks() {
  const box = $("tank-gauges");
  for (const kind of tables.tank_kinds) {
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

export function renderAircraft() {
  const a = state.aircraft || {};
  setText("attitude", fmt(a.attitude, 4));
  setLamp("attitude-freeze", !!a.attitude_frozen);
  setText("acceleration", fmt(a.acceleration, 2));
  setText("speed-fts", fmt(a.speed, 2));
  setText("speed-kt", fmt(a.speed_kt, 2));
  setText("distance", fmt(a.distance, 1));
  setLamp("airborne", !!a.airborne);
  setText("test1", fmt(local("Test1"), 4));
  // Unset until a gauge of the module has run; 1 while the connection is open.
  const link = local("OffsetLink");
  setText("offset-link", link === undefined ? "unset" : fmt(link, 0));
  setText("allocations", String(state.allocations));
  setText("actions-count", String(state.actions));
}

export function renderExchanges() {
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

export function renderLocals() {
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
