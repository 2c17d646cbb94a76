// The level editor as a designer works with it, in headless Chromium: both pictures fitted to
// the window (side by side at 1440 x 900, one above the other when narrow); the audit's
// findings for every place as it is edited, and a save that asks before keeping an unfair
// level (a 2.9 mm circle, two overlapping circles, three places, a real difference left
// without its place); blink and the difference view; picture lists that start on two
// different pictures and a warning when a and b are the same; numbers written to be read.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { launch, desktopPage } from '../lib/chromium.js';
import { serverFetch, startDevServer } from '../lib/devserver.js';
import { audited, auditCount, makeContent, openPair as open, pair, save } from '../lib/studio.js';

let work, content, server, browser, detected;

before(async () => {
  work = fs.mkdtempSync(path.join(os.tmpdir(), 'tavrin-studio-audit-'));
  content = makeContent(work);
  server = await startDevServer(work, [], { content });
  detected = await (await serverFetch(`${server.url}/studio/detect?a=${pair.a}&b=${pair.b}`)).json();
  browser = await launch();
});

after(async () => {
  await browser?.close();
  await server?.stop();
  if (work) fs.rmSync(work, { recursive: true, force: true });
});

async function openPair(viewport = { width: 1440, height: 900 }) {
  const page = await desktopPage(browser, server.url, viewport);
  await open(page, server.url);
  return page;
}

const box = (page, selector) => page.locator(selector).evaluate((e) => e.getBoundingClientRect().toJSON());

test('both pictures are fitted to the window: side by side when wide, one above the other when narrow', async () => {
  const wide = await openPair({ width: 1440, height: 900 });
  const [a, b] = [await box(wide, '#pane-a'), await box(wide, '#pane-b')];
  for (const [name, r] of [['a', a], ['b', b]]) {
    assert.ok(r.left >= 0 && r.top >= 0 && r.right <= 1440 && r.bottom <= 900, `${name} fully visible: ${JSON.stringify(r)}`);
    assert.ok(r.width >= 450, `${name} is large enough to work on: ${r.width}`);
    close(r.width / r.height, detected.width / detected.height, `${name} keeps the picture's shape`);
  }
  assert.ok(b.left >= a.right && Math.abs(a.top - b.top) < 1, 'side by side');
  // The places are drawn over the picture they belong to.
  const svg = await box(wide, '#places-b');
  close(svg.width, b.width, 'the places cover picture b', 1);
  // The verdict on the level is in view too.
  assert.ok((await box(wide, '#verdict')).bottom <= 900, 'the verdict is in view');

  const narrow = await openPair({ width: 600, height: 900 });
  const [na, nb] = [await box(narrow, '#pane-a'), await box(narrow, '#pane-b')];
  assert.ok(nb.top >= na.bottom, 'one above the other');
  for (const r of [na, nb]) assert.ok(r.left >= 0 && r.right <= 600 && r.width >= 500, JSON.stringify(r));
  const overflow = await narrow.evaluate(() => document.documentElement.scrollWidth);
  assert.ok(overflow <= 600, `nothing wider than the window: ${overflow}`);
});

function close(actual, expected, what, tolerance = 0.02) {
  assert.ok(Math.abs(actual - expected) <= tolerance, `${what}: ${actual} is not ${expected}`);
}

// Draws a place of the given type with a drag from `from`, `size` screen pixels square.
async function drawPlace(page, type, from, size) {
  await page.selectOption('#newtype', { label: type });
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  await page.mouse.move(from.x + size / 2, from.y + size / 2);
  await page.mouse.move(from.x + size, from.y + size);
  await page.mouse.up();
}

// A spot on picture a, `size` screen pixels square, clear of every place.
async function clearSpot(page, size) {
  const svg = await box(page, '#places-a');
  const boxes = await page.locator('#places-a .place').evaluateAll((els) => els.map((e) => e.getBoundingClientRect().toJSON()));
  for (let fy = 0.05; fy < 0.9; fy += 0.03) {
    for (let fx = 0.05; fx < 0.9; fx += 0.03) {
      const x = svg.x + fx * svg.width, y = svg.y + fy * svg.height;
      if (boxes.every((b) => x + size + 8 < b.left || x - 8 > b.right || y + size + 8 < b.top || y - 8 > b.bottom)) return { x, y };
    }
  }
  throw new Error('no clear spot');
}

async function deletePlace(page, i) {
  await page.click(`#places-a .place >> nth=${i}`);
  await page.keyboard.press('Delete');
}

// Screen pixels of picture a per millimetre on the reference phone.
async function screenPerMm(page) {
  const svg = await box(page, '#places-a');
  const found = await serverFetch(`${server.url}/studio/audit`, { method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ url1: pair.a, url2: pair.b, places: [detected.places[0]] }) }).then((r) => r.json());
  // The first place's size in mm and in screen pixels give the scale.
  const sizePx = (detected.places[0].type === 1 ? Math.min(detected.places[0].w * svg.width,
    detected.places[0].h * svg.height) : detected.places[0].w * svg.width);
  return sizePx / found.places[0].sizeMm;
}

test('the audit follows every edit, and a save asks before keeping an unfair level', async () => {
  const n = detected.places.length;
  assert.ok(n >= 6, `the pair has places to spare: ${n}`);
  const cases = [
    { what: 'a 2.9 mm circle', says: [`place ${n + 1}: smaller than 7.0 mm`], edit: async (page) => {
      const size = 2.9 * (await screenPerMm(page));
      await drawPlace(page, 'circle', await clearSpot(page, size), size);
    }, check: async (page) => {
      const row = page.locator('#findings tbody tr').nth(n);
      assert.equal(await row.locator('td').nth(2).textContent(), '2.9', 'its size in mm');
      assert.match(await row.getAttribute('class'), /unfair/);
      assert.match(await page.locator(`#places-a .place >> nth=${n}`).getAttribute('class'), /unfair/);
    } },
    { what: 'two overlapping circles', says: [`place ${n + 1}: overlaps another place`, `place ${n + 2}: overlaps another place`],
      edit: async (page) => {
        const size = 10 * (await screenPerMm(page));
        const spot = await clearSpot(page, size * 2);
        await drawPlace(page, 'circle', spot, size);
        // Started just outside the first circle (a drag on it would move it).
        await drawPlace(page, 'circle', { x: spot.x + 0.75 * size, y: spot.y + 0.05 * size }, size);
      }, check: async (page) => {
        assert.equal(await page.locator('#findings tbody tr').nth(n).locator('td').nth(6).textContent(), 'yes');
      } },
    { what: 'three places', says: ['3 places, fewer than 5 (a level holds 5 to 12)'], edit: async (page) => {
      for (let k = n; k > 3; --k) await deletePlace(page, 0);
    } },
    { what: 'a real difference deleted', says: ['1 change(s) outside every place'], edit: async (page) => {
      await deletePlace(page, 0);
    }, check: async (page) => {
      assert.equal(await page.locator('#places-a .stray').count(), 1, 'framed where it is');
    } },
  ];
  for (const c of cases) {
    const page = await openPair();
    assert.match(await page.textContent('#verdict'), /^Fair: all \d+ places pass the audit/, `${c.what}: fair as detected`);
    const seen = await auditCount(page);
    await c.edit(page);
    await audited(page, seen);
    await page.waitForSelector('#verdict.unfair');
    const verdict = await page.textContent('#verdict');
    for (const s of c.says) assert.ok(verdict.includes(s), `${c.what}: "${s}" in ${verdict}`);
    if (c.check) await c.check(page);

    // Asked first; keeping on editing writes nothing.
    const name = 'unfair_' + c.what.replace(/[^a-z0-9]+/g, '_');
    await page.fill('#name', name);
    const file = path.join(content, `${name}.level.txt`);
    const asked = await save(page, { keep: false });
    assert.ok(asked, `${c.what}: the save asks`);
    for (const s of c.says) assert.ok(asked.some((f) => f.includes(s)), `${c.what}: "${s}" in ${asked}`);
    assert.ok(!fs.existsSync(file), `${c.what}: nothing written`);
    // Saving anyway writes the level as it is.
    await save(page, { keep: true });
    const saved = JSON.parse(fs.readFileSync(file, 'utf8'));
    assert.equal(saved.points.length, await page.locator('#places-a .place').count(), c.what);
    assert.deepEqual(page.outside, []);
  }
});

test('blink, the difference view, the picture lists and numbers to read', async () => {
  const page = await desktopPage(browser, server.url, { width: 1440, height: 900 });
  await page.goto(server.url + '/studio');
  await page.waitForSelector('body[data-listed]');
  // The lists start on two different pictures (the first pair).
  assert.equal(await page.inputValue('#pic-a'), pair.a);
  assert.equal(await page.inputValue('#pic-b'), pair.b);
  assert.ok(await page.locator('#same').isHidden());
  // a and b the same: a warning at once, and opening refuses.
  await page.selectOption('#pic-b', pair.a);
  assert.ok(await page.locator('#same').isVisible());
  await page.click('#open');
  await page.waitForSelector('#status.error >> text=same picture');
  assert.equal(await page.locator('#places-a .place').count(), 0);
  await page.selectOption('#pic-b', pair.b);
  assert.ok(await page.locator('#same').isHidden());
  await page.click('#open');
  await page.waitForSelector('body[data-ready]');

  // No number written with a float's tail (2.700000047683716).
  const text = await page.evaluate(() => document.body.innerText);
  assert.doesNotMatch(text, /\d\.\d{4,}/);
  assert.match(await page.textContent('#status'), /noise \d+\.\d, threshold \d+\.\d Delta E/);

  // Blink: picture a's pane shows b and a in turn.
  await page.click('#blink');
  await page.waitForSelector('#pane-a.flipped');
  assert.ok(await page.locator('#img-a-alt').isVisible());
  assert.equal(await page.textContent('#tag-a'), 'b (blinking)');
  await page.waitForSelector('#pane-a:not(.flipped)');
  await page.keyboard.press('b');
  assert.equal(await page.getAttribute('#blink', 'aria-pressed'), 'false');
  assert.equal(await page.textContent('#tag-a'), 'a');

  // The difference view: red where the pictures changed, all of it inside the places.
  await page.keyboard.press('d');
  await page.waitForFunction(() => document.getElementById('diff-a').complete && document.getElementById('diff-a').naturalWidth > 0);
  assert.ok(await page.locator('#diff-b').isVisible());
  const red = await page.evaluate(() => {
    const img = document.getElementById('diff-a');
    const canvas = Object.assign(document.createElement('canvas'), { width: img.naturalWidth, height: img.naturalHeight });
    const g = canvas.getContext('2d');
    g.drawImage(img, 0, 0);
    const px = g.getImageData(0, 0, canvas.width, canvas.height).data;
    const svg = document.getElementById('places-a').getBoundingClientRect();
    const boxes = [...document.querySelectorAll('#places-a .place')].map((e) => e.getBoundingClientRect())
      .map((r) => ({ x0: (r.left - svg.left) / svg.width * canvas.width, x1: (r.right - svg.left) / svg.width * canvas.width,
                     y0: (r.top - svg.top) / svg.height * canvas.height, y1: (r.bottom - svg.top) / svg.height * canvas.height }));
    let inside = 0, outside = 0;
    for (let y = 0; y < canvas.height; ++y) for (let x = 0; x < canvas.width; ++x) {
      const i = (y * canvas.width + x) * 4;
      if (!(px[i] > 200 && px[i + 1] < 120)) continue;
      if (boxes.some((b) => x >= b.x0 && x <= b.x1 && y >= b.y0 && y <= b.y1)) ++inside; else ++outside;
    }
    return { inside, outside, width: canvas.width };
  });
  assert.equal(red.width, detected.width);
  assert.ok(red.inside > 1000, `red where the places are: ${red.inside}`);
  assert.ok(red.outside < red.inside / 100, `hardly any outside them: ${red.outside}`);
  await page.click('#differences');
  assert.ok(await page.locator('#diff-a').isHidden());
  assert.deepEqual(page.outside, []);
});
