// Makes docs/studio.png: the level editor with a generated pair of the sample content opened,
// its places found by the server, saved, and one of them selected for editing.
//   node tests/browser/make-studio-shot.js [OUT.png]
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { launch, desktopPage } from './lib/chromium.js';
import { startDevServer } from './lib/devserver.js';
import { makeContent, openPair } from './lib/studio.js';

const out = path.resolve(process.argv[2] || path.join(import.meta.dirname, '../../docs/studio.png'));
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'tavrin-shot-'));
const content = makeContent(work);
const server = await startDevServer(work, [], { content });
try {
  const browser = await launch();
  const page = await desktopPage(browser, server.url);
  await openPair(page, server.url);
  await page.fill('#name', 'city_01');
  await page.click('#save');
  await page.waitForSelector('#status.ok');
  await page.click('#places-a .place >> nth=1');
  await page.screenshot({ path: out, fullPage: true });
  await browser.close();
  console.log(out);
} finally {
  await server.stop();
  fs.rmSync(work, { recursive: true, force: true });
}
