// The small helpers every part of the live page shows things with: an
// element by id, a number as text, a lamp, a button, and the bar's error
// line.

export const $ = (id) => document.getElementById(id);

export function fmt(value, digits) {
  if (typeof value !== "number" || !isFinite(value)) return value === undefined ? "–" : String(value);
  const d = digits === undefined ? 3 : digits;
  return String(Number(value.toFixed(d)));
}

export function truthy(value) {
  return typeof value === "number" && Math.trunc(value) !== 0;
}

export function setText(id, text) {
  const el = $(id);
  if (el && el.textContent !== text) el.textContent = text;
}

export function setLamp(id, on) {
  const el = $(id);
  if (el) el.dataset.on = on ? "true" : "false";
}

export function button(id, text, label, onClick) {
  const b = document.createElement("button");
  b.type = "button";
  b.id = id;
  b.textContent = text;
  if (label) b.setAttribute("aria-label", label);
  b.addEventListener("click", onClick);
  return b;
}

export function showError(text) {
  const line = $("error-line");
  line.textContent = text;
  line.hidden = false;
  fitColumns();
}

export function clearError() {
  const line = $("error-line");
  if (!line.hidden) {
    line.hidden = true;
    line.textContent = "";
    fitColumns();
  }
}

// The columns fill the window under the bar, whose height changes with
// the error line and the window's width.
export function fitColumns() {
  const bar = document.querySelector(".bar");
  document.documentElement.style.setProperty("--bar-height", bar.offsetHeight + "px");
}
