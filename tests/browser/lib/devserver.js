// tavrin-devserver as a child process on a free loopback port, stopped by stop().
import { spawn } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';

// The token the studio's pages ask for: made up once per run and put in the environment, which
// the dev servers started here inherit (and chromium.js shows on every page's requests).
if (!process.env.TAVRIN_STUDIO_TOKEN) process.env.TAVRIN_STUDIO_TOKEN = 'browser-' + crypto.randomBytes(16).toString('hex');
export const studioToken = process.env.TAVRIN_STUDIO_TOKEN;
export const studioHeaders = { Authorization: 'Bearer ' + studioToken };

export const build = process.env.TAVRIN_BUILD || path.resolve(import.meta.dirname, '../../../build/release');

// Headers every request of the tests to the dev server carries, from pages and from fetch
// alike: the one place for a login to the studio's pages.
export const serverHeaders = { ...studioHeaders };

// fetch() on the dev server with those headers.
export function serverFetch(url, init = {}) {
  return fetch(url, { ...init, headers: { ...serverHeaders, ...(init.headers || {}) } });
}

// `content` names another content folder than the build's sample pictures (the editor
// writes into it); the catalogue stays the build's.
export async function startDevServer(work, extraArgs = [], { content } = {}) {
  const portFile = path.join(work, 'devserver.port');
  const log = fs.openSync(path.join(work, 'devserver.log'), 'w');
  const child = spawn(path.join(build, 'tavrin-devserver'), [
    '--port', '0', '--port-file', portFile,
    '--content', content || path.join(build, 'content/pictures'), '--catalogue', path.join(build, 'content'),
    '--db', path.join(work, 'sessions.db'), ...extraArgs,
  ], { stdio: ['ignore', log, log] });
  const deadline = Date.now() + 10000;
  while (Date.now() < deadline) {
    const text = fs.existsSync(portFile) ? fs.readFileSync(portFile, 'utf8') : '';
    if (text.endsWith('\n')) {
      const url = `http://127.0.0.1:${parseInt(text, 10)}`;
      return {
        url,
        // fetch() of one of the studio's pages, with the token.
        get: (route) => serverFetch(url + route),
        stop: () => new Promise((resolve) => {
          if (child.exitCode !== null) return resolve();
          child.once('exit', resolve);
          child.kill('SIGTERM');
        }),
      };
    }
    if (child.exitCode !== null) break;
    await new Promise((r) => setTimeout(r, 10));
  }
  child.kill('SIGKILL');
  throw new Error('the dev server did not start: ' + fs.readFileSync(path.join(work, 'devserver.log'), 'utf8'));
}
