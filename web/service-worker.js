// SPDX-License-Identifier: GPL-2.0-or-later
// Keeps every file of the page, so that after one visit it loads and plays
// with no network. The build writes the list of files and a version made
// of their contents (one byte changed in any of them is a new version, and
// a new version of this file): the browser installs it on the next visit,
// which keeps the new files whole beside the old, then drops the old.
//
// While the network answers, each file comes from it, checked with the
// server each time (a new build is played at once, all of its files
// together); when it does not (offline, or no answer within a few
// seconds), from the kept files.
"use strict";

const VERSION = "@VERSION@";
const FILES = [@FILES@];
const KEPT = "retrace-" + VERSION;
const NETWORK_WAIT_MS = 4000;

self.addEventListener("install", function (event) {
  event.waitUntil(caches.open(KEPT).then(function (cache) {
    // Past the browser's HTTP cache: these are the files of this version.
    return cache.addAll(FILES.map(function (f) { return new Request(f, { cache: "reload" }); }));
  }).then(function () { return self.skipWaiting(); }));
});

self.addEventListener("activate", function (event) {
  event.waitUntil(caches.keys().then(function (names) {
    return Promise.all(names.filter(function (n) { return n.startsWith("retrace-") && n !== KEPT; })
      .map(function (n) { return caches.delete(n); }));
  }).then(function () { return self.clients.claim(); }));
});

function kept(request) {
  // The page itself with any parameters (index.html?seed=7, or the folder).
  const url = new URL(request.url);
  const page = request.mode === "navigate" || url.pathname.endsWith("/");
  return caches.open(KEPT).then(function (cache) {
    if (page) return cache.match("index.html");
    return cache.match(request, { ignoreSearch: false });
  });
}

self.addEventListener("fetch", function (event) {
  const request = event.request;
  if (request.method !== "GET" || new URL(request.url).origin !== self.location.origin) return;
  event.respondWith(new Promise(function (resolve) {
    let settled = false;
    const fallBack = function () {
      if (settled) return;
      kept(request).then(function (response) {
        if (settled) return;
        if (response) { settled = true; resolve(response); }
      });
    };
    const timer = setTimeout(fallBack, NETWORK_WAIT_MS);
    // Asked again of the server each time (an unchanged file costs a "not
    // modified"), so that a new build is never half served from the HTTP cache.
    const fresh = request.mode === "navigate"
      ? fetch(request.url, { cache: "no-cache", credentials: "same-origin" })
      : fetch(new Request(request, { cache: "no-cache" }));
    fresh.then(function (response) {
      clearTimeout(timer);
      if (!settled) { settled = true; resolve(response); }
    }, function (error) {
      clearTimeout(timer);
      kept(request).then(function (response) {
        if (settled) return;
        settled = true;
        resolve(response || Response.error());
      });
    });
  }));
});
