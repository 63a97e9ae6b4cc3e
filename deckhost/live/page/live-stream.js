// One stream for every tab of the live page in a browser: a shared worker
// holds the only /api/stream connection and hands each frame to every tab.
// A browser keeps a few connections to one address (six in Chromium); a
// stream per tab would take them all, and the tabs' own controls would wait.
//
// Where the browser has no shared workers, each tab runs this as a worker
// of its own, with a stream of its own.
//
// Messages to a tab: {type: "open"}, {type: "error", closed},
// {type: "frame", data, fresh} (fresh: the first of a connection or of the
// tab, whose log replaces what the tab shows), {type: "log", entries} (the
// log's last entries, which replace what the tab shows). A tab sends "close"
// as it goes.
//
// A message carries the log entries since the one before, unless the
// reader fell behind (the first message of a long session, a tab the
// browser froze): then it carries a gap instead, and the last entries
// before the gap's end are fetched, page by page, with GET /api/log.
"use strict";

const LOG_LIMIT = 2000;
const ports = new Set();
let source = null;
let last = null;   // the last frame, its log aside
let log = [];      // the last entries of the event log
let fresh = true;  // the next frame is the first of its connection
let filling = false;  // a gap's entries being fetched
let wanted = null;    // the end of the newest gap not yet fetched
let later = [];       // the entries the stream brought since the newest gap

function broadcast(message) {
  for (const port of ports) port.postMessage(message);
}

function open() {
  source = new EventSource("/api/stream");
  fresh = true;
  const onFrame = (message) => {
    let data;
    try {
      data = JSON.parse(message.data);
    } catch (err) {
      return;
    }
    const entries = data.log || [];
    if (fresh) log = [];
    if (data.gap && typeof data.gap.to === "number") fill(data.gap.to);
    else if (filling) later.push(...entries);
    log.push(...entries);
    if (log.length > LOG_LIMIT) log.splice(0, log.length - LOG_LIMIT);
    last = Object.assign({}, data, {log: []});
    broadcast({type: "frame", data: data, fresh: fresh});
    fresh = false;
  };
  source.addEventListener("frame", onFrame);
  source.onmessage = onFrame;
  source.onopen = () => {
    fresh = true;
    broadcast({type: "open"});
  };
  source.onerror = () => {
    const closed = source.readyState === EventSource.CLOSED;
    broadcast({type: "error", closed: closed});
    if (closed) {
      source = null;
      setTimeout(() => {
        if (!source && ports.size) open();
      }, 2000);
    }
  };
}

// The last LOG_LIMIT entries before a gap's end, fetched a page at a time,
// then the entries the stream brought since. One fetch at a time: a newer
// gap while it runs is fetched once it is done, and the older one dropped
// (a session running as fast as it goes may send a gap every frame).
async function fill(to) {
  wanted = to;
  later = [];
  if (filling) return;
  filling = true;
  while (wanted !== null) {
    const end = wanted;
    wanted = null;
    const fetched = await fetchLog(Math.max(0, end - LOG_LIMIT), end);
    if (wanted !== null || fetched === null) continue;
    log = fetched.filter((e) => e.index < end).concat(later);
    if (log.length > LOG_LIMIT) log.splice(0, log.length - LOG_LIMIT);
    broadcast({type: "log", entries: log.slice()});
  }
  filling = false;
  later = [];
}

// The log's entries from `since` up to `to`, page by page; null when
// deckhost cannot be reached (the stream says so).
async function fetchLog(since, to) {
  const entries = [];
  try {
    while (since < to) {
      const response = await fetch("/api/log?since=" + since + "&limit=" + (to - since), {cache: "no-store"});
      if (!response.ok) return null;
      const page = await response.json();
      entries.push(...page.log);
      if (page.next <= since) break;
      since = page.next;
    }
  } catch (err) {
    return null;
  }
  return entries;
}

// A tab joins: what the stream has, then every frame.
function join(port) {
  ports.add(port);
  port.onmessage = (message) => {
    if (message.data === "close") {
      ports.delete(port);
      if (!ports.size && source) {
        source.close();
        source = null;
        last = null;
        log = [];
      }
    }
  };
  if (port.start) port.start();
  if (source && source.readyState === EventSource.OPEN) {
    port.postMessage({type: "open"});
    if (last) port.postMessage({type: "frame", data: Object.assign({}, last, {log: log.slice()}), fresh: true});
  }
  if (!source) open();
}

if (typeof SharedWorkerGlobalScope !== "undefined" && self instanceof SharedWorkerGlobalScope) {
  self.onconnect = (event) => join(event.ports[0]);
} else {
  join(self);  // a tab's own worker, where the browser shares none
}
