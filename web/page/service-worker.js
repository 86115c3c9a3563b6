// SPDX-License-Identifier: MIT
// The page's service worker: on the first visit it keeps every file of the site in a cache of
// its own, and from then on answers from there, so the magazine and its text edition open with
// no network. The build writes the cache's name (made from the files' contents) and the list
// of files in place of the token below, so every new build installs a new cache and drops the
// old one.
'use strict';
const kSite = '@ZEMBROT_SITE@';
const scope = new URL(self.registration.scope);
// Two copies of the magazine on one host (under different folders) keep separate caches.
const kPrefix = 'zembrot7 ' + scope.pathname + ' ';
const cacheName = kPrefix + kSite.cache;

self.addEventListener('install', (event) => {
  event.waitUntil((async () => {
    const cache = await caches.open(cacheName);
    // Asked of the server again, never taken from the browser's cache, which may still hold
    // the files of an older build.
    await cache.addAll(kSite.files.map((name) => new Request(name, {cache: 'no-cache'})));
    await self.skipWaiting();
  })());
});

self.addEventListener('activate', (event) => {
  event.waitUntil((async () => {
    for (const name of await caches.keys()) {
      if (name.startsWith(kPrefix) && name !== cacheName) await caches.delete(name);
    }
  })());
});

self.addEventListener('fetch', (event) => {
  const request = event.request;
  if (request.method !== 'GET') return;
  const url = new URL(request.url);
  if (url.origin !== scope.origin || !url.pathname.startsWith(scope.pathname)) return;
  event.respondWith((async () => {
    const cache = await caches.open(cacheName);
    // The folder's own address is its index.html; the page's address may carry settings
    // (?input=, ?keys=), which do not change the page.
    const key = url.pathname.endsWith('/') ? new URL('index.html', url).href : request;
    const kept = await cache.match(key, {ignoreSearch: request.mode === 'navigate'});
    return kept || fetch(request);
  })());
});
