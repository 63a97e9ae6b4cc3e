// The session's bar: its state, time and speed, the phase, saving the
// recording and ending the session (asked first, in the End dialog).
import {$, setText, showError} from "./dom.js";
import {state} from "./state.js";
import {action, actionsSent, connected, control, post, refreshState} from "./connection.js";

export function renderSession() {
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

function askToEnd() {
  if (state && state.session === "ended") return;
  $("end-dialog").showModal();
}

// Ends the session; with `save`, the recording is downloaded as the
// session ended (its last frame included) before deckhost goes.
async function endSession(save) {
  $("end-dialog").close();
  await actionsSent();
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

export function wireTimeControls() {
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
