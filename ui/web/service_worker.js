// Keeps the page working without a network: every file of this release is cached on the first
// visit, under a cache named for the release (and for the files' own contents), and served from
// there. The build writes the cache's name and the file list below.
//
// A new release never mixes with the old one: its worker caches the whole new set into a new
// cache while installing (all or nothing), and only becomes active, deleting the older caches,
// once no page of the old release is open (an open page keeps loading its own files, e.g. the
// worklet at its first gesture, from its own cache until then).
'use strict';

// One page may be hosted in several folders of one origin: each keeps its own caches.
const CACHE = '@QUELLET_CACHE@ ' + self.registration.scope;
const OWN = ' ' + self.registration.scope;
const FILES = [
@QUELLET_PAGE_FILES@
];
// The start of each file's SHA-256 in hex, to know a copy in the browser's HTTP cache for
// this release's.
const DIGESTS = {
@QUELLET_PAGE_DIGESTS@
};
const START_PAGE = 'index.html';

function hex(buffer) {
  return Array.from(new Uint8Array(buffer), (byte) => byte.toString(16).padStart(2, '0'))
    .join('');
}

// The page has just loaded half of the files: those come from the HTTP cache where it holds
// this release's (the start page as the folder's address, as it is mostly opened), and only
// the rest from the server, past the HTTP cache, so that the set is this release's, whole.
function fetchFile(file) {
  const cached = (address) => fetch(address, {cache: 'force-cache'}).then((response) =>
    response.ok && response.clone().arrayBuffer()
      .then((bytes) => crypto.subtle.digest('SHA-256', bytes))
      .then((digest) => (hex(digest).startsWith(DIGESTS[file]) ? response : null)));
  const fresh = () => fetch(file, {cache: 'reload'}).then((response) => {
    if (!response.ok) throw new Error(file + ': ' + response.status);
    return response;
  });
  return (file === START_PAGE ? cached('./').then((r) => r || cached(file)) : cached(file))
    .catch(() => null).then((response) => response || fresh());
}

self.addEventListener('install', (event) => {
  // All or nothing, as addAll is.
  event.waitUntil(Promise.all(FILES.map(fetchFile)).then((responses) =>
    caches.open(CACHE).then((cache) =>
      Promise.all(FILES.map((file, i) => cache.put(file, responses[i]))))));
});

self.addEventListener('activate', (event) => {
  event.waitUntil(caches.keys().then((names) => Promise.all(
    names.filter((name) => name !== CACHE && name.startsWith('quellet-') && name.endsWith(OWN))
      .map((name) => caches.delete(name))))
    // The page that installed it loads its worklet (at its first gesture) from here too.
    .then(() => self.clients.claim()));
});

self.addEventListener('fetch', (event) => {
  const request = event.request;
  if (request.method !== 'GET') return;
  const url = new URL(request.url);
  const scope = new URL(self.registration.scope);
  if (url.origin !== scope.origin || !url.pathname.startsWith(scope.pathname)) return;
  // The folder itself is the start page (start_url "./", or a query after it).
  const path = url.pathname.slice(scope.pathname.length);
  const key = path === '' ? START_PAGE : path;
  if (!FILES.includes(key)) return;
  event.respondWith(caches.open(CACHE)
    .then((cache) => cache.match(key))
    .then((cached) => cached || fetch(request)));
});
