// The level editor page. Everything it needs is in this one document; it talks only to the
// server that sent it (/studio/list, /studio/detect, /studio/audit, /studio/change,
// /studio/upload, /studio/save and the pictures under /Tavrins/Level/). Places are edited in picture pixels (y down) and sent as
// fractions of the picture from its centre, y up, as the catalogue holds them.
#include "studio.h"

namespace devserver {

namespace {

// The script keeps its data in one `state` object. Edits change `places` in picture pixels, draw()
// rebuilds both overlays and the table from them, and auditSoon() waits 120 ms after the last edit
// before asking the server. show() and runAudit() raise `auditSeq`, so an answer to an earlier
// question is dropped. On an 800 by 600 picture, x 0.25, y 0.25 becomes pixel (600, 150). Only a
// rectangle (type 1) keeps its own height: a circle with w 0.1 is 80 by 80 pixels. The raw string
// ends at the first `)PAGE"`, and a C++ comment inside it would become page text.
const char* kPage = R"PAGE(<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Tavrin level editor</title>
<style>
  * { box-sizing: border-box; }
  html, body { height: 100%; }
  body { font: 14px/1.4 sans-serif; margin: 0; background: #f3f1ec; color: #222; display: flex; flex-direction: column; }
  header { background: #2d3e50; color: #fff; padding: 6px 14px; flex: 0 0 auto; }
  header h1 { font-size: 17px; margin: 0; }
  main { flex: 1 1 auto; min-height: 0; display: grid; grid-template-columns: 300px minmax(0, 1fr); gap: 12px; padding: 10px; }
  .controls { display: flex; flex-direction: column; gap: 8px; overflow-y: auto; min-height: 0; padding-right: 2px; }
  .work { display: flex; flex-direction: column; gap: 8px; min-width: 0; min-height: 0; overflow-y: auto; }
  fieldset { border: 1px solid #c9c4b8; border-radius: 6px; background: #fff; margin: 0; padding: 6px 10px 8px; }
  legend { font-weight: bold; padding: 0 4px; }
  label { display: block; margin: 3px 0; }
  select, input[type=text], input[type=number] { width: 100%; font: inherit; padding: 3px; }
  input[type=file] { width: 100%; }
  button { font: inherit; padding: 4px 10px; margin: 4px 4px 0 0; cursor: pointer; }
  button[aria-pressed=true] { background: #2d3e50; color: #fff; border-color: #2d3e50; }
  .row { display: flex; gap: 6px; }
  .row > * { flex: 1; min-width: 0; }
  .toolbar { display: flex; flex-wrap: wrap; gap: 6px; align-items: center; }
  .toolbar button { margin: 0; }
  .verdict { padding: 6px 10px; border-radius: 6px; font-weight: bold; }
  .verdict:empty { display: none; }
  .verdict.fair { background: #e2f3e3; color: #1b5e20; border: 1px solid #8bc48f; }
  .verdict.unfair { background: #fde7e9; color: #8e0016; border: 2px solid #d4394b; }
  .verdict ul { margin: 2px 0 0; padding-left: 20px; font-weight: normal; }
  .warn { color: #8e0016; background: #fde7e9; border: 1px solid #d4394b; border-radius: 4px; padding: 2px 6px; font-weight: bold; }
  .warn[hidden] { display: none; }
  .pictures { display: flex; flex-direction: row; gap: 10px; align-items: flex-start; }
  .pictures.stacked { flex-direction: column; }
  .pane { position: relative; background: #000; line-height: 0; user-select: none; touch-action: none; flex: 0 0 auto;
          width: 100%; }
  .pane img { width: 100%; height: 100%; display: block; }
  .pane img.alt, .pane img.diff { position: absolute; left: 0; top: 0; visibility: hidden; }
  .pane.flipped img.alt { visibility: visible; }
  .pictures.differences .pane img.diff[src] { visibility: visible; }
  .pane svg { position: absolute; left: 0; top: 0; width: 100%; height: 100%; cursor: crosshair; }
  .pane .tag { position: absolute; left: 6px; top: 6px; background: rgba(0,0,0,.6); color: #fff;
               line-height: 1.3; padding: 1px 6px; border-radius: 3px; pointer-events: none; }
  .place { fill: rgba(255, 215, 0, .12); stroke: #ffd400; cursor: move; }
  .place.unfair { fill: rgba(255, 40, 60, .16); stroke: #ff2d46; stroke-dasharray: 6 3; }
  .place.selected { fill: rgba(0, 200, 255, .18); stroke: #00c8ff; stroke-dasharray: none; }
  .stray { fill: none; stroke: #ff2d46; stroke-dasharray: 3 3; pointer-events: none; }
  .handle { fill: #00c8ff; stroke: #fff; cursor: nwse-resize; }
  .number { fill: #fff; stroke: #000; paint-order: stroke; font-weight: bold; pointer-events: none; }
  .number.unfair { fill: #ff5a6c; }
  table.findings { border-collapse: collapse; background: #fff; width: 100%; font-size: 13px; }
  .table { overflow-x: auto; flex: 0 0 auto; }
  table.findings th, table.findings td { border: 1px solid #ddd7ca; padding: 2px 6px; text-align: right; }
  table.findings td { white-space: nowrap; }
  table.findings th { background: #ece8df; }
  table.findings .what { text-align: left; white-space: normal; min-width: 9em; }
  table.findings tr.unfair td { background: #fff0f1; }
  table.findings tr.unfair td.what { color: #8e0016; font-weight: bold; }
  table.findings tr.selected td { outline: 2px solid #00c8ff; outline-offset: -2px; }
  table.findings tbody tr { cursor: pointer; }
  #status { min-height: 1.4em; white-space: pre-wrap; flex: 1 1 20em; }
  #status.error { color: #b00020; font-weight: bold; }
  #status.ok { color: #1b6e20; }
  #status.warning { color: #8a4b00; font-weight: bold; }
  #line { white-space: pre-wrap; word-break: break-all; font: 11px monospace; background: #fff;
          border: 1px solid #c9c4b8; padding: 6px; margin: 0; max-height: 120px; overflow: auto; }
  #line:empty { display: none; }
  .hint { color: #666; font-size: 12px; }
  dialog { border: 2px solid #d4394b; border-radius: 8px; max-width: 560px; }
  dialog h2 { margin: 0 0 6px; font-size: 17px; color: #8e0016; }
  dialog ul { padding-left: 20px; }
  /* A narrow window: the controls above, the pictures one above the other at full width. */
  @media (max-width: 899px) {
    body { height: auto; display: block; }
    main { display: flex; flex-direction: column; }
    .controls, .work { overflow: visible; }
  }
</style>
</head>
<body>
<header><h1>Tavrin level editor</h1></header>
<main>
<div class="controls">
  <fieldset>
    <legend>Pictures</legend>
    <label>Pair <select id="pair"></select></label>
    <div class="row">
      <label>a <select id="pic-a"></select></label>
      <label>b <select id="pic-b"></select></label>
    </div>
    <div id="same" class="warn" hidden>a and b are the same picture: pick two different ones.</div>
    <label>Sensitivity <input id="sensitivity" type="number" min="0" max="1" step="0.05" value="0.5"></label>
    <button id="open">Open and detect</button>
  </fieldset>
  <fieldset>
    <legend>Level of the catalogue</legend>
    <select id="level"></select>
    <button id="open-level">Open level</button>
    <button id="redetect">Detect again</button>
  </fieldset>
  <fieldset>
    <legend>Place</legend>
    <div id="selection">No place selected.</div>
    <label>Type <select id="type" disabled>
      <option value="2">circle</option><option value="0">square</option><option value="1">rectangle</option>
    </select></label>
    <button id="delete" disabled>Delete place</button>
    <label>New places are drawn as <select id="newtype">
      <option value="1">rectangle</option><option value="2">circle</option><option value="0">square</option>
    </select></label>
    <div class="hint">Drag a place to move it, its corner to resize it; drag on the picture where
      nothing is to draw a new one. Delete removes the selected place; B blinks, D shows the differences.</div>
  </fieldset>
  <fieldset>
    <legend>Save</legend>
    <label>Name <input id="name" type="text" autocomplete="off"></label>
    <div class="row">
      <label>id <input id="id" type="number" min="1" value="1"></label>
      <label>category <input id="category" type="number" min="1" value="1"></label>
    </div>
    <button id="save">Save level</button>
  </fieldset>
  <pre id="line"></pre>
  <fieldset>
    <legend>Upload a pair</legend>
    <label>Picture a <input id="file-a" type="file" accept="image/jpeg,image/png"></label>
    <label>Picture b <input id="file-b" type="file" accept="image/jpeg,image/png"></label>
    <button id="upload">Upload and detect</button>
    <div class="hint">Saved as &lt;name&gt;a and &lt;name&gt;b in the content folder, with the name under Save.</div>
  </fieldset>
</div>
<div class="work">
  <div class="toolbar">
    <button id="blink" aria-pressed="false" title="B">Blink a / b</button>
    <button id="differences" aria-pressed="false" title="D">Differences</button>
    <span id="same-opened" class="warn" hidden></span>
    <div id="status" role="status"></div>
  </div>
  <div class="pictures" id="pictures">
    <div class="pane" id="pane-a"><img id="img-a" alt=""><img id="img-a-alt" class="alt" alt=""><img id="diff-a" class="diff" alt=""><svg id="places-a"></svg><span class="tag" id="tag-a">a</span></div>
    <div class="pane" id="pane-b"><img id="img-b" alt=""><img id="diff-b" class="diff" alt=""><svg id="places-b"></svg><span class="tag">b</span></div>
  </div>
  <div id="verdict" class="verdict" role="alert"></div>
  <div class="table"><table class="findings" id="findings" hidden>
    <thead><tr><th>place</th><th>type</th><th>size mm</th><th>changed mm²</th><th>contrast ΔE</th><th>of picture</th><th>overlaps</th><th class="what">audit</th></tr></thead>
    <tbody></tbody>
  </table></div>
</div>
</main>
<dialog id="confirm">
  <h2>This level is unfair</h2>
  <div>The audit finds:</div>
  <ul id="confirm-faults"></ul>
  <div>A player may not find every place, or may find one by chance. Save it anyway?</div>
  <div><button id="confirm-keep" autofocus>Keep editing</button><button id="confirm-save">Save anyway</button></div>
</dialog>
<script>
'use strict';
const $ = (id) => document.getElementById(id);
const SVG = 'http://www.w3.org/2000/svg';
const TYPES = ['square', 'rectangle', 'circle'];
const state = { a: '', b: '', width: 0, height: 0, places: [], selected: -1, levels: [], drag: null,
                audit: null, auditSeq: 0, auditTimer: 0, blinkTimer: 0 };

function say(text, kind) {
  const s = $('status');
  s.textContent = text;
  s.className = kind || '';
  // A longer line may push the pictures down: fit them again.
  if (state.width) fit();
}

// A failed call throws an Error carrying the answer's status and body.
async function call(url, options) {
  const res = await fetch(url, options);
  const text = await res.text();
  let body = null;
  try { body = JSON.parse(text); } catch (e) { body = null; }
  if (!res.ok) {
    const error = new Error((body && body.error) || text.trim() || String(res.status));
    error.status = res.status;
    error.body = body;
    throw error;
  }
  return body;
}

function option(select, value, text) {
  const o = document.createElement('option');
  o.value = value;
  o.textContent = text;
  select.appendChild(o);
}

// Catalogue form (fractions from the centre, y up) to picture pixels (y down) and back.
function fromCatalogue(p) {
  const W = state.width, H = state.height;
  const w = p.w * W;
  return { type: p.type, cx: (p.x + 0.5) * W, cy: (0.5 - p.y) * H, w, h: p.type === 1 ? p.h * H : w,
           rotation: p.rotation || 0 };
}
function toCatalogue(p) {
  const W = state.width, H = state.height;
  const r = (v) => Math.round(v * 1e5) / 1e5;
  return { type: p.type, x: r(p.cx / W - 0.5), y: r(0.5 - p.cy / H), w: r(p.w / W),
           h: r((p.type === 1 ? p.h : p.w) / H), rotation: r(p.rotation) };
}

// The audit's findings of place i, when they are of the places as they are now.
function findingsOf(i) {
  const a = state.audit;
  return a && a.places.length === state.places.length ? a.places[i] : null;
}

function draw() {
  for (const side of ['a', 'b']) {
    const svg = $('places-' + side);
    svg.setAttribute('viewBox', `0 0 ${state.width || 1} ${state.height || 1}`);
    svg.replaceChildren();
    const line = Math.max(2, state.width / 300);
    state.places.forEach((p, i) => {
      const found = findingsOf(i);
      const unfair = found && found.faults.length ? ' unfair' : '';
      const g = document.createElementNS(SVG, 'g');
      g.setAttribute('transform', `translate(${p.cx} ${p.cy}) rotate(${-p.rotation})`);
      const shape = document.createElementNS(SVG, p.type === 2 ? 'circle' : 'rect');
      if (p.type === 2) {
        shape.setAttribute('r', p.w / 2);
      } else {
        shape.setAttribute('x', -p.w / 2); shape.setAttribute('y', -p.h / 2);
        shape.setAttribute('width', p.w); shape.setAttribute('height', p.h);
      }
      shape.setAttribute('class', 'place' + unfair + (i === state.selected ? ' selected' : ''));
      shape.setAttribute('stroke-width', line);
      shape.dataset.index = i;
      g.appendChild(shape);
      const label = document.createElementNS(SVG, 'text');
      label.setAttribute('class', 'number' + unfair);
      label.setAttribute('font-size', Math.max(14, state.width / 40));
      label.setAttribute('stroke-width', line);
      label.setAttribute('text-anchor', 'middle');
      label.setAttribute('dominant-baseline', 'central');
      label.setAttribute('transform', `rotate(${p.rotation})`);
      label.textContent = String(i + 1);
      g.appendChild(label);
      if (i === state.selected) {
        const size = Math.max(10, state.width / 60);
        const handle = document.createElementNS(SVG, 'rect');
        handle.setAttribute('class', 'handle');
        // On the rim of a circle, at the corner of the others.
        const hx = p.type === 2 ? p.w / 2 / Math.SQRT2 : p.w / 2, hy = p.type === 2 ? p.w / 2 / Math.SQRT2 : p.h / 2;
        handle.setAttribute('x', hx - size / 2); handle.setAttribute('y', hy - size / 2);
        handle.setAttribute('width', size); handle.setAttribute('height', size);
        handle.setAttribute('stroke-width', line / 2);
        handle.dataset.index = i;
        g.appendChild(handle);
      }
      svg.appendChild(g);
    });
    // What changed outside every place, framed where it is.
    if (state.audit && !state.drag) {
      const pad = Math.max(4, state.width / 150);
      for (const box of state.audit.outside.boxes) {
        const r = document.createElementNS(SVG, 'rect');
        r.setAttribute('class', 'stray');
        r.setAttribute('x', box.x0 - pad); r.setAttribute('y', box.y0 - pad);
        r.setAttribute('width', box.x1 - box.x0 + 1 + 2 * pad); r.setAttribute('height', box.y1 - box.y0 + 1 + 2 * pad);
        r.setAttribute('stroke-width', line);
        svg.appendChild(r);
      }
    }
  }
  const p = state.places[state.selected];
  $('type').disabled = $('delete').disabled = !p;
  if (p) {
    $('type').value = String(p.type);
    const c = toCatalogue(p);
    const found = findingsOf(state.selected);
    $('selection').textContent = `Place ${state.selected + 1} of ${state.places.length}: ` +
      `x ${c.x.toFixed(3)}, y ${c.y.toFixed(3)}` + (found ? `, ${found.sizeMm.toFixed(1)} mm across` : '') +
      (found && found.faults.length ? ` (unfair: ${found.faults.join('; ')})` : '');
  } else {
    $('selection').textContent = state.places.length + ' places. No place selected.';
  }
  drawFindings();
}

// The findings table and the verdict over it: one row per place, and the level's own faults.
function drawFindings() {
  const a = state.audit, verdict = $('verdict'), body = $('findings').tBodies[0];
  body.replaceChildren();
  $('findings').hidden = !a;
  if (!a) { verdict.replaceChildren(); verdict.className = 'verdict'; return; }
  const current = a.places.length === state.places.length;
  a.places.forEach((m, i) => {
    const tr = document.createElement('tr');
    tr.className = (m.faults.length ? 'unfair' : '') + (i === state.selected ? ' selected' : '');
    const type = state.places[i] ? TYPES[state.places[i].type] : '';
    const cells = [String(i + 1), type, m.sizeMm.toFixed(1), m.changedMm2.toFixed(1), m.contrast.toFixed(0),
                   (m.share * 100).toFixed(1) + ' %', m.overlaps ? 'yes' : 'no', m.faults.length ? m.faults.join('; ') : 'ok'];
    cells.forEach((text, k) => {
      const td = document.createElement('td');
      td.textContent = text;
      if (k === cells.length - 1) td.className = 'what';
      tr.appendChild(td);
    });
    tr.addEventListener('click', () => select(i));
    body.appendChild(tr);
  });
  const outside = document.createElement('tr');
  if (a.outside.pixels) outside.className = 'unfair';
  for (const text of ['-', 'outside', '', a.outside.mm2.toFixed(1), '', '', '',
                      a.outside.pixels ? `${a.outside.pieces} change(s) outside every place (framed in red)` : 'ok'])
    outside.appendChild(Object.assign(document.createElement('td'), { textContent: text }));
  outside.lastChild.className = 'what';
  body.appendChild(outside);

  verdict.replaceChildren();
  if (!current) {
    verdict.className = 'verdict';
    verdict.textContent = 'Checking...';
  } else if (a.fair) {
    verdict.className = 'verdict fair';
    verdict.textContent = `Fair: all ${a.places.length} places pass the audit (a level holds ` +
      `${a.count.fewest} to ${a.count.most}).`;
  } else {
    verdict.className = 'verdict unfair';
    verdict.append(`Unfair level: ${a.faults.length} problem${a.faults.length === 1 ? '' : 's'}`);
    const list = document.createElement('ul');
    for (const f of a.faults) list.appendChild(Object.assign(document.createElement('li'), { textContent: f }));
    verdict.appendChild(list);
  }
}

function currentLevel() {
  return { url1: state.a, url2: state.b, places: state.places.map(toCatalogue) };
}

// The audit of the places as they are, asked for shortly after the last edit; an answer to
// an older question is dropped.
function auditSoon() {
  clearTimeout(state.auditTimer);
  if (!state.width) return;
  state.auditTimer = setTimeout(runAudit, 120);
}
async function runAudit() {
  const seq = ++state.auditSeq;
  try {
    const found = await call('/studio/audit', { method: 'POST', body: JSON.stringify(currentLevel()),
      headers: { 'Content-Type': 'application/json' } });
    if (seq !== state.auditSeq) return;
    state.audit = found;
    draw();
    document.body.dataset.audited = String(seq);
  } catch (e) {
    if (seq === state.auditSeq) say('The audit failed: ' + e.message, 'error');
  }
}

function select(i) { state.selected = i; draw(); }

// The pointer's position in picture pixels.
function at(svg, event) {
  const r = svg.getBoundingClientRect();
  return { x: (event.clientX - r.left) * state.width / r.width, y: (event.clientY - r.top) * state.height / r.height };
}

function pointerDown(event) {
  if (!state.width) return;
  const svg = event.currentTarget;
  const p = at(svg, event);
  const index = event.target.dataset.index;
  svg.setPointerCapture(event.pointerId);
  // The pictures take the keyboard (Delete) from any field that had it.
  if (document.activeElement && document.activeElement !== document.body) document.activeElement.blur();
  if (index !== undefined) {
    const i = Number(index);
    const place = state.places[i];
    state.drag = { kind: event.target.classList.contains('handle') ? 'resize' : 'move', i, start: p,
                   cx: place.cx, cy: place.cy, svg, changed: false };
    state.selected = i;
  } else {
    state.drag = { kind: 'draw', start: p, svg, i: -1, changed: false };
    state.selected = -1;
  }
  draw();
  event.preventDefault();
}

function pointerMove(event) {
  const d = state.drag;
  if (!d) return;
  const p = at(d.svg, event);
  const W = state.width, H = state.height;
  const clamp = (v, lo, hi) => Math.min(hi, Math.max(lo, v));
  if (d.kind === 'move') {
    const place = state.places[d.i];
    place.cx = clamp(d.cx + p.x - d.start.x, 0, W);
    place.cy = clamp(d.cy + p.y - d.start.y, 0, H);
  } else if (d.kind === 'resize') {
    // The corner follows the pointer in the place's own turned frame; the centre stays.
    const place = state.places[d.i];
    const a = place.rotation * Math.PI / 180;
    const vx = p.x - place.cx, vy = p.y - place.cy;
    const lx = Math.abs(vx * Math.cos(a) - vy * Math.sin(a)), ly = Math.abs(vx * Math.sin(a) + vy * Math.cos(a));
    if (place.type === 1) {
      place.w = clamp(2 * lx, 4, W); place.h = clamp(2 * ly, 4, H);
    } else if (place.type === 2) {
      place.w = place.h = clamp(2 * Math.hypot(lx, ly), 4, Math.min(W, H));
    } else {
      place.w = place.h = clamp(2 * Math.max(lx, ly), 4, Math.min(W, H));
    }
  } else if (d.kind === 'draw') {
    const x0 = clamp(Math.min(d.start.x, p.x), 0, W), x1 = clamp(Math.max(d.start.x, p.x), 0, W);
    const y0 = clamp(Math.min(d.start.y, p.y), 0, H), y1 = clamp(Math.max(d.start.y, p.y), 0, H);
    const type = Number($('newtype').value);
    if (d.i < 0) {
      if (Math.max(x1 - x0, y1 - y0) < 6) return;  // a click, not a drawing
      state.places.push({ type, cx: 0, cy: 0, w: 0, h: 0, rotation: 0 });
      d.i = state.places.length - 1;
      state.selected = d.i;
    }
    const place = state.places[d.i];
    place.cx = (x0 + x1) / 2; place.cy = (y0 + y1) / 2;
    if (type === 1) { place.w = Math.max(4, x1 - x0); place.h = Math.max(4, y1 - y0); }
    else { place.w = place.h = Math.max(4, x1 - x0, y1 - y0); }
  }
  d.changed = true;
  draw();
}

function pointerUp() {
  const changed = state.drag && state.drag.changed;
  state.drag = null;
  draw();
  if (changed) auditSoon();
}

for (const side of ['a', 'b']) {
  const svg = $('places-' + side);
  svg.addEventListener('pointerdown', pointerDown);
  svg.addEventListener('pointermove', pointerMove);
  svg.addEventListener('pointerup', pointerUp);
  svg.addEventListener('pointercancel', pointerUp);
}

$('type').addEventListener('change', () => {
  const p = state.places[state.selected];
  if (!p) return;
  const type = Number($('type').value);
  // A square or a circle made from a rectangle covers all of it.
  if (type !== 1) p.w = p.h = Math.max(p.w, p.h);
  p.type = type;
  draw();
  auditSoon();
});

function deleteSelected() {
  if (state.selected < 0) return;
  state.places.splice(state.selected, 1);
  state.selected = -1;
  draw();
  auditSoon();
}
$('delete').addEventListener('click', deleteSelected);

// Blink: picture a's pane shows a and b in turn, twice a second, so a change catches the eye.
function setBlink(on) {
  clearInterval(state.blinkTimer);
  $('blink').setAttribute('aria-pressed', String(on));
  $('pane-a').classList.remove('flipped');
  $('tag-a').textContent = 'a';
  if (on) {
    state.blinkTimer = setInterval(() => {
      const flipped = $('pane-a').classList.toggle('flipped');
      $('tag-a').textContent = flipped ? 'b (blinking)' : 'a (blinking)';
    }, 500);
  }
}
// Differences: both panes show picture a dimmed with what changed over it (red: clearly
// changed as the audit counts it; amber: fainter).
function setDifferences(on) {
  $('differences').setAttribute('aria-pressed', String(on));
  $('pictures').classList.toggle('differences', on);
  if (on && state.a) {
    const src = '/studio/change?' + new URLSearchParams({ a: state.a, b: state.b });
    for (const id of ['diff-a', 'diff-b']) if ($(id).getAttribute('src') !== src) $(id).src = src;
  }
}
$('blink').addEventListener('click', () => setBlink($('blink').getAttribute('aria-pressed') !== 'true'));
$('differences').addEventListener('click', () => setDifferences($('differences').getAttribute('aria-pressed') !== 'true'));

document.addEventListener('keydown', (event) => {
  if (event.target.closest('input, select, textarea, dialog')) return;
  if (event.key === 'Delete' || event.key === 'Backspace') { deleteSelected(); event.preventDefault(); }
  else if (event.key === 'b' || event.key === 'B') $('blink').click();
  else if (event.key === 'd' || event.key === 'D') $('differences').click();
});

// Both pictures fitted to the window: side by side where the window is wide, one above the
// other (each as wide as the column) where it is narrow.
function fit() {
  const box = $('pictures');
  const aspect = state.width && state.height ? state.width / state.height : 4 / 3;
  const narrow = window.innerWidth < 900;
  box.classList.toggle('stacked', narrow);
  const W = box.clientWidth;
  let w;
  if (narrow) {
    w = W;
  } else {
    // What is left of the window below the pictures' top, keeping room for the verdict line.
    const H = window.innerHeight - box.getBoundingClientRect().top + $('pictures').closest('.work').scrollTop - 56;
    w = Math.max(120, Math.min((W - 10) / 2, H * aspect));
  }
  for (const side of ['a', 'b']) {
    $('pane-' + side).style.width = Math.floor(w) + 'px';
    $('pane-' + side).style.height = Math.floor(w / aspect) + 'px';
  }
}
window.addEventListener('resize', fit);

function loadImage(img, name) {
  return new Promise((resolve, reject) => {
    img.onload = () => resolve();
    img.onerror = () => reject(new Error('cannot show ' + name));
    img.src = '/Tavrins/Level/' + encodeURIComponent(name);
  });
}

// Shows the pair a / b with the given places (catalogue form), or with the detected ones.
async function show(a, b, places) {
  state.places = []; state.selected = -1; state.width = 0; state.audit = null; ++state.auditSeq;
  draw();
  $('diff-a').removeAttribute('src'); $('diff-b').removeAttribute('src');
  await Promise.all([loadImage($('img-a'), a), loadImage($('img-b'), b), loadImage($('img-a-alt'), b)]);
  state.a = a; state.b = b;
  let identical = a === b;
  if (places) {
    state.width = $('img-a').naturalWidth; state.height = $('img-a').naturalHeight;
    state.places = places.map(fromCatalogue);
    say(`${a} and ${b}: ${places.length} places of the catalogue.`, 'ok');
  } else {
    say('Finding the places...');
    const q = new URLSearchParams({ a, b, sensitivity: $('sensitivity').value });
    const found = await call('/studio/detect?' + q);
    state.width = found.width; state.height = found.height;
    state.places = found.places.map(fromCatalogue);
    identical = identical || found.identical;
    say(`${a} and ${b}: ${found.places.length} places found (noise ${Number(found.noise).toFixed(1)}, ` +
        `threshold ${Number(found.threshold).toFixed(1)} Delta E` +
        (found.leftOut ? `, ${found.leftOut} smaller left out` : '') + ').', 'ok');
  }
  const same = $('same-opened');
  same.hidden = !identical;
  same.textContent = identical ? (a === b ? `a and b are the same picture (${a})` :
                                            `${a} and ${b} hold the same picture: no pixel differs`) : '';
  $('line').textContent = '';
  fit();
  setDifferences($('differences').getAttribute('aria-pressed') === 'true');
  draw();
  await runAudit();
  document.body.dataset.ready = String(Date.now());
}

function guard(work) {
  return async () => {
    try { await work(); } catch (e) { say(e.message, 'error'); }
  };
}

function nameOf(file) { return file.replace(/\.[^.]*$/, '').replace(/[ab]$/, '').replace(/[_-]+$/, ''); }

function checkSame() { $('same').hidden = !$('pic-a').value || $('pic-a').value !== $('pic-b').value; }
$('pic-a').addEventListener('change', checkSame);
$('pic-b').addEventListener('change', checkSame);
$('pair').addEventListener('change', () => {
  const pair = JSON.parse($('pair').value || 'null');
  if (!pair) return;
  $('pic-a').value = pair.a; $('pic-b').value = pair.b; $('name').value = pair.name;
  checkSame();
});
$('open').addEventListener('click', guard(async () => {
  if (!$('pic-a').value || !$('pic-b').value) throw new Error('pick two pictures first');
  if ($('pic-a').value === $('pic-b').value)
    throw new Error('a and b are the same picture: pick two different ones to compare');
  if (!$('name').value) $('name').value = nameOf($('pic-a').value);
  await show($('pic-a').value, $('pic-b').value, null);
}));
$('open-level').addEventListener('click', guard(async () => {
  const level = state.levels[Number($('level').value)];
  if (!level) throw new Error('the catalogue holds no level');
  $('name').value = level.name; $('id').value = level.id; $('category').value = level.category_id;
  await show(level.url1, level.url2, level.places);
}));
$('redetect').addEventListener('click', guard(async () => {
  if (!state.a) throw new Error('open a pair or a level first');
  await show(state.a, state.b, null);
}));
$('upload').addEventListener('click', guard(async () => {
  const name = $('name').value.trim();
  const files = [$('file-a').files[0], $('file-b').files[0]];
  if (!files[0] || !files[1]) throw new Error('choose both pictures to upload');
  if (!name) throw new Error('give the level a name first (under Save)');
  say('Uploading...');
  const names = [];
  for (const [k, side] of ['a', 'b'].entries()) {
    const q = new URLSearchParams({ name, side });
    const done = await call('/studio/upload?' + q, { method: 'POST', body: files[k],
      headers: { 'Content-Type': 'application/octet-stream' } });
    names.push(done.file);
  }
  await refresh();
  $('pic-a').value = names[0]; $('pic-b').value = names[1];
  checkSame();
  await show(names[0], names[1], null);
}));

// Asks the designer whether to keep an unfair level, listing what the audit found.
function confirmUnfair(faults) {
  return new Promise((resolve) => {
    const dialog = $('confirm');
    $('confirm-faults').replaceChildren(...faults.map((f) => Object.assign(document.createElement('li'), { textContent: f })));
    const done = (yes) => { dialog.close(); resolve(yes); };
    $('confirm-keep').onclick = () => done(false);
    $('confirm-save').onclick = () => done(true);
    dialog.oncancel = (event) => { event.preventDefault(); done(false); };
    dialog.showModal();
  });
}

async function saveLevel(acceptUnfair) {
  const level = { name: $('name').value.trim(), id: Number($('id').value), category_id: Number($('category').value),
                  ...currentLevel(), accept_unfair: acceptUnfair };
  return call('/studio/save', { method: 'POST', body: JSON.stringify(level),
    headers: { 'Content-Type': 'application/json' } });
}
$('save').addEventListener('click', guard(async () => {
  if (!state.a || !state.width) throw new Error('open a pair or a level first');
  say('Saving...');
  $('line').textContent = '';
  let done;
  try {
    done = await saveLevel(false);
  } catch (e) {
    // The server saves an unfair level only once the designer has said to keep it.
    if (e.status !== 409 || !e.body || !e.body.audit) throw e;
    state.audit = e.body.audit;
    draw();
    say('Not saved yet: the level is unfair.', 'warning');
    if (!(await confirmUnfair(e.body.audit.faults))) {
      say('Not saved: the level is unfair. Fix the places marked in red, or save it anyway.', 'warning');
      return;
    }
    done = await saveLevel(true);
  }
  const n = state.places.length;
  if (done.fair) say(`Saved ${n} places to ${done.file} in the content folder.`, 'ok');
  else say(`Saved ${n} places to ${done.file} in the content folder, unfair as it is.`, 'warning');
  $('line').textContent = done.line;
}));

async function refresh() {
  const list = await call('/studio/list');
  for (const id of ['pair', 'pic-a', 'pic-b', 'level']) $(id).replaceChildren();
  option($('pair'), '', list.pairs.length ? 'choose a pair' : 'no pairs in the content folder');
  for (const pair of list.pairs) option($('pair'), JSON.stringify(pair), pair.name);
  for (const picture of list.pictures) { option($('pic-a'), picture, picture); option($('pic-b'), picture, picture); }
  // The lists start on two different pictures: the first pair when there is one.
  if (list.pairs.length) {
    $('pair').selectedIndex = 1;
    $('pic-a').value = list.pairs[0].a; $('pic-b').value = list.pairs[0].b;
    if (!$('name').value) $('name').value = list.pairs[0].name;
  } else if (list.pictures.length > 1) {
    $('pic-b').selectedIndex = 1;
  }
  checkSame();
  state.levels = list.levels;
  list.levels.forEach((l, i) => option($('level'), i, `${l.id}: ${l.name || l.url1} (category ${l.category_id})`));
  const top = list.levels.reduce((m, l) => Math.max(m, l.id), 0);
  $('id').value = top + 1;
}

guard(async () => { await refresh(); fit(); draw(); document.body.dataset.listed = '1'; })();
</script>
</body>
</html>
)PAGE";

}  // namespace

// Gives the same text on every call: nothing about the request, the catalogue or the content
// folder is written into it. The page's refresh() fetches the pairs, pictures and levels from
// /studio/list once it has loaded, so one string can serve all requests, and whatever varies has
// to reach the page through such a call. The script's own calls set no Authorization header; on a
// guarded path they depend on the browser sending the login's cookie, which fetch does by default
// for the same origin.
const std::string& StudioPage() {
  // Built on the first call and kept for the rest of the run, so the long literal is copied into a
  // string once and not per request. The language lets only one thread run this initialisation
  // while others that arrive meanwhile wait for it, so no lock is needed here. The length is found
  // by looking for the terminating null, so a null character inside the page would cut it off
  // there.
  static const std::string page = kPage;
  // The reference stays valid after the return only because `page` is static; with a plain local
  // it would dangle. It refers to the one shared string, which is const and does not change after
  // it is built, so concurrent readers need no lock.
  return page;
}

}  // namespace devserver
