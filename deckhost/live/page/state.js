// What the live page knows of the session: deckhost's tables, the last
// state rendered, read by name (L: variables, simulator variables), and the
// controls whose value was just sent, which the state must not overwrite
// until it shows it.
import {$, fmt, truthy} from "./dom.js";

// GET /api/tables, read once before anything is shown: tank_kinds, faults
// ({name, keys}), record_fields, actions and chart_columns, as deckhost
// itself reads them.
export let tables = null;
export let state = null;          // the last state rendered
export const pendingUntil = {};   // control id -> the action's number, after which the state may overwrite it
export const lastSent = {};       // control id -> the value last sent for it, until the state shows it

export function takeTables(given) {
  tables = given;
}

// Takes a state to render; false when it is older than the one shown.
export function accept(next) {
  if (!next || typeof next !== "object") return false;
  // A state fetched just before a newer one came on the stream (or the
  // reverse) must not show the older: the session numbers what it
  // publishes. Another session's states (deckhost started again) count
  // afresh.
  if (state && next.session_id === state.session_id &&
      typeof next.publication === "number" && next.publication < state.publication) {
    return false;
  }
  state = next;
  return true;
}

export function localName(name) {
  return String(name).replace(/^L:\s*/, "").replace(/,.*$/, "").trim();
}

export function local(name) {
  if (!state || !Array.isArray(state.locals)) return undefined;
  const wanted = localName(name);
  const found = state.locals.find((l) => localName(l.name) === wanted);
  return found ? found.value : undefined;
}

// A simulator control's value by its name as the page writes it
// ("A:PITOT HEAT"): deckhost's tables give its key in the state, the name
// folded on the server as the host folds it.
export function simulator(name) {
  if (!state || !state.simulator || !tables || !tables.simulator) return undefined;
  const key = tables.simulator[name];
  return key === undefined ? undefined : state.simulator[key];
}

export function mayOverwrite(el) {
  if (document.activeElement === el && el.type !== "checkbox") return false;
  const until = pendingUntil[el.id];
  if (until !== undefined) {
    // Settled is the number of the last action taken or refused: a refused
    // action lets the control show the session's value again too.
    if (state && typeof state.settled === "number" && state.settled >= until) {
      delete pendingUntil[el.id];
      delete lastSent[el.id];
    }
    else return false;
  }
  return true;
}

export function syncCheckbox(id, value) {
  const el = $(id);
  if (!el || value === undefined || !mayOverwrite(el)) return;
  el.checked = truthy(value);
}

export function syncNumber(id, value, digits) {
  const el = $(id);
  if (!el || value === undefined || !mayOverwrite(el)) return;
  const text = fmt(value, digits === undefined ? 6 : digits);
  if (el.value !== text) el.value = text;
}
