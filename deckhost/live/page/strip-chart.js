// The strip chart of the last 60 s: tanks, attitude, acceleration and
// speed, one row per frame, from GET /api/history and then the stream (each
// state's "chart"); the rows' columns are named by deckhost's tables.
import {$, fmt} from "./dom.js";
import {getJson} from "./connection.js";
import {tables} from "./state.js";

const TANK_COLOURS = {MAIN: "#4fa3e0", CENTRE: "#b48ef0", AUX: "#5fd068", TIP: "#f28c38", EXT: "#f2d232"};
const CHART_SECONDS = 60;
const OTHER_COLOUR = "#9aa5b1";  // a tank kind the page has no colour for

let history = [];          // strip chart rows, as GET /api/history gives them

export async function loadHistory() {
  const rows = await getJson("/api/history");
  if (rows) {
    history = Array.isArray(rows) ? rows.slice() : [];
    trimHistory();
    drawChart();
  }
}

// The columns of the frame and its time, by the tables.
let frameColumn = 0;
let timeColumn = 1;

export function appendHistory(s) {
  if (typeof s.frame !== "number" || !Array.isArray(s.chart)) return;
  const last = history.length ? history[history.length - 1] : null;
  if (last && s.frame < last[frameColumn]) {
    // a new session behind the same address
    history = [];
    loadHistory();
    return;
  }
  if (last && s.frame === last[frameColumn]) return;
  history.push(s.chart);
  trimHistory();
  scheduleChart();
}

function trimHistory() {
  if (!history.length) return;
  const end = history[history.length - 1][timeColumn];
  let drop = 0;
  while (drop < history.length && history[drop][timeColumn] < end - CHART_SECONDS) drop++;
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

let lanes = [];

// The lanes, their columns found by name: the tank kinds, then attitude,
// acceleration and speed.
function buildLanes() {
  const columns = tables.chart_columns;
  const column = (name, colour) => ({index: columns.indexOf(name), colour: colour, name: name});
  frameColumn = columns.indexOf("frame");
  timeColumn = columns.indexOf("time");
  lanes = [
    {title: "tanks %", columns: tables.tank_kinds.map((k) => column(k, TANK_COLOURS[k] || OTHER_COLOUR)), fixed: [0, 100]},
    {title: "attitude °", columns: [column("attitude", "#ff7b72")], least: 1, zero: true},
    {title: "acceleration ft/s²", columns: [column("acceleration", "#6cb6ff")], least: 10, zero: true},
    {title: "speed ft/s", columns: [column("speed", "#e3e7eb")], least: 10, zero: true},
  ];
}

export function buildLegend() {
  buildLanes();
  const legend = $("chart-legend");
  for (const lane of lanes) {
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

export function drawChart() {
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
  const laneHeight = (bottom - top) / lanes.length;
  const end = Math.max(CHART_SECONDS, history.length ? history[history.length - 1][timeColumn] : 0);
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

  lanes.forEach((lane, n) => {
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
        const px = x(row[timeColumn]);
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
