// The event log: every event the module and the page (or a script) sent,
// newest first, its last entries kept on the page.
import {$, fmt} from "./dom.js";

const LOG_LIMIT = 2000;

let logEntries = [];       // event log, oldest first

// Adds the stream's entries; with `replace`, they replace what is shown
// (the first message of a connection carries the log's last entries).
export function takeLog(entries, replace) {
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
