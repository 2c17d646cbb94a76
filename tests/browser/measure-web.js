// Figures of the game's web build for docs/web.md: what the page's files weigh (as stored and
// as sent), what a first start downloads over the wire and how long it takes to the category
// screen (and up to the game's start, the first download: the music comes after it) on an
// emulated phone network (Chromium's own network emulation, 10 Mbit/s with
// 150 ms latency unless MBITS / LATENCY_MS say otherwise), a second start from the service
// worker's copy, and the play screen's frame times from the page's own counter. Run after the
// web build and the desktop build's sample content:  node tests/browser/measure-web.js
// It also takes the loader's picture, docs/web_loader.png.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { launch } from './lib/chromium.js';
import { startDevServer } from './lib/devserver.js';

const repo = path.resolve(import.meta.dirname, '../..');
const play = path.join(process.env.TAVRIN_WEB_BUILD || path.join(repo, 'build/web'), 'play');
const picture = 'CanvasGame(Clone)/Safe/Mask1/Image1';
const category = 'CategoryScreen/Safe/Scroll View/Viewport/Content/1';
const mbits = Number(process.env.MBITS || 10);
const latency = Number(process.env.LATENCY_MS || 150);

const sizes = {};
for (const f of fs.readdirSync(play).filter((f) => !/\.(gz|br)$/.test(f)).sort()) {
  const size = (name) => (fs.existsSync(path.join(play, name)) ? fs.statSync(path.join(play, name)).size : null);
  sizes[f] = { bytes: size(f), gzip: size(f + '.gz'), brotli: size(f + '.br') };
}

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'tavrin-measure-'));
const server = await startDevServer(work, ['--play', play]);
const browser = await launch();
try {
  const d = async (page, c) => JSON.parse(await page.evaluate((l) => Module.ccall('tavrin_driver', 'string', ['string'], [l]), JSON.stringify(c)));
  const visible = async (page, p) => (await d(page, { cmd: 'find', path: p })).visible === true;
  let atStart = 0;  // bytes over the wire when the game started (the first download)
  async function toCategory(page, start, wire) {
    await page.waitForFunction(() => window.tavrinPage && window.tavrinPage.started, null, { timeout: 120000, polling: 10 });
    if (wire) atStart = wire.bytes;
    while (!(await visible(page, category))) await page.waitForTimeout(10);
    return Date.now() - start;
  }
  const runs = [];
  let page;
  for (let i = 0; i < 3; ++i) {  // a fresh browser context each time: nothing cached, nothing stored
    if (page) await page.context().close();
    const context = await browser.newContext({ viewport: { width: 390, height: 844 }, deviceScaleFactor: 2, isMobile: true, hasTouch: true });
    page = await context.newPage();
    const cdp = await context.newCDPSession(page);
    await cdp.send('Network.enable');
    await cdp.send('Network.emulateNetworkConditions', {
      offline: false, latency, downloadThroughput: mbits * 1e6 / 8, uploadThroughput: mbits * 1e6 / 8,
    });
    const wire = { bytes: 0, encodings: {} };
    const urls = {};
    cdp.on('Network.responseReceived', (e) => {
      urls[e.requestId] = new URL(e.response.url).pathname;
      const enc = e.response.headers['content-encoding'] || e.response.headers['Content-Encoding'];
      if (enc) wire.encodings[urls[e.requestId]] = enc;
    });
    cdp.on('Network.loadingFinished', (e) => { wire.bytes += e.encodedDataLength; });
    const t0 = Date.now();
    await page.goto(server.url + '/play/');
    if (i === 0) {  // the loader, part way (docs/web_loader.png)
      await page.waitForFunction(() => parseFloat(document.getElementById('fill').style.width) >= 40, null, { polling: 20 });
      await page.screenshot({ path: path.join(repo, 'docs/web_loader.png') });
    }
    const first = await toCategory(page, t0, wire);
    const firstBytes = wire.bytes;
    // The service worker takes the page over and keeps its files; then a second start.
    await page.waitForFunction(() => navigator.serviceWorker.controller !== null, null, { timeout: 60000 });
    await page.waitForFunction(async () => (await caches.keys()).some((k) => k.startsWith('tavrin-files-')), null, { timeout: 60000 });
    wire.bytes = 0;
    const t1 = Date.now();
    await page.reload();
    const second = await toCategory(page, t1);
    runs.push({ msToCategoryScreen: first, bytesToStart: atStart, bytesOverTheWire: firstBytes, encodings: wire.encodings,
                secondStartMs: second, secondStartBytes: wire.bytes });
  }
  if (await visible(page, 'PushPermission/Panel/Deny')) await d(page, { cmd: 'tap', path: 'PushPermission/Panel/Deny' });
  await d(page, { cmd: 'tap', path: category });
  for (;;) {
    const f = await d(page, { cmd: 'find', path: picture });
    if (f.visible && (f.children || []).includes('PointButton(Clone)') && !(await visible(page, 'LoadingScreen'))) break;
    await page.waitForTimeout(50);
  }
  await page.waitForTimeout(3000);
  const samples = [];
  for (let i = 0; i < 5; ++i) {
    await page.waitForTimeout(1000);
    samples.push(await page.evaluate(() => ({ frame: Module._tavrin_frame_ms(), engine: Module._tavrin_engine_ms(), frames: Module._tavrin_frames() })));
  }
  const fps = (samples[4].frames - samples[0].frames) / 4;
  console.log(JSON.stringify({ network: { mbits, latencyMs: latency }, sizes, runs, playScreen: samples, framesPerSecond: fps }, null, 1));
} finally {
  await browser.close();
  await server.stop();
  fs.rmSync(work, { recursive: true, force: true });
}
