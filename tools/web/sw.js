// The game's service worker: its files kept for a start without the network, and the level
// pictures of every level played, so that those levels play offline too.
//  - the page (/play/, index.html) and the manifest: the network first, the kept copy when
//    there is none, so that a new version is seen at the next start;
//  - the files named by their hash: the kept copy, else the network;
//  - the level pictures (/Tavrins/Level/...): the network first, kept as they arrive (the
//    last KEPT_PICTURES of them), the kept copy when there is no network.
// A new version (this file changes with every build) keeps its files under its own name and
// drops the older versions' at once; the pictures stay.
'use strict';
const VERSION = '@TAVRIN_VERSION@';
const FILES = 'tavrin-files-' + VERSION;
const LEVELS = 'tavrin-levels';
// The pictures of this many levels at most (two a level), the oldest dropped first.
const KEPT_PICTURES = 400;
const PAGE = ['/play/', '/play/manifest.webmanifest'];
// The program, its script, data, face, then the banners, the music and the icons.
const HASHED = ['@TAVRIN_JS@', '@TAVRIN_WASM@', '@TAVRIN_DATA@', '@TAVRIN_FONT@'@TAVRIN_LATER@]
  .map((name) => '/play/' + name);
// Kept when the page asks for them (the music's WAVE file, for a browser that cannot decode the
// Ogg file).
const WHEN_ASKED = [@TAVRIN_WHEN_ASKED@].map((name) => '/play/' + name);

self.addEventListener('install', (event) => {
  event.waitUntil(caches.open(FILES).then((cache) => cache.addAll(PAGE.concat(HASHED)))
    .then(() => self.skipWaiting()));
});

self.addEventListener('activate', (event) => {
  event.waitUntil(caches.keys()
    .then((keys) => Promise.all(keys.filter((k) => k.startsWith('tavrin-files-') && k !== FILES)
      .map((k) => caches.delete(k))))
    .then(() => self.clients.claim()));
});

// The network's answer, kept in `cacheName` when it is whole; the kept copy when the network
// fails.
async function networkFirst(request, cacheName, key) {
  const cache = await caches.open(cacheName);
  try {
    const response = await fetch(request);
    if (response.ok && response.status === 200) {
      await cache.put(key || request, response.clone());
      if (cacheName === LEVELS) await dropOldest(cache);
    }
    return response;
  } catch (e) {
    const kept = await cache.match(key || request);
    if (kept) return kept;
    throw e;
  }
}

// A cache's keys come in the order they were put: the first are the oldest.
async function dropOldest(cache) {
  const keys = await cache.keys();
  for (let i = 0; i < keys.length - KEPT_PICTURES; ++i) await cache.delete(keys[i]);
}

async function keptFirst(request) {
  const kept = await caches.match(request, { cacheName: FILES });
  return kept || fetch(request);
}

self.addEventListener('fetch', (event) => {
  const request = event.request;
  if (request.method !== 'GET') return;
  const url = new URL(request.url);
  if (url.origin !== self.location.origin) return;
  if (url.pathname === '/play/' || url.pathname === '/play/index.html') {
    event.respondWith(networkFirst(request, FILES, '/play/'));
  } else if (url.pathname === '/play/manifest.webmanifest') {
    event.respondWith(networkFirst(request, FILES));
  } else if (HASHED.includes(url.pathname)) {
    event.respondWith(keptFirst(request));
  } else if (WHEN_ASKED.includes(url.pathname)) {
    event.respondWith(caches.match(request, { cacheName: FILES }).then((kept) => kept || networkFirst(request, FILES)));
  } else if (url.pathname.startsWith('/Tavrins/Level/')) {
    event.respondWith(networkFirst(request, LEVELS));
  }
});
