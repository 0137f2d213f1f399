#!/usr/bin/python3
"""Lighthouse (node_modules, `npm ci`) on its phone preset (its default: a mobile screen,
simulated slow 4G and a slowed CPU) over the page, beside a reference page (another build's
page/, e.g. of the commit before a change): the accessibility, best-practices and performance
scores and the cumulative layout shift, medians of --runs runs taken in turn. Each page is
served from 127.0.0.1 by a plain static server (no compression: Lighthouse's performance
score counts the bytes as sent). Headless Chromium (CHROME_PATH, or chromium on PATH).
Asserts nothing.

    lighthouse_bench.py PAGE_DIR [--reference PAGE_DIR] [--runs N] [--out DIR]
"""

import argparse
import functools
import http.server
import json
import os
import statistics
import subprocess
import sys
import tempfile
import threading

HERE = os.path.dirname(os.path.abspath(__file__))
LIGHTHOUSE = os.path.join(HERE, "..", "..", "node_modules", ".bin", "lighthouse")
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "harness"))
import browser  # noqa: E402

CATEGORIES = ["accessibility", "best-practices", "performance"]


class Handler(http.server.SimpleHTTPRequestHandler):
    extensions_map = dict(http.server.SimpleHTTPRequestHandler.extensions_map,
                          **{".wasm": "application/wasm", ".js": "text/javascript",
                             ".webmanifest": "application/manifest+json"})

    def log_message(self, *args):
        pass


def serve(root):
    server = http.server.ThreadingHTTPServer(
        ("127.0.0.1", 0), functools.partial(Handler, directory=root))
    server.daemon_threads = True
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server, "http://127.0.0.1:%d/" % server.server_address[1]


def run(chromium, address, report):
    flags = "--headless=new" + (" --no-sandbox" if os.geteuid() == 0 else "")
    out = subprocess.run(
        [LIGHTHOUSE, address, "--output=json", "--output-path=" + report, "--quiet",
         "--only-categories=" + ",".join(CATEGORIES), "--chrome-flags=" + flags],
        env=dict(os.environ, CHROME_PATH=chromium), stdout=subprocess.PIPE,
        stderr=subprocess.STDOUT, timeout=240)
    if out.returncode != 0 or not os.path.isfile(report):
        raise RuntimeError("lighthouse failed (%d): %s"
                           % (out.returncode, out.stdout.decode()[-2000:]))
    with open(report) as f:
        result = json.load(f)
    if result.get("runtimeError"):
        raise RuntimeError("lighthouse: %s" % result["runtimeError"])
    figures = {c: result["categories"][c]["score"] for c in CATEGORIES}
    figures["cls"] = result["audits"]["cumulative-layout-shift"]["numericValue"]
    audits = [result["audits"][r["id"]] for c in CATEGORIES
              for r in result["categories"][c]["auditRefs"]]
    failing = sorted({x["id"] for x in audits if x.get("score") is not None and x["score"] < 1
                      and x.get("scoreDisplayMode") in ("binary", "numeric", "metricSavings")})
    return figures, failing, result["lighthouseVersion"]


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("page")
    p.add_argument("--reference")
    p.add_argument("--runs", type=int, default=3)
    p.add_argument("--out", help="keep the reports here")
    a = p.parse_args()
    if not os.access(LIGHTHOUSE, os.X_OK):
        print("no %s: install the web build's npm tools (scripts/lib/install-deps.sh, or npm "
              "ci in the source tree)" % os.path.normpath(LIGHTHOUSE))
        return 2
    chromium = os.environ.get("CHROME_PATH") or (browser.chromium_paths()[0] or [None])[0]
    if not chromium:
        print("no chromium (package chromium; or set CHROME_PATH)")
        return 2
    pages = [("page", a.page)] + ([("reference", a.reference)] if a.reference else [])
    for _, root in pages:
        if not os.path.isfile(os.path.join(root, "index.html")):
            print("no page at %s (build build/web first)" % root)
            return 2
    out = a.out or tempfile.mkdtemp(prefix="quellet-lighthouse-")
    os.makedirs(out, exist_ok=True)
    servers = {name: serve(root) for name, root in pages}
    runs = {name: [] for name, _ in pages}
    try:
        version = None
        for i in range(a.runs):
            for name, _ in pages:
                figures, failing, version = run(chromium, servers[name][1],
                                                os.path.join(out, "%s-%d.json" % (name, i)))
                runs[name].append(figures)
                print("run %d, %-9s: %s; audits below 1: %s" % (
                    i + 1, name, ", ".join("%s %.3g" % kv for kv in figures.items()),
                    ", ".join(failing) or "none"))
    finally:
        for server, _ in servers.values():
            server.shutdown()
            server.server_close()
    print()
    print("Lighthouse %s, phone preset, median of %d runs (reports in %s)"
          % (version, a.runs, out))
    print("%-10s | %13s | %14s | %11s | %s"
          % ("", "accessibility", "best-practices", "performance", "layout shift"))
    for name, root in pages:
        m = {k: statistics.median(r[k] for r in runs[name]) for k in runs[name][0]}
        print("%-10s | %13.2f | %14.2f | %11.2f | %.3f   %s" % (
            name, m["accessibility"], m["best-practices"], m["performance"], m["cls"], root))
    return 0


if __name__ == "__main__":
    sys.exit(main())
