// The level editor: a content folder holding one generated pair of the build's sample
// content, and the page with that pair opened and its places drawn.
import fs from 'node:fs';
import path from 'node:path';
import { build } from './devserver.js';

export const pair = { name: 'city_06', a: 'city_06a.jpg', b: 'city_06b.jpg' };

export function makeContent(work) {
  const content = path.join(work, 'content');
  fs.mkdirSync(content);
  for (const name of [pair.a, pair.b]) fs.copyFileSync(path.join(build, 'content/pictures', name), path.join(content, name));
  return content;
}

export async function openPair(page, url) {
  await page.goto(url + '/studio');
  await page.waitForSelector('body[data-listed]');
  await page.selectOption('#pair', { label: pair.name });
  await page.click('#open');
  await page.waitForSelector('body[data-ready]');
}

// Waits for the audit of the places as they are now (the page numbers its audits).
export async function audited(page, after) {
  await page.waitForFunction((n) => Number(document.body.dataset.audited || 0) > n, after);
  return Number(await page.evaluate(() => document.body.dataset.audited));
}

export async function auditCount(page) {
  return Number(await page.evaluate(() => document.body.dataset.audited || 0));
}

// Saves; an unfair level asks first, and `keep` answers the question (true: save anyway).
// Returns the faults the question listed, or null when the level was fair.
export async function save(page, { keep = true } = {}) {
  await page.click('#save');
  const asked = await Promise.race([
    page.waitForSelector('#confirm[open]').then(() => true),
    page.waitForSelector('#status.ok >> text=Saved').then(() => false),
  ]);
  if (!asked) return null;
  const faults = await page.locator('#confirm-faults li').allTextContents();
  await page.click(keep ? '#confirm-save' : '#confirm-keep');
  await page.waitForSelector(keep ? '#status.warning >> text=unfair as it is' : '#status.warning >> text=Fix the places marked in red');
  return faults;
}
