// Debian's Chromium driven by Playwright (playwright-core: it never downloads a browser).
// CHROMIUM names another binary; as root the sandbox is off, which Chromium needs there.
import fs from 'node:fs';
import { serverHeaders } from './devserver.js';

// Imported here so that a missing install says what to run.
const { chromium } = await import('playwright-core').catch(() => {
  throw new Error('playwright-core is not installed: run bash scripts/browser-deps.sh');
});

export const chromiumPath = process.env.CHROMIUM || '/usr/bin/chromium';

export async function launch() {
  if (!fs.existsSync(chromiumPath))
    throw new Error(`no Chromium at ${chromiumPath}: install Debian's chromium package (scripts/install-deps.sh)`);
  const args = process.getuid && process.getuid() === 0 ? ['--no-sandbox'] : [];
  return chromium.launch({ executablePath: chromiumPath, headless: true, args });
}

// A page the size of a phone screen that may reach only `origin`: every other request is
// refused and listed in `outside`.
export async function phonePage(browser, origin) {
  return guardedPage(browser, origin, {
    viewport: { width: 390, height: 844 }, deviceScaleFactor: 2, isMobile: true, hasTouch: true,
  });
}

// A desktop-sized page with a mouse (the level editor's screen), guarded the same way.
export async function desktopPage(browser, origin, viewport = { width: 1280, height: 900 }) {
  return guardedPage(browser, origin, { viewport });
}

// The studio's pages need its token (lib/devserver.js): shown on every request of the page.
async function guardedPage(browser, origin, contextOptions) {
  const context = await browser.newContext({ ...contextOptions, extraHTTPHeaders: { ...serverHeaders } });
  const page = await context.newPage();
  page.outside = [];
  await page.route('**/*', (route) => {
    const url = route.request().url();
    if (url.startsWith(origin + '/')) return route.continue();
    page.outside.push(url);
    return route.abort();
  });
  return page;
}
