#!/usr/bin/python3
"""What a first visit of the page transfers, beside a reference page (another build's page/,
e.g. of the commit before a change): headless Chromium with a fresh profile opens the page
from a web server that answers as a static server with its defaults does (Last-Modified and
If-Modified-Since, no Cache-Control, so the browser's HTTP cache keeps what it loaded), and
waits until the service worker has cached every file of the release. Prints each request the
server answered, in order, and their sum as the wire would carry them: text, scripts, the
wasm, the svg and the manifest compressed with brotli (quality 6, nginx's brotli filter's
default) and with gzip (level 6), PNGs as they are; response headers left out. Median of
--runs visits (each with a new profile). Asserts nothing.

    first_visit_bench.py PAGE_DIR [--reference PAGE_DIR] [--runs N]
"""

import argparse
import functools
import gzip
import http.server
import os
import statistics
import sys
import tempfile
import threading
import time

import brotli

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "harness"))
import browser  # noqa: E402

COMPRESSED = (".html", ".js", ".css", ".wasm", ".svg", ".webmanifest")
TYPES = {".wasm": "application/wasm", ".js": "text/javascript",
         ".webmanifest": "application/manifest+json"}


class Handler(http.server.SimpleHTTPRequestHandler):
    extensions_map = dict(http.server.SimpleHTTPRequestHandler.extensions_map, **TYPES)

    def log_message(self, *args):
        pass

    def log_request(self, code="-", size="-"):
        self.server.requests.append((self.path.split("?")[0], int(code)))


def wire_sizes(root, path):
    """(raw, brotli, gzip) bytes of the body the server sends for path."""
    name = "index.html" if path.endswith("/") else path.lstrip("/")
    with open(os.path.join(root, name), "rb") as f:
        data = f.read()
    if not name.endswith(COMPRESSED):
        return len(data), len(data), len(data)
    return (len(data), len(brotli.compress(data, quality=6)),
            len(gzip.compress(data, compresslevel=6, mtime=0)))


def visit(root):
    """[(path, status)] a first visit's requests, the service worker's caching included."""
    server = http.server.ThreadingHTTPServer(
        ("127.0.0.1", 0), functools.partial(Handler, directory=root))
    server.daemon_threads = True
    server.requests = []
    threading.Thread(target=server.serve_forever, daemon=True).start()
    address = "http://127.0.0.1:%d/" % server.server_address[1]
    with tempfile.TemporaryDirectory(prefix="quellet-first-visit-") as out:
        b = browser.Browser(out, (390, 844))
        try:
            d = b.driver
            browser.open_page(d, address)
            state = browser.wait_for(lambda: d.execute_async_script(
                "const done = arguments[arguments.length - 1];"
                "if (!navigator.serviceWorker) { done('none'); return; }"
                "navigator.serviceWorker.ready.then((r) => done(r.active && r.active.state));")
                == "activated", 20, 0.1)
            if not state:
                raise RuntimeError("the service worker did not activate within 20 s")
            time.sleep(0.5)
        finally:
            b.quit()
            server.shutdown()
            server.server_close()
    return list(server.requests)


def measure(root, runs):
    totals, last = [], None
    for _ in range(runs):
        requests = visit(root)
        sizes = [wire_sizes(root, path) if status == 200 else (0, 0, 0)
                 for path, status in requests]
        totals.append((len(requests),) + tuple(sum(s[i] for s in sizes) for i in range(3)))
        last = list(zip(requests, sizes))
    return [statistics.median(t[i] for t in totals) for i in range(4)], last


def report(name, root, runs):
    (count, raw, br, gz), last = measure(root, runs)
    print("%s (%s): the last visit's requests" % (name, root))
    seen = {}
    for (path, status), (r, b, _) in last:
        seen[path] = seen.get(path, 0) + 1
        print("  %3d %-32s %7d bytes, %7d brotli%s" % (
            status, path, r, b, "  (again)" if seen[path] > 1 else ""))
    print("  median of %d visits: %d requests, %.1f KB raw, %.1f KB brotli, %.1f KB gzip"
          % (runs, count, raw / 1000, br / 1000, gz / 1000))
    return count, raw, br, gz


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("page")
    p.add_argument("--reference")
    p.add_argument("--runs", type=int, default=3)
    a = p.parse_args()
    for root in [a.page] + ([a.reference] if a.reference else []):
        if not os.path.isfile(os.path.join(root, "index.html")):
            print("no page at %s (build build/web first)" % root)
            return 2
    _, problem = browser.chromium_paths()
    if problem:
        print(problem)
        return 2
    rows = [("page", report("page", a.page, a.runs))]
    if a.reference:
        rows.append(("reference", report("reference", a.reference, a.runs)))
    print()
    print("first visit, everything cached | requests | raw KB | brotli KB | gzip KB")
    for name, (count, raw, br, gz) in rows:
        print("%-30s | %8d | %6.1f | %9.1f | %7.1f"
              % (name, count, raw / 1000, br / 1000, gz / 1000))
    if len(rows) == 2:
        (_, page), (_, ref) = rows
        print("%-30s | %8s | %5.2fx | %8.2fx | %6.2fx" % (
            "page / reference", "", page[1] / ref[1], page[2] / ref[2], page[3] / ref[3]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
