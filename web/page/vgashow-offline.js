// The page's service worker: after the first visit the page, its program,
// its player and the four data files come from the cache, so the show plays
// offline. Every name is relative to the worker's own folder, so the page
// works from any sub-folder of a site. A fetch goes to the network first
// and refreshes the cache; the cache answers only when the network fails.
'use strict';

const kCache = 'vgashow-@VGASHOW_PAGE_VERSION@';
const kFiles = ['./', 'index.html', 'vgashow-page.css', 'vgashow-page.js', 'vgashow-controls.js', 'vgashow-silent.js',
  'vgashow.js', 'vgashow.wasm', 'vgashow-player.js', 'vgashow-player.wasm', 'vgashow-icon.svg', 'vgashow.webmanifest']
  .concat('@VGASHOW_DATA_FILES@'.split(';'));

self.addEventListener('install', (event) => {
  event.waitUntil(caches.open(kCache).then((cache) => cache.addAll(kFiles)).then(() => self.skipWaiting()));
});

self.addEventListener('activate', (event) => {
  event.waitUntil(caches.keys()
    .then((names) => Promise.all(names.filter((name) => name.startsWith('vgashow-') && name !== kCache)
      .map((name) => caches.delete(name))))
    .then(() => self.clients.claim()));
});

self.addEventListener('fetch', (event) => {
  const request = event.request;
  if (request.method !== 'GET' || new URL(request.url).origin !== self.location.origin) return;
  event.respondWith(answer(request));
});

// The network's answer, kept in the cache; the cache's when the network
// fails. The body is read whole before it is answered, rather than split
// between the page and the cache as it streams in.
async function answer(request) {
  let response;
  try {
    response = await fetch(request);
  } catch {
    return (await caches.match(request, { ignoreSearch: true })) || Response.error();
  }
  if (!response.ok) return response;
  const body = await response.arrayBuffer();
  // The body is decoded already: a precompressed twin's encoding and length
  // would no longer describe it.
  const headers = new Headers(response.headers);
  headers.delete('Content-Encoding');
  headers.delete('Content-Length');
  const init = { status: response.status, statusText: response.statusText, headers };
  // Kept without its query: every start point is the same page.
  const key = new URL(request.url);
  key.search = '';
  const cache = await caches.open(kCache);
  await cache.put(key.href, new Response(body, init));
  return new Response(body, init);
}
