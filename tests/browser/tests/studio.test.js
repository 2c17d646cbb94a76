// The level editor in headless Chromium with a mouse, on a content folder holding one
// generated pair: the places the server finds are drawn over both pictures, a moved place is
// saved where it was dropped, and retyping, resizing, deleting and drawing places reach the
// written catalogue line; a bad name is refused on the page and writes nothing; an uploaded
// pair lands in the content folder under the level's name and never over another picture; a
// catalogue level saved unchanged gives back the catalogue's own line, byte for byte.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { launch, desktopPage } from '../lib/chromium.js';
import { build, serverFetch, startDevServer } from '../lib/devserver.js';
import { makeContent, openPair as open, pair, save } from '../lib/studio.js';

const A = pair.a, B = pair.b;
let work, content, server, browser, detected;

before(async () => {
  work = fs.mkdtempSync(path.join(os.tmpdir(), 'tavrin-studio-'));
  content = makeContent(work);
  server = await startDevServer(work, [], { content });
  detected = await (await serverFetch(`${server.url}/studio/detect?a=${A}&b=${B}`)).json();
  browser = await launch();
});

after(async () => {
  await browser?.close();
  await server?.stop();
  if (work) fs.rmSync(work, { recursive: true, force: true });
});

// The editor with the pair opened and its places drawn.
async function openPair() {
  const page = await desktopPage(browser, server.url);
  await open(page, server.url);
  return page;
}

// Screen centre of place `i` on picture a, and the picture's size on screen.
async function geometry(page, i) {
  return page.evaluate((i) => {
    const svg = document.getElementById('places-a').getBoundingClientRect();
    const r = document.querySelectorAll('#places-a .place')[i].getBoundingClientRect();
    return { x: r.x + r.width / 2, y: r.y + r.height / 2, w: r.width, h: r.height,
             svgX: svg.x, svgY: svg.y, svgW: svg.width, svgH: svg.height };
  }, i);
}

async function drag(page, from, to) {
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  await page.mouse.move((from.x + to.x) / 2, (from.y + to.y) / 2);
  await page.mouse.move(to.x, to.y);
  await page.mouse.up();
}

function savedLine(name) {
  const text = fs.readFileSync(path.join(content, `${name}.level.txt`), 'utf8');
  assert.ok(!text.includes('\n'), 'one line, no line feed');
  return { text, level: JSON.parse(text) };
}

const close = (actual, expected, what, tolerance = 0.002) =>
  assert.ok(Math.abs(actual - expected) <= tolerance, `${what}: ${actual} is not ${expected}`);

test('a pair opens with its places, a moved place is saved where it was dropped', async () => {
  assert.ok(detected.places.length >= 5, `the generated pair has its places: ${detected.places.length}`);
  const page = await openPair();
  for (const side of ['a', 'b'])
    assert.equal(await page.locator(`#places-${side} .place`).count(), detected.places.length, side);

  const g = await geometry(page, 0);
  await drag(page, g, { x: g.x + 40, y: g.y + 30 });
  await page.fill('#name', 'city_01_moved');
  // Moved off its change, the place leaves that change outside every place: kept when asked.
  const asked = await save(page);
  assert.ok(asked.some((f) => f.includes('outside every place')), String(asked));

  const { text, level } = savedLine('city_01_moved');
  assert.deepEqual(Object.keys(level), ['id', 'category_id', 'name', 'url1', 'url2', 'points']);
  assert.equal(level.name, 'city_01_moved');
  assert.equal(level.url1, A);
  assert.equal(level.url2, B);
  assert.equal(level.points.length, detected.places.length);
  assert.equal(await page.textContent('#line'), text);
  level.points.forEach((p, i) => {
    const want = detected.places[i];
    // 40 screen pixels right and 30 down move the centre right and down (y points up).
    const dx = i === 0 ? 40 / g.svgW : 0, dy = i === 0 ? -30 / g.svgH : 0;
    close(p.position.x, want.x + dx, `x of place ${i + 1}`);
    close(p.position.y, want.y + dy, `y of place ${i + 1}`);
    assert.equal(p.type, want.type, `type of place ${i + 1}`);
    close(p.size.x, want.w, `size of place ${i + 1}`, 1e-5);
    assert.deepEqual(Object.keys(p), ['type', 'size', 'position', 'rotation', 'scale']);
    assert.deepEqual(p.scale, { x: 1, y: 1, z: 1 });
  });
  const outsideFiles = await page.evaluate(() => document.querySelectorAll('script[src], link[href], img[src^="http"]').length);
  assert.equal(outsideFiles, 0);
  assert.deepEqual(page.outside, []);
});

test('retyping, resizing, deleting and drawing places reach the saved line; a bad name is refused', async () => {
  const page = await openPair();
  const n = detected.places.length;

  // Place 1 becomes a square as wide as its widest side; then its corner is pulled outwards.
  await page.click('#places-a .place >> nth=0');
  await page.selectOption('#type', { label: 'square' });
  const before = await geometry(page, 0);
  const handle = await page.locator('#places-a .handle').boundingBox();
  const corner = { x: handle.x + handle.width / 2, y: handle.y + handle.height / 2 };
  await drag(page, corner, { x: corner.x + 20, y: corner.y + 20 });

  // The last place is deleted with the keyboard.
  await page.click(`#places-a .place >> nth=${n - 1}`);
  await page.keyboard.press('Delete');
  assert.equal(await page.locator('#places-b .place').count(), n - 1);

  // A rectangle is drawn where no place is: a spot clear of every place's box.
  const boxes = await page.locator('#places-a .place').evaluateAll((els) => els.map((e) => e.getBoundingClientRect().toJSON()));
  let spot = null;
  for (let fy = 0.1; fy < 0.9 && !spot; fy += 0.05) {
    for (let fx = 0.1; fx < 0.9 && !spot; fx += 0.05) {
      const x = before.svgX + fx * before.svgW, y = before.svgY + fy * before.svgH;
      if (boxes.every((b) => x + 70 < b.left || x - 10 > b.right || y + 50 < b.top || y - 10 > b.bottom)) spot = { x, y };
    }
  }
  assert.ok(spot, 'a clear spot to draw in');
  await drag(page, spot, { x: spot.x + 60, y: spot.y + 40 });
  assert.equal(await page.locator('#places-a .place').count(), n);

  // Unsafe and malformed names are refused with the rule, and nothing is written.
  const files = fs.readdirSync(content).sort();
  for (const name of ['../outside', 'a/b', '.hidden', 'two words', 'x'.repeat(65)]) {
    await page.fill('#name', name);
    await page.click('#save');
    await page.waitForSelector('#status.error >> text=name must be');
  }
  assert.deepEqual(fs.readdirSync(content).sort(), files);
  assert.ok(!fs.existsSync(path.join(work, 'outside.level.txt')));

  await page.fill('#name', 'city_01_edited');
  assert.ok(await save(page), 'the edited level is unfair: the save asks');
  const { level } = savedLine('city_01_edited');
  assert.equal(level.points.length, n);

  const first = level.points[0], want = detected.places[0];
  assert.equal(first.type, 0, 'square');
  // Wider than it was, by the 20 screen pixels pulled on each side of the corner.
  const widest = Math.max(want.w, want.type === 1 ? want.h * detected.height / detected.width : want.w);
  close(first.size.x, widest + (2 * 20) / before.svgW, 'side of the resized square', 0.004);
  close(first.position.x, want.x, 'the resize keeps the centre');
  // The deleted place is gone: the others are the detected ones in order.
  for (let i = 1; i < n - 1; ++i) close(level.points[i].position.x, detected.places[i].x, `place ${i + 1}`);
  const drawn = level.points[n - 1];
  assert.equal(drawn.type, 1, 'drawn as a rectangle');
  close(drawn.size.x, 60 / before.svgW, 'drawn width');
  close(drawn.size.y, 40 / before.svgH, 'drawn height');
  close(drawn.position.x, (spot.x + 30 - before.svgX) / before.svgW - 0.5, 'drawn x');
  close(drawn.position.y, 0.5 - (spot.y + 20 - before.svgY) / before.svgH, 'drawn y');
  assert.deepEqual(page.outside, []);
});

test('a pair uploaded from disk is written under the level name and opened with its places', async () => {
  const page = await desktopPage(browser, server.url);
  await page.goto(server.url + '/studio');
  await page.waitForSelector('body[data-listed]');
  await page.fill('#name', 'harbour');
  await page.setInputFiles('#file-a', path.join(content, A));
  await page.setInputFiles('#file-b', path.join(content, B));
  await page.click('#upload');
  await page.waitForSelector('body[data-ready]');
  for (const [side, from] of [['a', A], ['b', B]])
    assert.deepEqual(fs.readFileSync(path.join(content, `harbour${side}.jpg`)), fs.readFileSync(path.join(content, from)));
  assert.equal(await page.locator('#places-a .place').count(), detected.places.length);
  assert.equal(await page.inputValue('#pic-a'), 'harboura.jpg');
  // The same name again would replace the artist's pictures: refused, with the reason.
  await page.click('#upload');
  await page.waitForSelector('#status.error >> text=already in the content folder');
  assert.deepEqual(page.outside, []);
});

test('a level of the catalogue opens with its own places and saved unchanged is its own line again', async () => {
  const page = await desktopPage(browser, server.url);
  await page.goto(server.url + '/studio');
  await page.waitForSelector('body[data-listed]');
  const catalogueLine = fs.readFileSync(path.join(build, 'content/levels.txt'), 'utf8').split('\n')
    .find((l) => JSON.parse(l).url1 === A);
  const want = JSON.parse(catalogueLine);
  await page.selectOption('#level', { label: `${want.id}: ${want.name} (category ${want.category_id})` });
  await page.click('#open-level');
  await page.waitForSelector('body[data-ready]');
  assert.equal(await page.locator('#places-b .place').count(), want.points.length);
  assert.equal(await page.inputValue('#name'), want.name);
  assert.match(await page.textContent('#verdict'), /^Fair: all \d+ places pass the audit/);
  assert.equal(await save(page), null, 'a fair level is saved without a question');
  assert.equal(savedLine(want.name).text, catalogueLine);
  assert.deepEqual(page.outside, []);
});
