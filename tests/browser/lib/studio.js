// The level editor: a content folder holding one generated pair of the build's sample
// content, and the page with that pair opened and its places drawn.
import fs from 'node:fs';
import path from 'node:path';
import { build } from './devserver.js';

export const pair = { name: 'city_01', a: 'city_01a.jpg', b: 'city_01b.jpg' };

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
