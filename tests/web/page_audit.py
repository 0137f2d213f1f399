#!/usr/bin/python3
"""The page's keys, its requests and its accessibility audit, one case a run, with the other
page cases' arguments, browser engines and closing checks (page_case.py: every request answered
from the page's folder, no error on its console); exits 1 when a check fails, 2 when the case
cannot run.

    page_audit.py keys PAGE_DIR --out DIR [--browser chromium|firefox|webkit]
    page_audit.py origins PAGE_DIR --out DIR [--browser ...]
    page_audit.py first-visit PAGE_DIR --out DIR [--browser ...]
    page_audit.py axe PAGE_DIR --out DIR                 (Chromium)

keys     the tone started by a click, then each row of SLIDER_KEYS from 33 % on the focused
         slider: its value, its aria-valuetext and the engine's last amplitude (the page's scenario)
         must be the row's, as the desktop window's slider gives (tests/gui). Then each row of
         LIST_KEYS on a focused list beyond A4 from its first item: the item it shows, and for
         the Temperament and Sound lists the engine's last word (the page's scenario).
origins  the page's Content-Security-Policy as built (CSP_RULES), then every address the page
         fetched (the browser's resource timing) or refers to (its elements, its style
         sheets) through a visit: load, fonts, the tone started, the service worker installed
         and a second load through it: each on the page's own origin.
first-visit
         from a server that lets the browser's HTTP cache keep what the page loads: once the
         service worker is active, its cache holds every file of the page, each fetched from
         the server once (the worker takes what the page loaded from the HTTP cache). Not in
         WebKitGTK: under WebDriver its worker does not get the page's HTTP cache (the six
         files the page loaded are fetched again), so there is nothing to hold it to.
axe      axe-core (node_modules/axe-core, `npm ci`) over the page at load and with the tone
         playing, in each of AXE_VIEWS: no violation of WCAG 2.2 A and AA or of axe's best
         practices.
"""

import http.server
import os
import sys
import time
import urllib.parse

from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "harness"))

import browser  # noqa: E402
from browser import gesture_key  # noqa: E402
from page_case import browser_run, chromium_only, run, wait_started  # noqa: E402
from verdict import fail  # noqa: E402

AXE = os.path.join(HERE, "..", "..", "node_modules", "axe-core", "axe.min.js")

# (keys pressed on the slider, from 33 %; where it must be then): the desktop window's table.
SLIDER_KEYS = [
    ("Home", 0),
    ("End", 100),
    ("Right", 34),
    ("Left", 32),
    ("Down", 34),
    ("Up", 32),
    ("PageDown", 53),
    ("PageUp", 13),
    ("PageDown PageDown PageDown PageDown", 100),
    ("PageUp PageUp", 0),
    ("Home Left", 0),
    ("End Right", 100),
    ("End Left Left", 98),
]
# (list, keys pressed from its first item, the item it must show then): the A4 list's keys,
# Left and Right stepping as Up and Down and stopping at the ends.
LIST_KEYS = [
    ("temperament", "Right", 1),
    ("temperament", "Right Right Left", 1),
    ("temperament", "Left", 0),
    ("temperament", "Down Down Down", 3),
    ("temperament", "End Right", 6),
    ("key", "Right", 1),
    ("key", "End Left", 10),
    ("key", "Up", 0),
    ("sound", "Right Right", 2),
    ("sound", "End Right Right", 3),
]
# What the engine's scenario says last for a list's item, where it says it at once (at C5 each
# temperament moves the pitch; a key under Equal does not).
LIST_WORDS = {"temperament": "temperament", "sound": "voice"}
KEYS = {"Home": Keys.HOME, "End": Keys.END, "Left": Keys.ARROW_LEFT, "Right": Keys.ARROW_RIGHT,
        "Up": Keys.ARROW_UP, "Down": Keys.ARROW_DOWN, "PageUp": Keys.PAGE_UP,
        "PageDown": Keys.PAGE_DOWN}

# The policy's directives that must be there, each with what it may allow: nothing but the
# page's own folder, and compiling its engine. A directive not listed falls back on
# default-src, which must allow nothing.
CSP_RULES = {
    "default-src": {"'none'"},
    "script-src": {"'self'", "'wasm-unsafe-eval'"},
    "style-src": {"'self'"},
    "img-src": {"'self'"},
    "connect-src": {"'self'"},
    "manifest-src": {"'self'"},
    "base-uri": {"'none'"},
    "form-action": {"'none'"},
}
CSP_ALLOWED = {"'self'", "'none'"}

# (name, CSS viewport, phone, colour scheme) the audit runs in.
AXE_VIEWS = [
    ("phone, light", (390, 844), True, "light"),
    ("phone, dark", (390, 844), True, "dark"),
    ("computer, light", (1280, 800), False, "light"),
    ("computer, dark", (1280, 800), False, "dark"),
]
AXE_TAGS = ["wcag2a", "wcag2aa", "wcag21a", "wcag21aa", "wcag22aa", "best-practice"]


def start_tone(d):
    d.find_element(By.ID, "start-hint").click()
    if not wait_started(d):
        fail("the tone did not start within 5 s of a click: %r" % browser.page_state(d))
        return False
    return True


def last_amplitude(d):
    s = browser.page_scenario(d)
    amps = [line.split()[1] for line in s.get("text", "").splitlines() if line.startswith("amp ")]
    return int(amps[-1]) if amps else None


def slider(d):
    """(the slider's value, its aria-valuetext, the engine's last amplitude)."""
    value, text = d.execute_script("const s = document.getElementById('amplitude');"
                                   "return [s.valueAsNumber, s.getAttribute('aria-valuetext')];")
    return value, text, last_amplitude(d)


def case_keys(args):
    with browser_run(args) as (_, address, d):
        browser.open_page(d, address)
        if not start_tone(d):
            return
        for keys, want in SLIDER_KEYS:
            # From 33 %, set as a drag of the slider would.
            d.execute_script(
                "const s = document.getElementById('amplitude'); s.focus();"
                "s.value = '33'; s.dispatchEvent(new Event('input', {bubbles: true}));")
            for key in keys.split():
                gesture_key(d, KEYS[key])
            # The engine hears of a step through the worklet's port: a moment later.
            got = browser.wait_for(lambda: (lambda g: g if g[2] == want else None)(slider(d)),
                                   2, 0.05) or slider(d)
            if got != (want, "%d%%" % want, want):
                fail("%s from 33 %%: the slider at %s, its aria-valuetext %r, the engine's "
                     "amplitude %s; expected %d" % ((keys,) + got + (want,)))
            else:
                print("%-48s -> %3d %%" % (keys + " from 33 %", want))
        for list_id, keys, want in LIST_KEYS:
            d.execute_script(
                "const s = document.getElementById(arguments[0]); s.focus();"
                "s.selectedIndex = 0; s.dispatchEvent(new Event('change', {bubbles: true}));",
                list_id)
            time.sleep(0.1)
            for key in keys.split():
                gesture_key(d, KEYS[key])
            word = LIST_WORDS.get(list_id)
            want_line = None if word is None else "%s %d" % (word, want)

            def shown():
                item = d.execute_script(
                    "return document.getElementById(arguments[0]).selectedIndex;", list_id)
                lines = [line for line in browser.page_scenario(d).get("text", "").splitlines()
                         if word and line.startswith(word + " ")]
                return item, lines[-1] if lines else None
            got = browser.wait_for(lambda: (lambda g: g if g[0] == want and (
                want_line is None or g[1] == want_line) else None)(shown()), 2, 0.05) or shown()
            if got[0] != want or (want_line is not None and got[1] != want_line):
                fail("%s on the %s list from its first item: item %d, the engine's last %r; "
                     "expected item %d%s" % (keys, list_id, got[0], got[1], want,
                                             "" if want_line is None else ", " + want_line))
            else:
                print("%-48s -> item %d" % ("%s on the %s list" % (keys, list_id), want))


# --- origins ------------------------------------------------------------------------------

def policy_faults(policy):
    if policy is None:
        return ["the page has no Content-Security-Policy"]
    directives = {}
    for part in policy.split(";"):
        words = part.split()
        if words:
            directives[words[0].lower()] = set(words[1:])
    faults = []
    for name, sources in directives.items():
        allowed = CSP_RULES.get(name, CSP_ALLOWED)
        if not sources <= allowed:
            faults.append("%s allows %s" % (name, " ".join(sorted(sources - allowed))))
    for name in CSP_RULES:
        if name not in directives:
            faults.append("no %s" % name)
    return faults


# Every address the page fetched (resource timing: WebKitGTK leaves out what failed) and every
# one it refers to: its elements' src and href, its style sheets' url()s.
ADDRESSES = """
const urls = performance.getEntriesByType('navigation').concat(
  performance.getEntriesByType('resource')).map((e) => e.name);
for (const e of document.querySelectorAll('[src], [href]')) urls.push(e.src || e.href);
const rules = (list) => Array.from(list).flatMap((r) =>
  [r].concat(r.cssRules ? rules(r.cssRules) : []));
for (const sheet of document.styleSheets) {
  for (const r of rules(sheet.cssRules)) {
    for (const m of r.cssText.matchAll(/url\\(["']?([^"')]*)/g)) {
      urls.push(new URL(m[1], sheet.href || location.href).href);
    }
  }
}
return urls;
"""


def case_origins(args):
    with browser_run(args) as (server, address, d):
        origin = urllib.parse.urlsplit(address)[:2]
        seen, requests = set(), []

        def note(when):
            for url in d.execute_script(ADDRESSES):
                if url not in seen:
                    seen.add(url)
                    requests.append((when, url))

        browser.open_page(d, address)
        policy = d.execute_script(
            "const m = document.querySelector('meta[http-equiv=\"Content-Security-Policy\" i]');"
            "return m && m.content;")
        for f in policy_faults(policy):
            fail("the page's Content-Security-Policy: %s (%r)" % (f, policy))
        d.execute_async_script("const done = arguments[arguments.length - 1];"
                               "document.fonts.ready.then(() => done(true));")
        note("at load")
        if start_tone(d):
            time.sleep(0.5)
        note("with the tone")
        installed = d.execute_async_script(
            "const done = arguments[arguments.length - 1];"
            "if (!navigator.serviceWorker) { done(false); return; }"
            "navigator.serviceWorker.ready.then(() => done(true));")
        browser.open_page(d, address)
        d.execute_async_script("const done = arguments[arguments.length - 1];"
                               "document.fonts.ready.then(() => done(true));")
        note("loaded again%s" % (" through the service worker" if installed else ""))
        own = [u for _, u in requests if urllib.parse.urlsplit(u)[:2] == origin]
        for when, url in requests:
            if urllib.parse.urlsplit(url)[:2] != origin:
                fail("%s the page refers to another origin: %s" % (when, url))
        print("%d addresses fetched or referred to, %d of them on the page's own origin %s; "
              "the server answered %d requests" % (len(requests), len(own), "://".join(origin),
                                                   len(server.requests)))
        if not own:
            fail("no address seen at all: the browser's resource timing says nothing")


# --- a first visit -----------------------------------------------------------------------

class CachingHandler(browser.QuietHandler):
    def end_headers(self):
        # A static server's defaults: Last-Modified, and no Cache-Control, so the browser's
        # HTTP cache keeps what the page loads.
        http.server.SimpleHTTPRequestHandler.end_headers(self)


CACHED_FILES = """
const done = arguments[arguments.length - 1];
navigator.serviceWorker.ready
  .then((r) => new Promise((resolve) => {
    const w = r.active;
    if (w.state === 'activated') resolve();
    else w.addEventListener('statechange', () => w.state === 'activated' && resolve());
  }))
  .then(() => caches.keys())
  .then((names) => Promise.all(names.map((n) => caches.open(n).then((c) => c.keys()))))
  .then((lists) => done(lists.flat().map((r) => r.url.split('/').pop()).sort()),
        (e) => done('error: ' + e));
"""


def case_first_visit(args):
    with browser_run(args, handler_class=CachingHandler) as (server, address, d):
        browser.open_page(d, address)
        cached = d.execute_async_script(CACHED_FILES)
        files = sorted(f for f in os.listdir(args.page) if f != "service_worker.js")
        if cached != files:
            fail("the service worker's cache holds %r, not the page's files %r" % (cached, files))
        fetched = {}
        for path, status in server.requests:
            name = urllib.parse.urlsplit(path).path.lstrip("/") or "index.html"
            fetched.setdefault(name, []).append(status)
        for name, statuses in sorted(fetched.items()):
            if len(statuses) > 1:
                fail("%s was fetched %d times (answered %s)" % (name, len(statuses), statuses))
        print("%d requests for %d files, %d of them in the service worker's cache"
              % (len(server.requests), len(fetched), len(cached)))


# --- axe ----------------------------------------------------------------------------------

AXE_RUN = """
const done = arguments[arguments.length - 1];
axe.run(document, {runOnly: {type: 'tag', values: arguments[0]}, resultTypes: ['violations']})
  .then((r) => done({violations: r.violations.map((v) => ({
                       id: v.id, impact: v.impact, help: v.help,
                       nodes: v.nodes.map((n) => n.target.join(' ') + ': ' + n.failureSummary)})),
                     passes: r.passes.length,
                     incomplete: r.incomplete.map((v) =>
                       v.id + ' (' + v.nodes.map((n) => n.target.join(' ')).join(', ') + ')')}),
        (e) => done({error: String(e)}));
"""


def axe_audit(d, source, view):
    d.execute_script(source)
    result = d.execute_async_script(AXE_RUN, AXE_TAGS)
    if "error" in result:
        fail("%s: axe.run failed: %s" % (view, result["error"]))
        return
    for v in result["violations"]:
        fail("%s: %s (%s, %s): %s" % (view, v["id"], v["impact"], v["help"],
                                      "; ".join(v["nodes"])))
    print("%s: %d violations, %d rules passed, to review by hand: %s"
          % (view, len(result["violations"]), result["passes"],
             ", ".join(result["incomplete"]) or "none"))


@chromium_only
def case_axe(args):
    if not os.path.isfile(AXE):
        print("FAIL: no %s: install the web build's npm tools (scripts/lib/install-deps.sh, "
              "or npm ci in the source tree)" % os.path.normpath(AXE))
        sys.exit(2)
    with open(AXE) as f:
        source = f.read()
    with browser_run(args) as (_, address, d):
        version = None
        for name, (width, height), phone, scheme in AXE_VIEWS:
            d.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
                "width": width, "height": height, "deviceScaleFactor": 3 if phone else 1,
                "mobile": phone})
            d.execute_cdp_cmd("Emulation.setTouchEmulationEnabled",
                              {"enabled": phone, "maxTouchPoints": 5})
            d.execute_cdp_cmd("Emulation.setEmulatedMedia", {
                "features": [{"name": "prefers-color-scheme", "value": scheme}]})
            browser.open_page(d, address)
            if d.execute_script("return matchMedia('(prefers-color-scheme: %s)').matches"
                                % scheme) is not True:
                fail("%s: the colour scheme was not emulated" % name)
            axe_audit(d, source, name + ", at load")
            version = version or d.execute_script("return axe.version;")
            if start_tone(d):
                axe_audit(d, source, name + ", playing")
            d.save_screenshot(os.path.join(args.out, "axe-%s.png" % name.replace(", ", "-")))
        print("axe-core %s, tags %s" % (version, " ".join(AXE_TAGS)))


if __name__ == "__main__":
    sys.exit(run(__doc__, globals()))
