// SPDX-License-Identifier: MIT
#include "web_page.h"

namespace jackrig {

// Holds the whole web page, style and script included, as one raw string that ends at the first
// )PAGE" in the text, so the page itself must not contain that sequence. The script fetches
// /api/state, builds the controls from that first state and only then opens the WebSocket, whose
// messages each pass through show(). Controls are built once, and show() finds them again by ids
// such as "vocoder-bus", so both functions must form ids alike. A focused control is not
// overwritten, which keeps updates from fighting the user. A closed socket is retried after 1000
// ms.
const char kWebPage[] = R"PAGE(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Cobaltmouth</title>
<style>
body { font-family: sans-serif; margin: 0; background: #14161c; color: #e8e8ec; }
header { padding: 10px 14px; background: #1f2430; display: flex; flex-wrap: wrap; gap: 12px;
         align-items: center; }
header h1 { font-size: 1.2em; margin: 0; flex: 1; }
#status { font-size: 0.9em; color: #9fb3d9; }
section { padding: 8px 14px; }
h2 { font-size: 1.05em; border-bottom: 1px solid #333a48; padding-bottom: 4px; }
.row { display: grid; grid-template-columns: 9em 1fr 7em; gap: 8px; align-items: center;
       padding: 4px 0; }
.row label { font-size: 0.9em; }
.row output { font-size: 0.9em; text-align: right; font-variant-numeric: tabular-nums; }
input[type=range] { width: 100%; height: 28px; }
select, button { font-size: 1em; padding: 4px; background: #2a3040; color: #e8e8ec;
                 border: 1px solid #444c60; border-radius: 4px; }
.meters { display: grid; grid-template-columns: repeat(auto-fill, minmax(10em, 1fr)); gap: 6px; }
.meter { font-size: 0.8em; }
.bar { height: 8px; background: #2a3040; border-radius: 4px; overflow: hidden; }
.bar div { height: 100%; width: 0; background: #4fc38a; }
#error { color: #ff8080; padding: 0 14px; min-height: 1.2em; }
@media (max-width: 480px) { .row { grid-template-columns: 1fr 6em; }
  .row input, .row select { grid-column: 1 / span 2; } }
</style>
</head>
<body>
<header><h1>Cobaltmouth</h1><span id="status">connecting</span>
<button id="save" hidden>Save state</button></header>
<div id="error"></div>
<main id="plugins"></main>
<script>
"use strict";
const controls = {};
let built = false;

function post(path, body) {
  return fetch(path, { method: "POST", headers: { "Content-Type": "application/json" },
                       body: JSON.stringify(body) })
    .then(r => r.json().then(j => { document.getElementById("error").textContent =
                                      r.ok ? "" : (j.error || r.statusText); return j; }));
}

function row(label, control, shown) {
  const div = document.createElement("div");
  div.className = "row";
  const l = document.createElement("label");
  l.textContent = label;
  div.append(l, control, shown);
  return div;
}

function build(state) {
  const main = document.getElementById("plugins");
  main.textContent = "";
  for (const plugin of state.plugins) {
    const section = document.createElement("section");
    section.id = "plugin-" + plugin.key;
    const title = document.createElement("h2");
    title.textContent = plugin.name;
    section.append(title);
    const programs = document.createElement("select");
    programs.id = plugin.key + "-program";
    plugin.programs.forEach((name, i) => programs.add(new Option(name, String(i))));
    programs.addEventListener("change", () =>
      post("/api/program", { plugin: plugin.key, name: plugin.programs[programs.value] }));
    section.append(row("Program", programs, document.createElement("output")));
    const meters = document.createElement("div");
    meters.className = "meters";
    for (const m of plugin.meters) {
      const box = document.createElement("div");
      box.className = "meter";
      box.id = plugin.key + "-meter-" + m.id;
      const caption = document.createElement("div");
      const bar = document.createElement("div");
      bar.className = "bar";
      bar.append(document.createElement("div"));
      box.append(caption, bar);
      meters.append(box);
    }
    section.append(meters);
    for (const p of plugin.params) {
      let control;
      if (p.choices.length > 0) {
        control = document.createElement("select");
        p.choices.forEach(c => control.add(new Option(c, c)));
        control.addEventListener("change", () =>
          post("/api/parameter", { plugin: plugin.key, id: p.id, text: control.value }));
      } else {
        control = document.createElement("input");
        control.type = "range";
        control.min = "0";
        control.max = "1";
        control.step = "0.001";
        control.addEventListener("input", () =>
          post("/api/parameter", { plugin: plugin.key, id: p.id, value: Number(control.value) }));
      }
      control.id = plugin.key + "-" + p.id;
      control.setAttribute("aria-label", p.name);
      const shown = document.createElement("output");
      shown.id = control.id + "-display";
      section.append(row(p.name, control, shown));
    }
    main.append(section);
  }
  const save = document.getElementById("save");
  save.hidden = !state.saves;
  save.onclick = () => post("/api/save", {});
  built = true;
}

function show(state) {
  if (!built) build(state);
  document.getElementById("status").textContent =
    "carrier: " + state.carrier + " \u00b7 xruns: " + state.xruns;
  for (const plugin of state.plugins) {
    const programs = document.getElementById(plugin.key + "-program");
    if (document.activeElement !== programs) programs.value = String(plugin.program);
    for (const p of plugin.params) {
      const control = document.getElementById(plugin.key + "-" + p.id);
      document.getElementById(control.id + "-display").textContent =
        p.display + (p.unit ? " " + p.unit : "");
      if (document.activeElement === control) continue;
      if (p.choices.length > 0) control.value = p.display;
      else control.value = String(p.value);
    }
    for (const m of plugin.meters) {
      const box = document.getElementById(plugin.key + "-meter-" + m.id);
      box.firstChild.textContent = m.name + ": " + m.text;
      box.dataset.value = String(m.value);
      const span = m.max > m.min ? (m.value - m.min) / (m.max - m.min) : 0;
      box.lastChild.firstChild.style.width = m.status ? "0" : (100 * span).toFixed(1) + "%";
    }
  }
}

function connect() {
  const socket = new WebSocket((location.protocol === "https:" ? "wss://" : "ws://") +
                               location.host + "/ws");
  socket.onmessage = event => show(JSON.parse(event.data));
  socket.onclose = () => {
    document.getElementById("status").textContent = "disconnected, retrying";
    setTimeout(connect, 1000);
  };
}

fetch("/api/state").then(r => r.json()).then(state => { show(state); connect(); });
</script>
</body>
</html>
)PAGE";

} // namespace jackrig
