// Makes docs/studio.png (1440 x 900) and docs/studio-narrow.png (600 wide): the level editor
// with a generated pair of the sample content opened, its places found by the server and
// audited, one of them deleted (so the audit names the change it no longer covers) and one
// selected for editing.
//   node tests/browser/make-studio-shot.js [DIR]
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { launch, desktopPage } from './lib/chromium.js';
import { startDevServer } from './lib/devserver.js';
import { audited, auditCount, makeContent, openPair } from './lib/studio.js';

const dir = path.resolve(process.argv[2] || path.join(import.meta.dirname, '../../docs'));
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'tavrin-shot-'));
const content = makeContent(work);
const server = await startDevServer(work, [], { content });
try {
  const browser = await launch();
  for (const [file, viewport, fullPage] of [['studio.png', { width: 1440, height: 900 }, false],
                                            ['studio-narrow.png', { width: 600, height: 900 }, true]]) {
    const page = await desktopPage(browser, server.url, viewport);
    await openPair(page, server.url);
    const n = await auditCount(page);
    await page.click('#places-a .place >> nth=2');
    await page.keyboard.press('Delete');
    await audited(page, n);
    await page.click('#places-a .place >> nth=1');
    await page.screenshot({ path: path.join(dir, file), fullPage });
    console.log(path.join(dir, file));
  }
  await browser.close();
} finally {
  await server.stop();
  fs.rmSync(work, { recursive: true, force: true });
}
