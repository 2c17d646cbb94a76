// The game's web build in a phone-sized Chromium page with touch: it boots to the category
// screen, a level is played to its victory by tapping where the level's places are, and the
// progress is still there after a reload. Screenshots of each step go to docs/web_*.png.
// Needs the web build (cmake --preset web; TAVRIN_WEB_BUILD names another build folder) and
// the desktop build's dev server and sample content (TAVRIN_BUILD).
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import { launch, phonePage } from '../lib/chromium.js';
import { build, startDevServer } from '../lib/devserver.js';

const repo = path.resolve(import.meta.dirname, '../../..');
const webBuild = process.env.TAVRIN_WEB_BUILD || path.join(repo, 'build/web');
const play = path.join(webBuild, 'play');
const docs = path.join(repo, 'docs');
const picture = 'CanvasGame(Clone)/Safe/Mask1/Image1';
const firstCategory = 'CategoryScreen/Safe/Scroll View/Viewport/Content/1';

// One driver command inside the page.
async function driver(page, command) {
  const text = await page.evaluate((line) => Module.ccall('tavrin_driver', 'string', ['string'], [line]),
    JSON.stringify(command));
  const answer = JSON.parse(text);
  if (!answer.ok) throw new Error(`${JSON.stringify(command)}: ${answer.error}`);
  return answer;
}

async function waitFor(what, check, seconds = 30) {
  const deadline = Date.now() + seconds * 1000;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > deadline) throw new Error('waited in vain for ' + what);
    await new Promise((r) => setTimeout(r, 100));
  }
}

const visible = async (page, p) => (await driver(page, { cmd: 'find', path: p })).visible === true;

// The middle of the object at `p` in the page's CSS pixels (the game's pixels are the canvas's).
async function centreOf(page, p) {
  const { rect } = await driver(page, { cmd: 'find', path: p });
  return page.evaluate(([x, y, w, h]) => {
    const c = document.getElementById('canvas');
    const box = c.getBoundingClientRect();
    return { x: box.left + (x + w / 2) * box.width / c.width, y: box.top + (y + h / 2) * box.height / c.height };
  }, rect);
}

// A finger on the middle of the object at `p`.
async function touch(page, p) {
  const at = await centreOf(page, p);
  await page.touchscreen.tap(at.x, at.y);
}

// Touches through the browser's own touch events: `steps` are lists of touch points, the first
// starting the gesture, each next one a step 20 ms later; then every finger lifts.
async function gesture(page, steps) {
  const cdp = await page.context().newCDPSession(page);
  for (let k = 0; k < steps.length; ++k) {
    const type = k === 0 || steps[k].length > steps[k - 1].length ? 'touchStart' : 'touchMove';
    await cdp.send('Input.dispatchTouchEvent', { type, touchPoints: steps[k] });
    if (type === 'touchMove') await page.waitForTimeout(20);
  }
  await cdp.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] });
  await cdp.detach();
  await page.waitForTimeout(100);
}

// Two fingers on the middle of the object at `p`, spread (factor > 1) or drawn together, in
// eight steps, as a real pinch goes: one finger first, then the second, both moving, both up.
async function pinch(page, p, factor) {
  const c = await centreOf(page, p);
  const fingers = (d) => [{ x: c.x - d, y: c.y, id: 1 }, { x: c.x + d, y: c.y, id: 2 }];
  const start = factor > 1 ? 30 : 90;
  const steps = [[fingers(start)[0]], fingers(start)];
  for (let k = 1; k <= 8; ++k) steps.push(fingers(start * (1 + (factor - 1) * k / 8)));
  await gesture(page, steps);
}

// One finger drawn `dx` CSS pixels sideways across the middle of the object at `p`.
async function drag(page, p, dx) {
  const c = await centreOf(page, p);
  const steps = [];
  for (let k = 0; k <= 8; ++k) steps.push([{ x: c.x + dx * k / 8, y: c.y, id: 1 }]);
  await gesture(page, steps);
}

// The categories' banners come after the game's start: the first entries of the menu show
// their category's own (the catalogue's imageName) once they are here.
async function bannersShown(page) {
  const categories = fs.readFileSync(path.join(build, 'assets/catalogue/categories.txt'), 'utf8')
    .split('\n').filter((l) => l.trim()).slice(0, 2).map((l) => JSON.parse(l));
  const list = firstCategory.slice(0, firstCategory.lastIndexOf('/'));
  await waitFor('the banners on the category screen', async () => {
    for (const c of categories)
      if ((await driver(page, { cmd: 'find', path: `${list}/${c.id}/Image` })).picture !== 'Banners/' + c.imageName) return false;
    return true;
  });
}

async function boot(page, url) {
  await page.goto(url + '/play/');
  await waitFor('the game to start', () => page.evaluate(() => window.tavrinPage.started || window.tavrinPage.error));
  assert.equal(await page.evaluate(() => window.tavrinPage.error), null);
  await waitFor('the category screen', () => visible(page, firstCategory));
}

test('a level played by touch in the browser, its progress kept across a reload', async (t) => {
  if (!fs.existsSync(path.join(play, 'sw.js'))) {
    t.skip(`no web build in ${play} (cmake --preset web && cmake --build --preset web)`);
    return;
  }
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'tavrin-web-'));
  const server = await startDevServer(work, ['--play', play]);
  const browser = await launch();
  try {
    const page = await phonePage(browser, server.url);
    const problems = [];
    page.on('console', (m) => { if (m.type() === 'error') problems.push(m.text()); });
    page.on('pageerror', (e) => problems.push(String(e)));

    await boot(page, server.url);
    // A first start asks for notifications over the menu; the player says no.
    await waitFor('the notification prompt', () => visible(page, 'PushPermission/Panel/Deny'));
    await page.screenshot({ path: path.join(docs, 'web_prompt.png') });
    await touch(page, 'PushPermission/Panel/Deny');
    await waitFor('the prompt to go', async () => !(await visible(page, 'PushPermission/Panel/Deny')));
    const before = (await driver(page, { cmd: 'prefs' })).prefs;
    await bannersShown(page);
    await page.screenshot({ path: path.join(docs, 'web_category.png') });

    // A hidden page runs no game frame and its clock stands still, as the window in the
    // background; shown again, it goes on. (Headless Chromium never hides a page: the page's
    // visibility is told through the document as the browser tells it.)
    const setHidden = (hidden) => page.evaluate((h) => {
      if (h) {
        Object.defineProperty(document, 'hidden', { configurable: true, get: () => true });
        Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => 'hidden' });
      } else {
        delete document.hidden;
        delete document.visibilityState;
      }
      document.dispatchEvent(new Event('visibilitychange'));
    }, hidden);
    const clock = async () => [await page.evaluate(() => Module._tavrin_frames()), (await driver(page, { cmd: 'step', frames: 0 })).time];
    await setHidden(true);
    const away = await clock();
    await page.waitForTimeout(500);
    assert.deepEqual(await clock(), away, 'no frame and no game time while hidden');
    await setHidden(false);
    await waitFor('frames again', async () => (await clock())[0] > away[0] + 2);
    assert.ok((await clock())[1] > away[1], 'the clock goes on');

    await touch(page, firstCategory);
    const places = await waitFor('a level with its places', async () => {
      const found = await driver(page, { cmd: 'find', path: picture });
      const n = (found.children || []).filter((c) => c === 'PointButton(Clone)').length;
      return found.visible && n > 0 && !(await visible(page, 'LoadingScreen')) ? n : 0;
    });
    await page.screenshot({ path: path.join(docs, 'web_level.png') });

    // A pinch zooms both pictures together; pinching back brings them to their size.
    const width = async (p) => (await driver(page, { cmd: 'find', path: p })).rect[2];
    const other = picture.replace('Mask1/Image1', 'Mask2/Image2');
    const [w1, w2] = [await width(picture), await width(other)];
    await pinch(page, picture, 2.5);
    assert.ok(await width(picture) > 1.5 * w1, `the pinched picture zooms (${await width(picture)} from ${w1})`);
    assert.ok(Math.abs(await width(other) / w2 - await width(picture) / w1) < 0.01, 'the other picture follows');
    await page.screenshot({ path: path.join(docs, 'web_pinched.png') });
    // Zoomed in, a drag pans both pictures.
    const left = async (p) => (await driver(page, { cmd: 'find', path: p })).rect[0];
    const [x1, x2] = [await left(picture), await left(other)];
    await drag(page, picture, 60);
    assert.ok(await left(picture) > x1 + 20, `the drag pans the picture (${await left(picture)} from ${x1})`);
    assert.ok(Math.abs((await left(other) - x2) - (await left(picture) - x1)) < 1, 'the other picture pans with it');
    await pinch(page, picture, 0.2);
    assert.ok(Math.abs(await width(picture) - w1) < 1, 'pinched back to its size');
    // The touches let the page's sound start (browsers hold it until the player touches);
    // the music, fetched after the start, is in the game's assets.
    assert.equal(await page.evaluate(() => window.tavrinPage.sound()), 'running');
    await waitFor('the music', () => page.evaluate(() => window.tavrinPage.music === 'here'));
    // It came as Ogg Vorbis, decoded by the browser to the game's own length (so its loop
    // stays as seamless as the WAVE file's).
    const wave = fs.readFileSync(path.join(build, 'assets/sounds/music.wav'));
    const frames = wave.readUInt32LE(40) / (2 * wave.readUInt16LE(22));
    assert.deepEqual(await page.evaluate(() => [window.tavrinPage.musicFrom, window.tavrinPage.musicFrames]), ['ogg', frames]);

    for (let k = 0; k < places; ++k) {
      await touch(page, `${picture}/PointButton(Clone)${k ? `[${k}]` : ''}`);
      await page.waitForTimeout(250);  // the found-place animation; not a measured time
    }
    await waitFor('the victory popup', () => visible(page, 'CanvasGameOver(Clone)/PopupVictory'));
    await page.screenshot({ path: path.join(docs, 'web_victory.png') });

    const won = (await driver(page, { cmd: 'prefs' })).prefs;
    await waitFor('the browser storage to be written', () => page.evaluate(() => Module._tavrin_storage_idle() === 1));

    await page.reload();
    await boot(page, server.url);
    await page.screenshot({ path: path.join(docs, 'web_reload.png') });
    // What the level stored (the keys it changed) is all still there; counters of starts
    // and the like move on at every start and are not progress.
    const after = (await driver(page, { cmd: 'prefs' })).prefs;
    const progress = Object.keys(won).filter((k) => JSON.stringify(won[k]) !== JSON.stringify(before[k]));
    assert.ok(progress.length > 0);
    for (const key of progress) assert.deepEqual(after[key], won[key], `${key} after the reload`);

    assert.deepEqual(problems, [], 'errors on the page\'s console');
    assert.deepEqual(page.outside, [], 'requests outside the dev server');
  } finally {
    await browser.close();
    await server.stop();
    fs.rmSync(work, { recursive: true, force: true });
  }
});

// A phone turned sideways (844 x 390 CSS px at 3x): the pictures side by side, each at least
// 300 CSS px wide, and a tap on a place of the right-hand picture finds it. Its browser cannot
// decode Ogg Vorbis: the music comes as the WAVE file.
test('landscape: the pictures side by side, large, and a tap finds a place', async (t) => {
  if (!fs.existsSync(path.join(play, 'sw.js'))) {
    t.skip(`no web build in ${play}`);
    return;
  }
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'tavrin-web-'));
  const server = await startDevServer(work, ['--play', play]);
  const browser = await launch();
  try {
    const page = await phonePage(browser, server.url, { width: 844, height: 390 }, 3);
    const problems = [];
    page.on('pageerror', (e) => problems.push(String(e)));
    // This browser cannot decode the Ogg music: the page gives the game the WAVE file.
    await page.addInitScript(() => { delete window.OfflineAudioContext; });
    await boot(page, server.url);
    await clearMenu(page);
    await touch(page, firstCategory);
    const other = picture.replace('Mask1/Image1', 'Mask2/Image2');
    await waitFor('the level', async () => {
      const found = await driver(page, { cmd: 'find', path: other });
      return found.visible && (found.children || []).includes('PointButton(Clone)') && !(await visible(page, 'LoadingScreen'));
    });
    // Each mask's box in CSS pixels.
    const cssBox = async (p) => {
      const { rect } = await driver(page, { cmd: 'find', path: p });
      return page.evaluate(([x, y, w, h]) => {
        const c = document.getElementById('canvas');
        const box = c.getBoundingClientRect();
        const k = box.width / c.width;
        return { x: box.left + x * k, y: box.top + y * k, w: w * k, h: h * k };
      }, rect);
    };
    const a = await cssBox('CanvasGame(Clone)/Safe/Mask1'), b = await cssBox('CanvasGame(Clone)/Safe/Mask2');
    assert.ok(a.x + a.w < b.x && Math.abs(a.y - b.y) < 1, `side by side: ${JSON.stringify([a, b])}`);
    t.diagnostic(`pictures ${a.w.toFixed(1)} and ${b.w.toFixed(1)} CSS px wide`);
    assert.ok(a.w >= 300 && b.w >= 300, `each picture at least 300 CSS px wide: ${a.w}, ${b.w}`);
    assert.ok(b.x + b.w <= 844 && a.y + a.h <= 390, 'inside the page');
    await page.screenshot({ path: path.join(docs, 'web_landscape.png') });
    const lit = async () => (await driver(page, { cmd: 'find', path: other })).children.filter((c) => c.startsWith('Found')).length;
    assert.equal(await lit(), 0);
    await touch(page, `${other}/PointButton(Clone)`);
    await waitFor('the place found by a tap on the right-hand picture', async () => (await lit()) === 1);
    await waitFor('the music from its WAVE file', () => page.evaluate(() => window.tavrinPage.music === 'here'));
    assert.equal(await page.evaluate(() => window.tavrinPage.musicFrom), 'wav');
    assert.deepEqual(problems, [], 'errors in the page');
  } finally {
    await browser.close();
    await server.stop();
    fs.rmSync(work, { recursive: true, force: true });
  }
});

// What may come over the category screen at a start (the notification prompt, an offer),
// answered no.
async function clearMenu(page) {
  const popups = [['PushPermission/Panel/Deny', 'PushPermission/Panel/Deny'], ['SpecialDeal/Popup', 'SpecialDeal/Popup/Close']];
  for (let quiet = 0; quiet < 10;) {
    const open = [];
    for (const [shown, close] of popups) if (await visible(page, shown)) open.push(close);
    if (open.length) await touch(page, open[0]);
    quiet = open.length ? 0 : quiet + 1;
    await page.waitForTimeout(100);
  }
}

// Every file of the page folder `from` copied to `to`, with the page's version (in the page
// and the service worker) changed to `version`: a new version of the game as a server would
// serve it. The two changed files lose their stored compressed copies.
function newVersion(from, to, version) {
  fs.cpSync(from, to, { recursive: true });
  const old = /version: '([0-9a-f]+)'/.exec(fs.readFileSync(path.join(to, 'index.html'), 'utf8'))[1];
  for (const f of ['index.html', 'sw.js']) {
    const file = path.join(to, f);
    fs.writeFileSync(file, fs.readFileSync(file, 'utf8').replaceAll(old, version));
    fs.rmSync(file + '.gz', { force: true });
    fs.rmSync(file + '.br', { force: true });
  }
  return old;
}

test('offline: the service worker starts the game and plays a level played before; a new version replaces it', async (t) => {
  if (!fs.existsSync(path.join(play, 'sw.js'))) {
    t.skip(`no web build in ${play}`);
    return;
  }
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'tavrin-web-'));
  const first = path.join(work, 'play-1'), second = path.join(work, 'play-2');
  fs.cpSync(play, first, { recursive: true });
  const version = newVersion(play, second, '0123456789ab');
  let server = await startDevServer(work, ['--play', first]);
  const port = new URL(server.url).port;
  const browser = await launch();
  try {
    // No request routing here: the page's requests must reach its service worker as they would.
    const context = await browser.newContext({ viewport: { width: 390, height: 844 }, deviceScaleFactor: 2, isMobile: true, hasTouch: true });
    const page = await context.newPage();
    const problems = [];
    page.on('pageerror', (e) => problems.push(String(e)));
    await boot(page, server.url);
    assert.equal(await page.evaluate(() => window.tavrinPage.version), version);
    await waitFor('the service worker to keep the files', () => page.evaluate(async () =>
      navigator.serviceWorker.controller !== null && (await caches.keys()).some((k) => k.startsWith('tavrin-files-'))));
    await clearMenu(page);
    // A level played once online: its pictures are kept.
    await touch(page, firstCategory);
    await waitFor('the level', async () => (await driver(page, { cmd: 'find', path: picture })).visible &&
      !(await visible(page, 'LoadingScreen')));
    const kept = await page.evaluate(async () => (await (await caches.open('tavrin-levels')).keys()).map((r) => new URL(r.url).pathname));
    assert.ok(kept.length >= 2 && kept.every((p) => p.startsWith('/Tavrins/Level/')), `the level's pictures are kept: ${kept}`);
    await waitFor('the browser storage to be written', () => page.evaluate(() => Module._tavrin_storage_idle() === 1));

    // No network at all: the server is gone. The page, the game and the level still come.
    await server.stop();
    await page.reload();
    await boot(page, server.url);
    await bannersShown(page);
    await clearMenu(page);
    await touch(page, firstCategory);
    const places = await waitFor('the level without the network', async () => {
      const found = await driver(page, { cmd: 'find', path: picture });
      const n = (found.children || []).filter((c) => c === 'PointButton(Clone)').length;
      return found.visible && n > 0 && !(await visible(page, 'LoadingScreen')) ? n : 0;
    });
    for (let k = 0; k < places; ++k) {
      await touch(page, `${picture}/PointButton(Clone)${k ? `[${k}]` : ''}`);
      await page.waitForTimeout(250);
    }
    await waitFor('the victory popup offline', () => visible(page, 'CanvasGameOver(Clone)/PopupVictory'));
    assert.equal(await page.evaluate(() => window.tavrinPage.music), 'here', 'the music from the kept copy');

    // A new version served at the same address: the next start runs it, and its service
    // worker drops the old version's files.
    fs.rmSync(path.join(work, 'devserver.port'), { force: true });
    server = await startDevServer(work, ['--play', second, '--port', port]);
    await page.reload();
    await boot(page, server.url);
    assert.equal(await page.evaluate(() => window.tavrinPage.version), '0123456789ab');
    await waitFor('the new version\'s files alone', () => page.evaluate(async () => {
      const files = (await caches.keys()).filter((k) => k.startsWith('tavrin-files-'));
      return files.length === 1 && files[0] === 'tavrin-files-0123456789ab';
    }));
    assert.deepEqual(problems, [], 'errors in the page');
  } finally {
    await browser.close();
    await server.stop();
    fs.rmSync(work, { recursive: true, force: true });
  }
});

test('a browser without WebAssembly gets a plain message and no game', async (t) => {
  if (!fs.existsSync(path.join(play, 'index.html'))) {
    t.skip(`no web build in ${play}`);
    return;
  }
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'tavrin-web-'));
  const server = await startDevServer(work, ['--play', play]);
  const browser = await launch();
  try {
    const page = await phonePage(browser, server.url);
    await page.addInitScript(() => { delete window.WebAssembly; });
    const fetched = [];
    page.on('request', (r) => fetched.push(new URL(r.url()).pathname));
    await page.goto(server.url + '/play/');
    const message = page.locator('#message');
    await message.waitFor({ state: 'visible' });
    assert.match(await message.textContent(), /lacks WebAssembly/);
    assert.equal(await page.locator('#loading').isVisible(), false);
    assert.deepEqual(fetched.filter((p) => p.startsWith('/play/tavrin')), [], 'the game\'s files are not fetched');
  } finally {
    await browser.close();
    await server.stop();
    fs.rmSync(work, { recursive: true, force: true });
  }
});
