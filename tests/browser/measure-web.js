// Figures of the game's web build for docs/web.md: what the page downloads, the time from
// opening the page on loopback to the category screen, and the play screen's frame times
// from the page's own counter. Run after the web build and the desktop build's sample
// content:  node tests/browser/measure-web.js
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';
import { launch, phonePage } from './lib/chromium.js';
import { startDevServer } from './lib/devserver.js';

const repo = path.resolve(import.meta.dirname, '../..');
const play = path.join(process.env.TAVRIN_WEB_BUILD || path.join(repo, 'build/web'), 'play');
const picture = 'CanvasGame(Clone)/Safe/Mask1/Image1';

const sizes = {};
for (const f of ['index.html', 'tavrin.js', 'tavrin.wasm', 'tavrin.data']) {
  const bytes = fs.readFileSync(path.join(play, f));
  sizes[f] = { bytes: bytes.length, gzip: zlib.gzipSync(bytes, { level: 9 }).length };
}

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'tavrin-measure-'));
const server = await startDevServer(work, ['--play', play]);
const browser = await launch();
try {
  let page;
  const d = async (c) => JSON.parse(await page.evaluate((l) => Module.ccall('tavrin_driver', 'string', ['string'], [l]), JSON.stringify(c)));
  const visible = async (p) => (await d({ cmd: 'find', path: p })).visible === true;
  const runs = [];
  for (let i = 0; i < 3; ++i) {  // a fresh browser context each time: nothing cached, nothing stored
    if (page) await page.context().close();
    page = await phonePage(browser, server.url);
    const t0 = Date.now();
    await page.goto(server.url + '/play/');
    await page.waitForFunction(() => window.tavrinPage && window.tavrinPage.started, null, { timeout: 60000 });
    while (!(await visible('CategoryScreen/Safe/Scroll View/Viewport/Content/1'))) await page.waitForTimeout(10);
    runs.push(Date.now() - t0);
  }
  if (await visible('PushPermission/Panel/Deny')) await d({ cmd: 'tap', path: 'PushPermission/Panel/Deny' });
  await d({ cmd: 'tap', path: 'CategoryScreen/Safe/Scroll View/Viewport/Content/1' });
  for (;;) {
    const f = await d({ cmd: 'find', path: picture });
    if (f.visible && (f.children || []).includes('PointButton(Clone)') && !(await visible('LoadingScreen'))) break;
    await page.waitForTimeout(50);
  }
  await page.waitForTimeout(3000);
  const samples = [];
  for (let i = 0; i < 5; ++i) {
    await page.waitForTimeout(1000);
    samples.push(await page.evaluate(() => ({ frame: Module._tavrin_frame_ms(), engine: Module._tavrin_engine_ms(), frames: Module._tavrin_frames() })));
  }
  const fps = (samples[4].frames - samples[0].frames) / 4;
  console.log(JSON.stringify({ sizes, msToCategoryScreen: runs, playScreen: samples, framesPerSecond: fps }, null, 1));
} finally {
  await browser.close();
  await server.stop();
  fs.rmSync(work, { recursive: true, force: true });
}
