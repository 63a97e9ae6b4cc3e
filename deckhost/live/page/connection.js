// Talking to deckhost: actions and controls posted, the state fetched, and
// the stream, shared by every tab of the page through a worker
// (live-stream.js). What comes in is handed to the handlers given to
// listen().
import {showError, clearError} from "./dom.js";
import {pendingUntil, lastSent} from "./state.js";

export let connected = false;
let handlers = {state() {}, frame() {}, log() {}, open() {}, error() {}};
let stream = null;

// handlers: state(state) for a state fetched; frame(state, fresh),
// log(entries), open(first) and error(closed) for the stream's messages.
export function listen(given) {
  handlers = given;
}

export async function post(path, body) {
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

// deckhost's tables; asked again until they come.
export async function fetchTables() {
  for (;;) {
    const tables = await getJson("/api/tables");
    if (tables) return tables;
    await new Promise((resolve) => setTimeout(resolve, 1000));
  }
}

// A GET answered in JSON, or null when deckhost cannot be reached or
// refuses (the stream reports the connection).
export async function getJson(path) {
  try {
    const response = await fetch(path, {cache: "no-store"});
    return response.ok ? await response.json() : null;
  } catch (err) {
    return null;
  }
}

// Actions go out one after the other, in the order the pilot made them.
let actionQueue = Promise.resolve();

export function action(body, controlId) {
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

// Settles once every action made so far has been answered.
export function actionsSent() {
  return actionQueue;
}

export async function control(body) {
  const answer = await post("/api/control", body);
  // A control changes the session without running a frame (pause, speed):
  // fetch the state rather than wait for the next frame.
  await refreshState();
  return answer;
}

export async function refreshState() {
  const state = await getJson("/api/state");
  if (state) handlers.state(state);
}

// The stream, shared by every tab of the page through a worker
// (live-stream.js), so that tabs do not each hold a connection; a worker
// of the tab's own where the browser shares none.
export function openStream() {
  if (stream) return;
  stream = window.SharedWorker ? new SharedWorker("/live-stream.js").port : new Worker("/live-stream.js");
  stream.onmessage = (message) => {
    const m = message.data || {};
    if (m.type === "frame") {
      connected = true;
      handlers.frame(m.data, !!m.fresh);
    } else if (m.type === "log") {
      handlers.log(m.entries || []);
    } else if (m.type === "open") {
      const first = !connected;
      connected = true;
      handlers.open(first);
    } else if (m.type === "error") {
      connected = false;
      handlers.error(m.closed);
    }
  };
  if (stream.start) stream.start();
  window.addEventListener("pagehide", () => stream.postMessage("close"));
}
