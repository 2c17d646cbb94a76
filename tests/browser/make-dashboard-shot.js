// Makes docs/dashboard.png: players play the first category through the game's driver, then
// Chromium shows the dashboard on a phone-sized screen.
//   node tests/browser/make-dashboard-shot.js [OUT.png] [PLAYERS]
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { launch, phonePage } from './lib/chromium.js';
import { serverFetch, startDevServer } from './lib/devserver.js';
import { playMany } from './lib/players.js';

const out = path.resolve(process.argv[2] || path.join(import.meta.dirname, '../../docs/dashboard.png'));
const players = parseInt(process.argv[3] || '30', 10);
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'tavrin-shot-'));
const server = await startDevServer(work);
try {
  await playMany(server.url, work, players, 100, 4);
  const browser = await launch();
  const page = await phonePage(browser, server.url);
  await page.setViewportSize({ width: 390, height: 1500 });
  await page.goto(server.url + '/dashboard', { waitUntil: 'networkidle' });
  await page.screenshot({ path: out });
  await browser.close();
  const sessions = await (await serverFetch(server.url + '/sessions')).json();
  console.log(`${out}: ${sessions.length} sessions by ${players} players`);
} finally {
  await server.stop();
  fs.rmSync(work, { recursive: true, force: true });
}
