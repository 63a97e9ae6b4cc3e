// The cockpit's controls: each sends its action when worked and shows what
// the state holds (catapult, launch bar, refuelling, fuel dump, spoilers
// and gear, configuration, targets, simulator switches, tank levels, the
// gauges placed, the offset server and the faults).
import {$, fmt, truthy, setText, setLamp, button, showError} from "./dom.js";
import {action} from "./connection.js";
import {state, tables, local, simulator, mayOverwrite, syncCheckbox, syncNumber, lastSent} from "./state.js";

const flagsSeenOn = {};    // refuelling kind -> a request has been seen up, or made here

export function renderControls() {
  syncNumber("catapult-accel", local("AccelerationRequired"));
  setLamp("catapult-on", Math.trunc(local("Acceleration_Is_On") || 0) === 1);
  syncCheckbox("launchbar", simulator("A:LAUNCHBAR SWITCH"));
  syncNumber("surgonflage-angle", local("SurGonflage_Angle"));
  const rampRead = (state.gauges || []).includes("SurGonflage");
  setText("surgonflage-angle-note", rampRead
    ? "SurGonflage is connected and read it then: a new limit counts from its next placing (remove it, then place it)"
    : "read by SurGonflage when it connects (unset or 0: no limit)");

  for (const kind of tables.tank_kinds) {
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

let gaugeNames = "";


export function renderGauges() {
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

export function renderServer() {
  const s = state.server || {};
  const words = s.present ? "present, version " + s.version + ", mark " + s.mark + ", sim id " + s.sim_id : "absent";
  setText("server-status", words);
  const box = $("server-present");
  if (s.present !== undefined && mayOverwrite(box)) box.checked = !!s.present;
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

export function wireCockpit() {
  $("catapult-accel").addEventListener("change", (e) => publish("L:AccelerationRequired,feet per second squared", e.target));
  $("catapult-fire").addEventListener("click", () => {
    publish("L:AccelerationRequired,feet per second squared", $("catapult-accel"));
    setValue("L:Acceleration_Is_On,bool", 1);
  });
  $("catapult-stop").addEventListener("click", () => setValue("L:Acceleration_Is_On,bool", 0));

  onCheckbox("launchbar", "A:LAUNCHBAR SWITCH,bool");
  onNumber("surgonflage-angle", "L:SurGonflage_Angle,degrees");

  const rows = $("refuel-rows");
  for (const kind of tables.tank_kinds) {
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

// The keys that go with the fault chosen, as deckhost's table gives them.
function faultKeys(name) {
  const fault = tables.faults.find((f) => f.name === name);
  return fault ? fault.keys : [];
}

// The faults that take keys first, then those that take none; "none"
// clears the faults.
function buildFaultChoices() {
  const kind = $("fault-kind");
  const withKeys = tables.faults.filter((f) => f.keys.length);
  const without = tables.faults.filter((f) => !f.keys.length);
  for (const fault of [...withKeys, ...without]) {
    const option = document.createElement("option");
    option.value = fault.name;
    option.textContent = fault.name === "none" ? "none (clear)" : fault.name;
    kind.append(option);
  }
  for (const name of tables.record_fields) {
    const option = document.createElement("option");
    option.textContent = name;
    $("fault-field").append(option);
  }
}

export function wireServerAndFaults() {
  $("server-present").addEventListener("change", (e) => action({offset_server: {present: e.target.checked}}, "server-present"));
  $("server-apply").addEventListener("click", () => {
    const settings = {present: $("server-present").checked};
    for (const [key, id] of [["version", "server-version"], ["mark", "server-mark"], ["sim_id", "server-sim-id"]]) {
      const text = $(id).value.trim();
      if (text !== "") settings[key] = keyValue(text);
    }
    action({offset_server: settings});
  });

  buildFaultChoices();
  const kind = $("fault-kind");
  const enableKeys = () => {
    const keys = faultKeys(kind.value);
    for (const field of document.querySelectorAll(".fault-keys input, .fault-keys select")) {
      field.disabled = !keys.includes(field.id.replace(/^fault-/, ""));
    }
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
    for (const key of faultKeys(kind.value)) {
      if (!$("fault-" + key)) continue;
      const text = $("fault-" + key).value;
      if (text.trim() === "") continue;
      fault[key] = key === "containing" || key === "field" ? text : keyValue(text);
    }
    action(fault);
  });
}
