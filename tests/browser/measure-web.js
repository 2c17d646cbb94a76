// Figures of the game's web build for docs/web.md: what the page's files weigh (as stored and
// as sent), what a first start downloads over the wire and how long it takes to the game's
// first frame (the boot screen) and to the category screen (and up to the game's start, the
// first download: what comes after it, the music and the banners, is counted to the category
// screen) on an emulated phone network (Chromium's own network emulation, 10 Mbit/s with
// 150 ms latency unless MBITS / LATENCY_MS say otherwise), a second start from the service
// worker's copy, and the play screen's frame times from the page's own counter.
// Run after the web build and the desktop build's sample content:
//   node tests/browser/measure-web.js
// TAVRIN_WEB_BUILDS=dirA,dirB (web build folders, or page folders) measures several builds in
// the same run, their runs taken in turn (RUNS each, default 3), so that a change is measured
// against its baseline under the same load. Each run is a fresh browser profile on disk, as a
// phone's browser has (its HTTP cache, its service workers and its code cache start empty).
// It also takes the loader's picture part way (LOADER_SHOT, default docs/web_loader.png).
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { chromiumPath } from './lib/chromium.js';
import { startDevServer } from './lib/devserver.js';

const { chromium } = await import('playwright-core');
const repo = path.resolve(import.meta.dirname, '../..');
const builds = (process.env.TAVRIN_WEB_BUILDS || process.env.TAVRIN_WEB_BUILD || path.join(repo, 'build/web'))
  .split(',').map((dir) => (fs.existsSync(path.join(dir, 'play', 'sw.js')) ? path.join(dir, 'play') : dir));
const picture = 'CanvasGame(Clone)/Safe/Mask1/Image1';
const category = 'CategoryScreen/Safe/Scroll View/Viewport/Content/1';
const mbits = Number(process.env.MBITS || 10);
const latency = Number(process.env.LATENCY_MS || 150);
const runsEach = Number(process.env.RUNS || 3);
const frames = process.env.FRAMES !== '0';
const loaderShot = process.env.LOADER_SHOT || path.join(repo, 'docs/web_loader.png');

function sizesOf(play) {
  const sizes = {};
  for (const f of fs.readdirSync(play).filter((f) => !/\.(gz|br)$/.test(f)).sort()) {
    const size = (name) => (fs.existsSync(path.join(play, name)) ? fs.statSync(path.join(play, name)).size : null);
    sizes[f] = { bytes: size(f), gzip: size(f + '.gz'), brotli: size(f + '.br') };
  }
  return sizes;
}

const d = async (page, c) => JSON.parse(await page.evaluate((l) => Module.ccall('tavrin_driver', 'string', ['string'], [l]), JSON.stringify(c)));
const visible = async (page, p) => (await d(page, { cmd: 'find', path: p })).visible === true;

// The page's own clock at the game's first frame (performance.now(), from the navigation's
// start): a watch on every animation frame, put into the page before its own script runs.
function watchFirstFrame() {
  const look = () => {
    if (typeof Module === 'object' && Module._tavrin_frames && Module._tavrin_frames() >= 1) {
      window.measuredFirstFrame = performance.now();
      return;
    }
    requestAnimationFrame(look);
  };
  requestAnimationFrame(look);
}

// One start of the page: the times (ms from the navigation's start) to the game's start, its
// first frame and the category screen, and the bytes over the wire: the first download (the
// page and the four files the game starts from), all to the game's start, all to the category
// screen.
async function start(page, wire, reload) {
  wire.bytes = 0;
  wire.first = 0;
  const t0 = Date.now();
  if (reload) await page.reload(); else await page.goto(wire.url + '/play/');
  return t0;
}
async function measured(page, wire, t0, shot) {
  if (shot) {  // the loader, part way
    await page.waitForFunction(() => parseFloat(document.getElementById('fill').style.width) >= 40, null, { polling: 20 });
    await page.screenshot({ path: shot });
  }
  await page.waitForFunction(() => window.tavrinPage && (window.tavrinPage.started || window.tavrinPage.error), null, { timeout: 120000, polling: 10 });
  const error = await page.evaluate(() => window.tavrinPage.error);
  if (error) throw new Error('the game did not start: ' + error);
  const startMs = Date.now() - t0;
  const bytesToStart = wire.bytes;
  while (!(await visible(page, category))) await page.waitForTimeout(10);
  const categoryMs = Date.now() - t0;
  const inPage = await page.evaluate(() => ({ firstFrame: window.measuredFirstFrame, now: performance.now() }));
  // The page's clock runs from the navigation's start, this one from the call that asked for it:
  // the first frame on this one's clock, from the page's offset of the category screen.
  const firstFrameMs = inPage.firstFrame === undefined ? null : Math.round(categoryMs - (inPage.now - inPage.firstFrame));
  return { startMs, firstFrameMs, categoryMs, firstDownload: wire.first, bytesToStart, bytesToCategory: wire.bytes };
}

async function oneRun(play, server, shot) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'tavrin-measure-profile-'));
  const args = process.getuid && process.getuid() === 0 ? ['--no-sandbox'] : [];
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: chromiumPath, headless: true, args,
    viewport: { width: 390, height: 844 }, deviceScaleFactor: 2, isMobile: true, hasTouch: true,
  });
  try {
    await context.addInitScript(watchFirstFrame);
    const page = context.pages()[0] || await context.newPage();
    const cdp = await context.newCDPSession(page);
    await cdp.send('Network.enable');
    await cdp.send('Network.emulateNetworkConditions', {
      offline: false, latency, downloadThroughput: mbits * 1e6 / 8, uploadThroughput: mbits * 1e6 / 8,
    });
    const wire = { url: server.url, bytes: 0, first: 0, encodings: {} };
    const urls = {};
    cdp.on('Network.responseReceived', (e) => {
      urls[e.requestId] = new URL(e.response.url).pathname;
      const enc = e.response.headers['content-encoding'] || e.response.headers['Content-Encoding'];
      if (enc) wire.encodings[urls[e.requestId]] = enc;
    });
    cdp.on('Network.loadingFinished', (e) => {
      wire.bytes += e.encodedDataLength;
      // What the game needs to start (the page, the program, its script, data and face): the
      // first download; what it fetches after the start (banners, music) is counted apart.
      if (/^\/play\/(|index\.html|tavrin\.[0-9a-f]+\.(wasm|js|data|ttf))$/.test(urls[e.requestId] || '')) wire.first += e.encodedDataLength;
    });
    const first = await measured(page, wire, await start(page, wire, false), shot);
    // The service worker takes the page over and keeps its files; the program has run a while
    // (as a player's first visit does), then a second start.
    await page.waitForFunction(() => navigator.serviceWorker.controller !== null, null, { timeout: 60000 });
    await page.waitForFunction(async () => (await caches.keys()).some((k) => k.startsWith('tavrin-files-')), null, { timeout: 60000 });
    await page.waitForTimeout(Number(process.env.SETTLE_MS || 5000));
    const second = await measured(page, wire, await start(page, wire, true));
    return { page, context, result: { first, second, encodings: wire.encodings } };
  } catch (e) {
    await context.close();
    throw e;
  } finally {
    setTimeout(() => fs.rmSync(profile, { recursive: true, force: true }), 0).unref();
  }
}

const report = { network: { mbits, latencyMs: latency }, builds: {} };
const servers = [];
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'tavrin-measure-'));
try {
  for (const [i, play] of builds.entries()) {
    const dir = path.join(work, String(i));
    fs.mkdirSync(dir);
    servers.push(await startDevServer(dir, ['--play', play]));
    report.builds[play] = { sizes: sizesOf(play), runs: [] };
  }
  let last;
  for (let r = 0; r < runsEach; ++r) {
    for (const [i, play] of builds.entries()) {  // the builds in turn, under the same load
      if (last) await last.context.close();
      last = await oneRun(play, servers[i], r === 0 && i === builds.length - 1 ? loaderShot : null);
      report.builds[play].runs.push(last.result);
      console.error(`${path.basename(path.dirname(play))} run ${r + 1}: ${JSON.stringify(last.result.first)} then ${JSON.stringify(last.result.second)}`);
    }
  }
  if (frames) {  // the play screen's frame times, on the last build's page
    const page = last.page;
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
    report.playScreen = samples;
    report.framesPerSecond = (samples[4].frames - samples[0].frames) / 4;
  }
  if (last) await last.context.close();
  console.log(JSON.stringify(report, null, 1));
} finally {
  for (const s of servers) await s.stop();
  fs.rmSync(work, { recursive: true, force: true });
}
