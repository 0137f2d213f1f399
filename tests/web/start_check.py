#!/usr/bin/python3
"""How the page starts, in any of the three engines: one case a run, with page_check.py's
arguments; exits 1 when a check fails.

    start_check.py start_first_key PAGE_DIR --out DIR [--browser chromium|firefox|webkit]
    start_check.py start_messages PAGE_DIR --out DIR [--browser ...]

start_first_key
        each row of FIRST_KEYS on a freshly opened page: the focus put on a control (by
        script, which is no gesture), then one key as the user presses it. That key must both
        start the tone and do what it does there: Tab moves the focus, an arrow or End moves
        the slider or the list, Space presses a button; the readout and the slider's spoken
        value follow.
start_stopped
        the tone started by a click, then Stop clicked: the context suspended; Octave 2 and
        A clicked while stopped are chosen all the same (the buttons and the readout follow)
        and the tone stays stopped; End on the slider while stopped moves it, silently;
        the play control clicked again plays A2 at 100 %.
start_messages
        each row of MESSAGES where the engine has the case: a page that cannot play must say
        so at load, before any tap, with what to do; a click after it starts nothing and
        throws nothing. Each row gets a web server (an origin) of its own, so that no service
        worker of an earlier row answers for it. Then, in Chromium, a server that forbids
        the screen wake lock (Permissions-Policy): the tone plays, with no message and
        nothing on the console.
"""

import os
import re
import shutil
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "harness"))
import browser  # noqa: E402
from browser import gesture_key  # noqa: E402
import engines  # noqa: E402
import page_check  # noqa: E402
from page_case import browser_run, run, scenario_or_fail, wait_started  # noqa: E402
from page_scenario import setters  # noqa: E402
from verdict import fail  # noqa: E402

from selenium.webdriver.common.by import By  # noqa: E402
from selenium.webdriver.common.keys import Keys  # noqa: E402

READOUT = re.compile(r"^(\S+)\s+(\d+\.\d\d) Hz\s+A4 (\d+)Hz$")

# (what the user does, the control focused first, the key, what must follow: the focused
# control, the setter call the engine got, the slider's spoken value, the readout's Hz)
FIRST_KEYS = [
    ("Tab from the slider", "amplitude", Keys.TAB, {"focus": "octave-2"}),
    ("Right on the slider", "amplitude", Keys.RIGHT,
     {"setter": "amp 34", "valuetext": "34%", "focus": "amplitude"}),
    ("End on the slider", "amplitude", Keys.END, {"setter": "amp 100", "valuetext": "100%"}),
    ("Down in the closed A4 list", "a4-tuning", Keys.DOWN,
     {"setter": "ref 441", "readout": "C5 524.44 441"}),
    ("Space on Octave 4", "octave-4", Keys.SPACE,
     {"setter": "note 24", "readout": "C4 261.63 440"}),
    ("Space on C sharp", "note-1", Keys.SPACE,
     {"setter": "note 37", "readout": "C#5 554.37 440"}),
    ("Right in the note row", "note-0", Keys.RIGHT, {"focus": "note-1"}),
]


# The readout's pitch as it is seen: what is there for screen readers only, in a box of one
# pixel, left out, and the mark of a sounding tone too (readout_mark).
READOUT_SCRIPT = """
const r = document.getElementById('readout');
if (!r) return '';
const parts = [];
const walker = document.createTreeWalker(r, NodeFilter.SHOW_TEXT);
for (let t = walker.nextNode(); t; t = walker.nextNode()) {
  if (t.parentElement.closest('.readout-mark')) continue;
  const box = t.parentElement.getBoundingClientRect();
  if (box.width > 1 || box.height > 1) parts.push(t.textContent);
}
return parts.join('');
"""


def offered(d):
    """What the play control says it does, as its text reads without the sign beside it."""
    return d.execute_script(
        "const b = document.getElementById('stop');"
        "return Array.from(b.childNodes).filter((n) => !(n.classList &&"
        "  n.getAttribute('aria-hidden') === 'true')).map((n) => n.textContent).join('').trim();")


def readout(d):
    """(note, Hz, A4) as the readout shows them, or its text when it says something else."""
    text = " ".join(d.execute_script(READOUT_SCRIPT).split())
    m = READOUT.match(text)
    return "%s %s %s" % m.groups() if m else text


def case_start_first_key(args):
    with browser_run(args) as (_, address, d):
        for label, focus, key, want in FIRST_KEYS:
            browser.open_page(d, address)
            d.execute_script("document.getElementById(arguments[0]).focus();", focus)
            gesture_key(d, key)
            started = wait_started(d)
            time.sleep(0.3)
            got = {"focus": d.execute_script("return document.activeElement.id;"),
                   "valuetext": d.find_element(By.ID, "amplitude").get_attribute(
                       "aria-valuetext"),
                   "readout": readout(d)}
            sc = scenario_or_fail(d) or {"text": ""}
            calls = [c for _, c in setters(sc["text"])[0]]
            got["setter"] = calls[2] if len(calls) > 2 else None
            print("%s: tone %s, focus on %s, setter calls %r, slider says %r, readout %r"
                  % (label, "started" if started else "NOT started", got["focus"], calls,
                     got["valuetext"], got["readout"]))
            if not started:
                fail("%s: the first key did not start the tone: %r"
                     % (label, browser.page_state(d)))
            for what, value in want.items():
                if got[what] != value:
                    fail("%s: %s is %r, expected %r" % (label, what, got[what], value))
            if "setter" not in want and len(calls) > 2:
                fail("%s: the engine got %r besides the start" % (label, calls[2:]))


def case_start_stopped(args):
    with browser_run(args) as (_, address, d):
        browser.open_page(d, address)
        d.find_element(By.ID, "start-hint").click()
        if not wait_started(d):
            fail("the tone did not start within 5 s of a click: %r" % browser.page_state(d))
            return
        time.sleep(0.5)
        d.find_element(By.ID, "stop").click()
        if not browser.wait_for(lambda: browser.page_state(d).get("context") == "suspended", 3):
            fail("Stop did not suspend the context: %r" % browser.page_state(d))
        d.find_element(By.ID, "octave-2").click()
        d.find_element(By.ID, "note-9").click()
        chosen = browser.wait_for(lambda: readout(d) == "A2 110.00 440", 3)
        state = browser.page_state(d)
        print("stopped, then Octave 2 and A: readout %r, checked %r, context %s"
              % (readout(d), sorted(page_check.checked_ids(d)), state.get("context")))
        if not chosen or sorted(page_check.checked_ids(d)) != ["note-9", "octave-2"]:
            fail("while stopped, Octave 2 and A were not chosen: readout %r, checked %r"
                 % (readout(d), page_check.checked_ids(d)))
        if state.get("context") != "suspended" or not state.get("stopped"):
            fail("a click on a control while stopped started the tone: %r" % state)
        # The slider moved while stopped: the tone comes back at its new level.
        d.execute_script("document.getElementById('amplitude').focus();")
        gesture_key(d, Keys.END)
        d.find_element(By.ID, "stop").click()
        if not browser.wait_for(lambda: browser.page_state(d).get("context") == "running", 3):
            fail("Stop pressed again did not bring the tone back: %r" % browser.page_state(d))
        time.sleep(0.5)
        sc = scenario_or_fail(d) or {"text": ""}
        calls = [c for _, c in setters(sc["text"])[0]]
        print("setter calls: %r" % calls)
        if calls[-4:] != ["amp 0", "note 0", "note 9", "amp 100"]:
            fail("setter calls %r: expected Octave 2 and A chosen while stopped at amp 0, "
                 "then amp 100 (End on the slider while stopped)" % calls)


# --- messages -------------------------------------------------------------------------------

def engine_file(page):
    """The page's engine module, its one .wasm file."""
    found = [n for n in os.listdir(page) if n.endswith(".wasm")]
    return found[0] if len(found) == 1 else "(no one .wasm file in %s)" % page


# The module that a copy of the page is served without, or with a syntax error.
MISSING_MODULE = "play_control.js"
# What a server may send that forbids WebAssembly: its own policy, without 'wasm-unsafe-eval'.
FORBIDDING_POLICY = {"Content-Security-Policy": "default-src 'self'"}


def spoil(page, how):
    if how == "module-missing":
        os.remove(os.path.join(page, MISSING_MODULE))
        return
    if how == "module-broken":
        with open(os.path.join(page, MISSING_MODULE), "a") as f:
            f.write("\nexport function (\n")
        return
    path = os.path.join(page, engine_file(page))
    if how == "missing":
        os.remove(path)
        return
    with open(path, "rb") as f:
        data = bytearray(f.read())
    if how == "truncated":
        data = data[:len(data) // 2]
    else:
        # The header kept, the code sections' bytes turned round.
        for i in range(64, len(data), 7):
            data[i] ^= 0xA5
    with open(path, "wb") as f:
        f.write(data)


def served(args, name, how=None, headers=None):
    """A copy of the page (spoiled as `how` says) with a web server of its own."""
    page = os.path.join(args.out, "page-" + name)
    shutil.rmtree(page, ignore_errors=True)
    shutil.copytree(args.page, page)
    if how:
        spoil(page, how)
    return browser.serve(page, headers) + (page,)


# (name, engines where the case exists, how the page is reached, words the message must
# hold: {port} is the web server's, {engine} the engine module's file)
MESSAGES = [
    # A phone opening the computer's address over plain http; Chromium and Firefox are told
    # that the host name is this machine.
    ("plain http from a host name", ["chromium", "firefox"], "insecure",
     ["https://quellet.test:{port}/", "http://localhost:{port}/"]),
    ("opened as a file", engines.ENGINES, "file",
     ["web server", "python3 -m http.server 8000 --bind 127.0.0.1", "http://localhost:8000/"]),
    ("the engine file damaged", engines.ENGINES, "damaged", ["{engine}", "damaged", "again"]),
    ("the engine file cut short", engines.ENGINES, "truncated", ["{engine}", "damaged"]),
    ("the engine file missing", engines.ENGINES, "missing", ["{engine}", "missing", "again"]),
    ("a module missing", engines.ENGINES, "module-missing",
     ["quellet.js", "one that it loads", "missing", "again"]),
    ("a module that does not parse", engines.ENGINES, "module-broken",
     [MISSING_MODULE, "missing or damaged", "again"]),
    ("a server's policy forbidding WebAssembly", engines.ENGINES, "forbidden",
     ["Content-Security-Policy", "'wasm-unsafe-eval'"]),
]

# What a row's console may show besides: the browser's own report of what the row spoiled.
EXPECTED_CONSOLE = {
    "missing": ["engine_module.wasm"],
    "module-missing": [MISSING_MODULE],
    "module-broken": [MISSING_MODULE, "SyntaxError", "Unexpected"],
    "forbidden": ["wasm", "WebAssembly", "Content Security Policy", "Content-Security-Policy"],
    # Opened as a file, Chromium itself refuses the page's modules and manifest.
    "file": ["blocked by CORS policy", "net::ERR_FAILED"],
}


def open_for_message(d, address):
    """Opens the page and waits for its message: opened as a file, a browser may run none of
    its modules, so that window.quellet never comes."""
    d.get(address)
    browser.wait_for(lambda: d.find_element(By.ID, "error").is_displayed(), 10, 0.05)
    time.sleep(0.3)


def case_start_messages(args):
    engine = engine_file(args.page)
    b = engines.open_browser(
        args.browser, args.out,
        chromium_args=["--host-resolver-rules=MAP quellet.test 127.0.0.1"],
        firefox_prefs={"network.dns.localDomains": "quellet.test"})
    servers = []
    try:
        d = b.driver
        for name, where, how, words in MESSAGES:
            if args.browser not in where:
                print("%s: no such case in %s" % (name, args.browser))
                continue
            if how == "file":
                address = "file://" + os.path.abspath(args.page) + "/index.html"
                port = None
            else:
                server, address, _ = served(
                    args, how, how if how not in ("insecure", "forbidden") else None,
                    FORBIDDING_POLICY if how == "forbidden" else None)
                servers.append((server, how))
                port = server.server_address[1]
                if how == "insecure":
                    address = address.replace("127.0.0.1", "quellet.test")
            open_for_message(d, address)
            error = d.find_element(By.ID, "error")
            text = error.text if error.is_displayed() else ""
            print("%s: %r" % (name, text))
            for word in (w.format(port=port, engine=engine) for w in words):
                if word not in text:
                    fail("%s: the page says %r at load, without %r" % (name, text, word))
            if d.find_element(By.ID, "start-hint").is_displayed():
                fail("%s: the start hint is shown beside the message" % name)
            d.find_element(By.ID, "caption").click()
            time.sleep(0.5)
            state = d.execute_script("return window.quellet ? window.quellet.state() : {};")
            if state.get("started"):
                fail("%s: a click started a tone: %r" % (name, state))
            for level, message in b.console():
                if level == "SEVERE" and not any(
                        word in message for word in EXPECTED_CONSOLE.get(how, [])):
                    fail("%s: the page's console: %s" % (name, message))
        if args.browser == "chromium":
            server, address, _ = served(args, "no-wake-lock",
                                        headers={"Permissions-Policy": "screen-wake-lock=()"})
            servers.append((server, "no-wake-lock"))
            browser.open_page(d, address)
            d.find_element(By.ID, "start-hint").click()
            started = wait_started(d)
            error = d.find_element(By.ID, "error")
            print("wake lock forbidden by the server: tone %s, message %r"
                  % ("started" if started else "NOT started",
                     error.text if error.is_displayed() else ""))
            if not started or error.is_displayed():
                fail("with the wake lock forbidden the tone did not start or a message shows")
            for level, message in b.console():
                if level == "SEVERE":
                    fail("with the wake lock forbidden, the page's console: %s" % message)
    finally:
        for server, how in servers:
            for path, status in server.requests:
                if status not in (200, 304) and not (how == "missing" and engine in path) and \
                        not (how == "module-missing" and MISSING_MODULE in path):
                    fail("the page asked for %s: answered %s" % (path, status))
            server.shutdown()
        b.quit()


# --- without scripts ---------------------------------------------------------------------------

CONTROLS = ["amplitude", "octave-2", "note-0", "a4-tuning", "reset", "temperament", "key", "sound",
            "stop"]

NOSCRIPT_SCRIPT = """
const shown = (e) => e && getComputedStyle(e).display !== 'none' &&
    getComputedStyle(e).visibility !== 'hidden' && e.getClientRects().length > 0;
const noscript = Array.from(document.querySelectorAll('noscript'))
    .map((n) => n.textContent).join(' ');
return {
  hint: shown(document.getElementById('start-hint')) ?
      document.getElementById('start-hint').textContent : null,
  error: shown(document.getElementById('error')) ?
      document.getElementById('error').textContent : null,
  noscript: shown(document.querySelector('.noscript')) ?
      document.querySelector('.noscript').textContent : null,
  disabled: arguments[0].filter((id) => !document.getElementById(id).disabled),
  opacity: Number(getComputedStyle(document.getElementById('controls')).opacity),
  text: document.body.innerText,
  noscriptMarkup: noscript,
};
"""


def case_start_noscript(args):
    """JavaScript turned off in the browser: only the noscript message, controls that are
    and look disabled, no hint."""
    b = engines.open_browser(args.browser, args.out,
                             chromium_args=["--blink-settings=scriptEnabled=false"],
                             firefox_prefs={"javascript.enabled": False},
                             webkit_settings=["--enable-javascript=false"])
    server, address = browser.serve(args.page)
    try:
        d = b.driver
        d.get(address)
        time.sleep(1.0)
        got = d.execute_script(NOSCRIPT_SCRIPT, CONTROLS)
        print("JavaScript off: noscript %r, hint %r, error %r, enabled controls %r, the "
              "controls' opacity %.2f" % (got["noscript"], got["hint"], got["error"],
                                          got["disabled"], got["opacity"]))
        if not got["noscript"] or "JavaScript" not in got["noscript"]:
            fail("JavaScript off, the noscript message does not show: %r" % got["noscript"])
        if got["hint"] or "To start the tone" in got["text"]:
            fail("JavaScript off, the start hint shows: %r" % got["hint"])
        if got["error"]:
            fail("JavaScript off, the error line shows: %r" % got["error"])
        if got["disabled"]:
            fail("JavaScript off, these controls are not disabled: %r" % got["disabled"])
        if not got["opacity"] < 0.7:
            fail("JavaScript off, the controls look live (opacity %.2f)" % got["opacity"])
    finally:
        b.quit()
        server.shutdown()


if __name__ == "__main__":
    sys.exit(run(__doc__, globals()))
