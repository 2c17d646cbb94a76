// The level dashboard in headless Chromium on a phone-sized screen, over sessions that the
// real game posted while players played through its driver: the figures the page shows are
// those of the stored sessions, the levels that stand out are ranked with their sample sizes
// and intervals, each place's difficulty estimate is the one the content holds, the date and
// version filter narrows the figures, the page fits the screen, its pictures load, and it
// asks nothing of any other address.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { launch, phonePage } from '../lib/chromium.js';
import { build, serverFetch, startDevServer } from '../lib/devserver.js';
import { playMany } from '../lib/players.js';

let work, server, browser, sessions;

before(async () => {
  work = fs.mkdtempSync(path.join(os.tmpdir(), 'tavrin-dashboard-'));
  server = await startDevServer(work);
  await playMany(server.url, work, 6);
  sessions = await (await serverFetch(server.url + '/sessions')).json();
  browser = await launch();
});

after(async () => {
  await browser?.close();
  await server?.stop();
  if (work) fs.rmSync(work, { recursive: true, force: true });
});

// Plays, wins and players of a level, counted from the raw sessions.
function expected(levelId) {
  const mine = sessions.filter((s) => s.levelId === levelId);
  const wins = mine.filter((s) => s.updates.at(-1)?.finished === '1').length;
  const quits = mine.filter((s) => s.updates.length === 0).length;
  return { plays: mine.length, wins, quits, players: new Set(mine.map((s) => s.userId)).size };
}

test('the figures of each level played are those of the stored sessions', async () => {
  const page = await phonePage(browser, server.url);
  await page.goto(server.url + '/dashboard');
  const levels = [...new Set(sessions.map((s) => s.levelId))];
  assert.ok(levels.length >= 2, 'the players reached a second level');
  for (const id of levels) {
    const card = page.locator(`#level-${id}`);
    const want = expected(id);
    assert.equal(await card.locator('.plays').textContent(), String(want.plays), `plays of ${id}`);
    assert.equal(await card.locator('.wins').textContent(), String(want.wins), `wins of ${id}`);
    assert.equal(await card.locator('.winrate').textContent(),
      `${Math.round((100 * want.wins) / want.plays)}%`, `win rate of ${id}`);
    assert.equal(await card.locator('.quits').textContent(), String(want.quits), `quits of ${id}`);
  }
  // The drop-off bars of the first category count the players of its levels in order.
  const counts = await page.locator('#category-1 .dropoff .count').allTextContents();
  for (const [i, id] of levels.sort((a, b) => a - b).entries())
    assert.equal(counts[i], String(expected(id).players), `players reaching level ${i + 1}`);
  assert.deepEqual(page.outside, []);
});

test('each place shows the estimate of the content beside its find figures', async () => {
  const page = await phonePage(browser, server.url);
  await page.goto(server.url + '/dashboard');
  const records = new Map(fs.readFileSync(path.join(build, 'content/difficulty.txt'), 'utf8')
    .split('\n').filter(Boolean).map((line) => JSON.parse(line)).map((r) => [r.id, r]));
  const levels = [...new Set(sessions.map((s) => s.levelId))];
  for (const id of levels) {
    const card = page.locator(`#level-${id}`);
    const record = records.get(id);
    assert.ok(record, `level ${id} has an estimate in the content`);
    assert.deepEqual(await card.locator('table.places th').allTextContents(),
      ['place', 'found', 'median find', 'estimate']);
    // The figure of each place, with a mark only where players rank it otherwise.
    const cells = await card.locator('table.places td.estimate').allTextContents();
    assert.deepEqual(cells.map((c) => c.replace(/ [▲▼]$/, '')), record.places.map((p) => p.difficulty.toFixed(2)),
      `estimates of level ${id}`);
    const marked = await card.locator('td.estimate.harder, td.estimate.easier').count();
    assert.equal(marked, cells.filter((c) => /[▲▼]$/.test(c)).length);
    assert.equal(await card.locator('.level-estimate .estimate').textContent(), record.difficulty.toFixed(2));
    assert.match(await card.locator('.level-estimate').textContent(), new RegExp(`; ${marked} places? ranked otherwise`));
  }
  assert.deepEqual(page.outside, []);
});

test('the levels that stand out are ranked with their plays and an interval', async () => {
  const page = await phonePage(browser, server.url);
  await page.goto(server.url + '/dashboard');
  const rows = page.locator('#standing-out tr[data-level]');
  assert.ok((await rows.count()) >= 2, 'the levels played are ranked');
  for (const row of await rows.all()) {
    const id = Number(await row.getAttribute('data-level'));
    const cells = await row.locator('td').allTextContents();
    assert.equal(cells[1], String(expected(id).plays), `plays of ${id}`);
    // A rate with its 95% interval: never a bare 100% from a handful of plays.
    assert.match(cells[2], /^\d+% \d+–\d+%$/, `win rate of ${id}: ${cells[2]}`);
    const [low, high] = cells[2].split(' ')[1].replace('%', '').split('–').map(Number);
    assert.ok(high - low >= 10, `an interval as wide as ${expected(id).plays} plays leave it: ${cells[2]}`);
  }
  // The link of a row opens its level's card.
  await rows.first().locator('a').click();
  const id = await rows.first().getAttribute('data-level');
  assert.ok(await page.locator(`#level-${id}`).isVisible());
  assert.deepEqual(page.outside, []);
});

test('the date range and the catalogue version narrow the figures', async () => {
  const page = await phonePage(browser, server.url);
  await page.goto(server.url + '/dashboard');
  const all = await page.locator('#total-plays').textContent();
  assert.equal(all, String(sessions.filter((s) => s.id > 0).length));
  // Days before anyone played: nothing.
  await page.fill('input[name=from]', '2001-01-01');
  await page.fill('input[name=to]', '2001-12-31');
  await page.click('form.filter button');
  await page.waitForURL(/from=2001-01-01/);
  assert.equal(await page.locator('#total-plays').textContent(), '0');
  // The days the sessions were played, and the catalogue this server holds: all of them.
  const days = sessions.map((s) => s.started.slice(0, 10)).sort();
  await page.fill('input[name=from]', days[0]);
  await page.fill('input[name=to]', days.at(-1));
  const versions = await page.locator('select[name=version] option').allTextContents();
  const current = versions.findIndex((v) => v.includes('this one'));
  assert.ok(current > 0, `this catalogue is offered: ${versions}`);
  await page.selectOption('select[name=version]', { index: current });
  await page.click('form.filter button');
  await page.waitForURL(/version=/);
  assert.equal(await page.locator('#total-plays').textContent(), all);
  assert.deepEqual(page.outside, []);
});

test('the page fits a phone screen, draws its plots and loads only its own pictures', async () => {
  const page = await phonePage(browser, server.url);
  const pictures = [];
  page.on('response', (r) => { if (r.url().includes('/Tavrins/Level/')) pictures.push(r.status()); });
  await page.goto(server.url + '/dashboard', { waitUntil: 'networkidle' });
  const layout = await page.evaluate(() => ({
    scrollWidth: document.documentElement.scrollWidth,
    width: window.innerWidth,
    heat: [...document.querySelectorAll('svg.heat')].map((s) => s.getBoundingClientRect().width),
    places: document.querySelectorAll('svg.heat .place').length,
    smallest: Math.min(...[...document.querySelectorAll('.figures b, .figures span, td')]
      .map((e) => parseFloat(getComputedStyle(e).fontSize))),
    scripts: document.scripts.length,
  }));
  assert.ok(layout.scrollWidth <= layout.width, `no sideways scrolling (${layout.scrollWidth} > ${layout.width})`);
  assert.ok(layout.heat.length > 0 && layout.heat.every((w) => w >= layout.width * 0.8),
    `every heat map nearly as wide as the screen: ${layout.heat}`);
  assert.ok(layout.places > 0);
  assert.ok(layout.smallest >= 11, `text no smaller than 11 px (${layout.smallest})`);
  assert.equal(layout.scripts, 0);
  assert.ok(pictures.length > 0 && pictures.every((s) => s === 200), `pictures: ${pictures}`);
  assert.deepEqual(page.outside, []);
  if (process.env.DASHBOARD_SHOT) await page.screenshot({ path: process.env.DASHBOARD_SHOT, fullPage: false });
});
