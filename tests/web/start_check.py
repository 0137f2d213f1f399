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
        and the tone stays stopped; Stop clicked again plays A2.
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
    ("Right in the note row", "note-0", Keys.RIGHT, {"focus": "note-1"}),
]


# The readout's text as it is seen: what is there for screen readers only, in a box of one
# pixel, left out.
READOUT_SCRIPT = """
const r = document.getElementById('readout');
if (!r) return '';
const parts = [];
const walker = document.createTreeWalker(r, NodeFilter.SHOW_TEXT);
for (let t = walker.nextNode(); t; t = walker.nextNode()) {
  const box = t.parentElement.getBoundingClientRect();
  if (box.width > 1 || box.height > 1) parts.push(t.textContent);
}
return parts.join('');
"""


def readout(d):
    """(note, Hz, A4) as the readout shows them, or its text when it says something else."""
    text = " ".join(d.execute_script(READOUT_SCRIPT).split())
    m = READOUT.match(text)
    return "%s %s %s" % m.groups() if m else text


def case_first_key(args):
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


def case_stopped(args):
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
        d.find_element(By.ID, "stop").click()
        if not browser.wait_for(lambda: browser.page_state(d).get("context") == "running", 3):
            fail("Stop pressed again did not bring the tone back: %r" % browser.page_state(d))
        time.sleep(0.5)
        sc = scenario_or_fail(d) or {"text": ""}
        calls = [c for _, c in setters(sc["text"])[0]]
        print("setter calls: %r" % calls)
        if calls[-4:] != ["amp 0", "note 0", "note 9", "amp 33"]:
            fail("setter calls %r: expected Octave 2 and A chosen while stopped at amp 0, "
                 "then amp 33" % calls)


# --- messages -------------------------------------------------------------------------------

def engine_file(page):
    """The page's engine module, its one .wasm file."""
    found = [n for n in os.listdir(page) if n.endswith(".wasm")]
    return found[0] if len(found) == 1 else "(no one .wasm file in %s)" % page


def spoil(page, how):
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
]


def open_for_message(d, address):
    """Opens the page and waits for its message: opened as a file, a browser may run none of
    its modules, so that window.quellet never comes."""
    d.get(address)
    browser.wait_for(lambda: d.find_element(By.ID, "error").is_displayed(), 10, 0.05)
    time.sleep(0.3)


def case_messages(args):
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
                server, address, _ = served(args, how, how if how != "insecure" else None)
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
                # Opened as a file, Chromium itself refuses the page's modules and manifest.
                if level == "SEVERE" and not (how == "missing" and engine in message) \
                        and not (how == "file" and ("blocked by CORS policy" in message or
                                                    "net::ERR_FAILED" in message)):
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
                if status not in (200, 304) and not (how == "missing" and engine in path):
                    fail("the page asked for %s: answered %s" % (path, status))
            server.shutdown()
        b.quit()


CASES = {"start_first_key": case_first_key, "start_stopped": case_stopped,
         "start_messages": case_messages}


if __name__ == "__main__":
    sys.exit(run(__doc__, CASES, capture_cases=(),
                 chromium_only=()))
