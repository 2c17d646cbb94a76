// The studio's login in headless Chromium: a page opened without the token shows the login
// form; the token typed into it opens the page, with a cookie no script can read; a wrong
// token is told so.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { launch } from '../lib/chromium.js';
import { startDevServer, studioToken } from '../lib/devserver.js';

let work, server, browser;

before(async () => {
  work = fs.mkdtempSync(path.join(os.tmpdir(), 'tavrin-login-'));
  server = await startDevServer(work);
  browser = await launch();
});

after(async () => {
  await browser?.close();
  await server?.stop();
  if (work) fs.rmSync(work, { recursive: true, force: true });
});

test('the dashboard opens once the studio token is typed into the login form', async () => {
  const context = await browser.newContext();  // no token shown by the test itself
  const page = await context.newPage();
  await page.goto(server.url + '/dashboard');
  await page.fill('#token', 'not the token at all');
  await Promise.all([page.waitForNavigation(), page.click('#login')]);
  assert.ok(await page.isVisible('#wrong'), 'a wrong token is told so');

  await page.fill('#token', studioToken);
  await Promise.all([page.waitForNavigation(), page.click('#login')]);
  assert.equal(new URL(page.url()).pathname, '/dashboard');
  assert.equal(await page.locator('#token').count(), 0, 'the dashboard, not the form again');
  assert.equal(await page.evaluate(() => document.cookie), '', 'the login cookie is not readable by scripts');
  const [cookie] = await context.cookies(server.url);
  assert.equal(cookie.httpOnly, true);
  assert.equal(cookie.sameSite, 'Strict');
  assert.notEqual(cookie.value, studioToken);
  // The cookie opens the other pages too.
  await page.goto(server.url + '/studio');
  assert.equal(await page.locator('#token').count(), 0);
  await context.close();
});
