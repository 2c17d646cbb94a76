// The level editor page. Everything it needs is in this one document; it talks only to the
// server that sent it (/studio/list, /studio/detect, /studio/upload, /studio/save and the
// pictures under /Tavrins/Level/). Places are edited in picture pixels (y down) and sent as
// fractions of the picture from its centre, y up, as the catalogue holds them.
#include "studio.h"

namespace devserver {

namespace {

const char* kPage = R"PAGE(<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Tavrin level editor</title>
<style>
  body { font: 14px/1.4 sans-serif; margin: 0; background: #f3f1ec; color: #222; }
  header { background: #2d3e50; color: #fff; padding: 8px 14px; }
  header h1 { font-size: 18px; margin: 0; }
  main { display: flex; gap: 14px; padding: 12px; align-items: flex-start; flex-wrap: wrap; }
  .controls { flex: 0 0 300px; display: flex; flex-direction: column; gap: 10px; }
  fieldset { border: 1px solid #c9c4b8; border-radius: 6px; background: #fff; margin: 0; padding: 8px 10px; }
  legend { font-weight: bold; padding: 0 4px; }
  label { display: block; margin: 4px 0; }
  select, input[type=text], input[type=number] { width: 100%; box-sizing: border-box; font: inherit; padding: 3px; }
  input[type=file] { width: 100%; }
  button { font: inherit; padding: 4px 10px; margin: 4px 4px 0 0; cursor: pointer; }
  .row { display: flex; gap: 6px; }
  .row > * { flex: 1; }
  .pictures { flex: 1 1 560px; display: flex; flex-direction: column; gap: 10px; min-width: 320px; }
  .pane { position: relative; background: #000; line-height: 0; user-select: none; touch-action: none; }
  .pane img { width: 100%; display: block; }
  .pane svg { position: absolute; left: 0; top: 0; width: 100%; height: 100%; cursor: crosshair; }
  .pane .tag { position: absolute; left: 6px; top: 6px; background: rgba(0,0,0,.6); color: #fff;
               line-height: 1.3; padding: 1px 6px; border-radius: 3px; pointer-events: none; }
  .place { fill: rgba(255, 215, 0, .12); stroke: #ffd400; cursor: move; }
  .place.selected { fill: rgba(0, 200, 255, .18); stroke: #00c8ff; }
  .handle { fill: #00c8ff; stroke: #fff; cursor: nwse-resize; }
  .number { fill: #fff; stroke: #000; paint-order: stroke; font-weight: bold; pointer-events: none; }
  #status { min-height: 1.4em; white-space: pre-wrap; }
  #status.error { color: #b00020; font-weight: bold; }
  #status.ok { color: #1b6e20; }
  #line { white-space: pre-wrap; word-break: break-all; font: 11px monospace; background: #fff;
          border: 1px solid #c9c4b8; padding: 6px; margin: 0; max-height: 160px; overflow: auto; }
  #line:empty { display: none; }
  .hint { color: #666; font-size: 12px; }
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
    <legend>Upload a pair</legend>
    <label>Picture a <input id="file-a" type="file" accept="image/jpeg,image/png"></label>
    <label>Picture b <input id="file-b" type="file" accept="image/jpeg,image/png"></label>
    <button id="upload">Upload and detect</button>
    <div class="hint">Saved as &lt;name&gt;a and &lt;name&gt;b in the content folder, with the name below.</div>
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
      nothing is to draw a new one. Delete removes the selected place.</div>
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
  <div id="status" role="status"></div>
  <pre id="line"></pre>
</div>
<div class="pictures">
  <div class="pane" id="pane-a"><img id="img-a" alt=""><svg id="places-a"></svg><span class="tag">a</span></div>
  <div class="pane" id="pane-b"><img id="img-b" alt=""><svg id="places-b"></svg><span class="tag">b</span></div>
</div>
</main>
<script>
'use strict';
const $ = (id) => document.getElementById(id);
const SVG = 'http://www.w3.org/2000/svg';
const state = { a: '', b: '', width: 0, height: 0, places: [], selected: -1, levels: [], drag: null };

function say(text, kind) {
  const s = $('status');
  s.textContent = text;
  s.className = kind || '';
}

async function call(url, options) {
  const res = await fetch(url, options);
  const text = await res.text();
  let body = null;
  try { body = JSON.parse(text); } catch (e) { body = null; }
  if (!res.ok) throw new Error((body && body.error) || text.trim() || String(res.status));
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

function draw() {
  for (const side of ['a', 'b']) {
    const svg = $('places-' + side);
    svg.setAttribute('viewBox', `0 0 ${state.width || 1} ${state.height || 1}`);
    svg.replaceChildren();
    const line = Math.max(2, state.width / 300);
    state.places.forEach((p, i) => {
      const g = document.createElementNS(SVG, 'g');
      g.setAttribute('transform', `translate(${p.cx} ${p.cy}) rotate(${-p.rotation})`);
      const shape = document.createElementNS(SVG, p.type === 2 ? 'circle' : 'rect');
      if (p.type === 2) {
        shape.setAttribute('r', p.w / 2);
      } else {
        shape.setAttribute('x', -p.w / 2); shape.setAttribute('y', -p.h / 2);
        shape.setAttribute('width', p.w); shape.setAttribute('height', p.h);
      }
      shape.setAttribute('class', 'place' + (i === state.selected ? ' selected' : ''));
      shape.setAttribute('stroke-width', line);
      shape.dataset.index = i;
      g.appendChild(shape);
      const label = document.createElementNS(SVG, 'text');
      label.setAttribute('class', 'number');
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
  }
  const p = state.places[state.selected];
  $('type').disabled = $('delete').disabled = !p;
  if (p) {
    $('type').value = String(p.type);
    const c = toCatalogue(p);
    $('selection').textContent = `Place ${state.selected + 1} of ${state.places.length}: ` +
      `x ${c.x.toFixed(3)}, y ${c.y.toFixed(3)}`;
  } else {
    $('selection').textContent = state.places.length + ' places. No place selected.';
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
                   cx: place.cx, cy: place.cy, svg };
    state.selected = i;
  } else {
    state.drag = { kind: 'draw', start: p, svg, i: -1 };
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
  draw();
}

function pointerUp() { state.drag = null; draw(); }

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
});

function deleteSelected() {
  if (state.selected < 0) return;
  state.places.splice(state.selected, 1);
  state.selected = -1;
  draw();
}
$('delete').addEventListener('click', deleteSelected);
document.addEventListener('keydown', (event) => {
  if (event.target.closest('input, select, textarea')) return;
  if (event.key === 'Delete' || event.key === 'Backspace') { deleteSelected(); event.preventDefault(); }
});

function loadImage(img, name) {
  return new Promise((resolve, reject) => {
    img.onload = () => resolve();
    img.onerror = () => reject(new Error('cannot show ' + name));
    img.src = '/Tavrins/Level/' + encodeURIComponent(name);
  });
}

// Shows the pair a / b with the given places (catalogue form), or with the detected ones.
async function show(a, b, places) {
  state.places = []; state.selected = -1; state.width = 0;
  draw();
  await Promise.all([loadImage($('img-a'), a), loadImage($('img-b'), b)]);
  state.a = a; state.b = b;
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
    say(`${a} and ${b}: ${found.places.length} places found (noise ${found.noise}, ` +
        `threshold ${found.threshold} Delta E` + (found.leftOut ? `, ${found.leftOut} smaller left out` : '') + ').', 'ok');
  }
  $('line').textContent = '';
  draw();
  document.body.dataset.ready = String(Date.now());
}

function guard(work) {
  return async () => {
    try { await work(); } catch (e) { say(e.message, 'error'); }
  };
}

function nameOf(file) { return file.replace(/\.[^.]*$/, '').replace(/[ab]$/, '').replace(/[_-]+$/, ''); }

$('pair').addEventListener('change', () => {
  const pair = JSON.parse($('pair').value || 'null');
  if (!pair) return;
  $('pic-a').value = pair.a; $('pic-b').value = pair.b; $('name').value = pair.name;
});
$('open').addEventListener('click', guard(async () => {
  if (!$('pic-a').value || !$('pic-b').value) throw new Error('pick two pictures first');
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
  if (!name) throw new Error('give the level a name first (below, under Save)');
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
  await show(names[0], names[1], null);
}));
$('save').addEventListener('click', guard(async () => {
  if (!state.a || !state.width) throw new Error('open a pair or a level first');
  say('Saving...');
  $('line').textContent = '';
  const level = { name: $('name').value.trim(), id: Number($('id').value), category_id: Number($('category').value),
                  url1: state.a, url2: state.b, places: state.places.map(toCatalogue) };
  const done = await call('/studio/save', { method: 'POST', body: JSON.stringify(level),
    headers: { 'Content-Type': 'application/json' } });
  say(`Saved ${level.places.length} places to ${done.file} in the content folder.`, 'ok');
  $('line').textContent = done.line;
}));

async function refresh() {
  const list = await call('/studio/list');
  for (const id of ['pair', 'pic-a', 'pic-b', 'level']) $(id).replaceChildren();
  option($('pair'), '', list.pairs.length ? 'choose a pair' : 'no pairs in the content folder');
  for (const pair of list.pairs) option($('pair'), JSON.stringify(pair), pair.name);
  for (const picture of list.pictures) { option($('pic-a'), picture, picture); option($('pic-b'), picture, picture); }
  state.levels = list.levels;
  list.levels.forEach((l, i) => option($('level'), i, `${l.id}: ${l.name || l.url1} (category ${l.category_id})`));
  const top = list.levels.reduce((m, l) => Math.max(m, l.id), 0);
  $('id').value = top + 1;
}

guard(async () => { await refresh(); draw(); document.body.dataset.listed = '1'; })();
</script>
</body>
</html>
)PAGE";

}  // namespace

const std::string& StudioPage() {
  static const std::string page = kPage;
  return page;
}

}  // namespace devserver
