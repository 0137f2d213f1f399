"""What the page's case programs (page_check.py, lifecycle_check.py) share: one case's web
server and browser with the checks at its end, the page's state and scenario read with their
faults noted, the capture judged against the rendering of the scenario, and the command line
with its dispatch to the cases. Failures go to the harness's verdict (verdict.py); the program
puts tests/harness on its path before importing this.

    run(doc, namespace)
        main(): parses `CASE PAGE_DIR --rate R --render QUELLET_RENDER --capture FILE --out DIR
        --browser ENGINE`, runs the program's function case_CASE (a '-' in CASE read as '_')
        and returns the exit status (1 when a check failed, 2 when the case cannot run at all)
    needs_capture, chromium_only
        decorators of a case function: it needs --render and --capture; it runs in Chromium
        only
    browser_run(args, clock=None)
        a context: (server, address, driver) of a fresh web server and browser
    wait_started(driver), start_by_key(driver, rate), report_rate(driver, rate),
    scenario_or_fail(driver)
    aligned_rendering(args, x, scenario), judge_capture(args, x, scenario, rendered_blocks)
    judge_and_time(args, clock, x, scenario, since, what, more=None)
"""

import argparse
import contextlib
import os
import signal
import sys
import time

import numpy as np
from selenium.common.exceptions import WebDriverException

import browser
import engines
from capture import BLOCK, first_fault, follow, judge_dropouts, mend, onset
from page_scenario import align, render
import verdict
from verdict import fail


# --- the browser --------------------------------------------------------------------------

def start_browser(args, handler_class=browser.QuietHandler):
    server, address = browser.serve(args.page, handler_class=handler_class)
    try:
        b = engines.open_browser(args.browser, args.out)
    except Exception as e:  # noqa: BLE001 - any start failure is reported the same way
        server.shutdown()
        print("FAIL: %s did not start: %s" % (args.browser, e))
        sys.exit(2)
    return server, address, b


def finish_browser(server, b):
    """Every request the page made answered from its folder, nothing on its console at the
    level of an error; then the browser and the server end."""
    try:
        for level, message in b.console():
            if level == "SEVERE":
                fail("the page's console: %s" % message)
        for path, status in server.requests:
            if status not in (200, 304):
                fail("the page asked for %s: answered %s" % (path, status))
    finally:
        b.quit()
        server.shutdown()


@contextlib.contextmanager
def browser_run(args, clock=None, handler_class=browser.QuietHandler):
    """One case's web server (answering with `handler_class`) and browser, yielded as (server,
    address, driver): at the end, finish_browser's checks and the end of both; then the capture
    clock given, if any, stops."""
    server, address, b = start_browser(args, handler_class)
    try:
        yield server, address, b.driver
    finally:
        finish_browser(server, b)
        if clock is not None:
            clock.stop()


def wait_started(driver, seconds=5):
    return browser.wait_for(lambda: browser.page_state(driver).get("started"), seconds)


def start_by_key(driver, rate):
    """A user's first key (S) on the page: the wall-clock time it was sent, once the tone has
    started and its rate is reported; None (the failure said) when it did not start in 5 s."""
    t_key = time.time()
    browser.gesture_key(driver, "s")
    if not wait_started(driver):
        fail("the tone did not start within 5 s of a key: %r" % browser.page_state(driver))
        return None
    report_rate(driver, rate)
    return t_key


def report_rate(driver, rate):
    s = browser.page_state(driver)
    same = "the sink's rate" if s.get("sampleRate") == rate else "NOT the sink's %d Hz" % rate
    print("context took %s Hz (%s); engine runs at %s Hz; context %s"
          % (s.get("sampleRate"), same, s.get("engineRate"), s.get("context")))
    if s.get("engineRate") != s.get("sampleRate"):
        fail("the engine runs at %s Hz, the context at %s Hz"
             % (s.get("engineRate"), s.get("sampleRate")))
    return s


def scenario_or_fail(driver):
    s = browser.page_scenario(driver)
    if not isinstance(s, dict) or "text" not in s:
        fail("window.quellet.scenario() gave %r" % (s,))
        return None
    return s


# --- the capture against the rendering -----------------------------------------------------

def webkit_first_block(x, c0, ref):
    """WebKitGTK's audio pipeline spoils its own first milliseconds in most runs (3-6 ms lost,
    or a short gap, whatever the page plays), so there exactness is judged from the first
    whole block on: the capture is aligned on frames well inside the first block, what
    differs before the second block is reported, and (offset, rendering onset, capture frame
    of the second block) returned; (None, None, c0) when nothing aligns."""
    r0 = onset(ref)
    for skip in (1024, 2048, 3072):
        offset, k = align(x, c0 + skip, ref)
        if offset is None or k < r0:
            continue
        lo, hi = max(offset + r0, 0), offset + (r0 // BLOCK + 1) * BLOCK
        differ = np.flatnonzero(x[lo:hi] != ref[lo - offset:hi - offset])
        print("WebKitGTK: exactness judged from the tone's first whole block (capture frame "
              "%d); in the first block %d of %d frames differ from the rendering%s"
              % (hi, differ.size, hi - lo, "" if differ.size == 0 else
                 " (frames %d..%d of the block: the start of its audio pipeline)"
                 % (differ[0] + lo - offset, differ[-1] + lo - offset)))
        return offset, r0, hi
    return None, None, c0


def aligned_rendering(args, x, scenario):
    """The scenario (kept in scenario.txt of args.out) rendered by args.render, and the
    capture aligned on it from its first sound: (c0, rendering, offset, k) with c0 the capture
    frame exactness is judged from (WebKitGTK's: its second block) and align()'s offset and k;
    None, the fault noted, when there is no sound or it is not the rendering."""
    with open(os.path.join(args.out, "scenario.txt"), "w") as f:
        f.write(scenario)
    c0 = onset(x)
    if c0 is None:
        fail("no sound at the sink")
        return None
    try:
        ref = render(args.render, scenario, 64)
    except RuntimeError as e:
        fail(str(e))
        return None
    offset, k = align(x, c0, ref)
    if args.browser == "webkit":
        offset, k, c0 = webkit_first_block(x, c0, ref)
    if offset is None:
        fail("the first sound at the sink (frame %d) is not the rendering of the scenario: "
             "%s, rendered %s" % (c0, x[c0:c0 + 6].tolist(),
                                  ref[onset(ref):onset(ref) + 6].tolist()))
        return None
    return c0, ref, offset, k


def judge_capture(args, x, scenario, rendered_blocks):
    """The capture from its first sound on against the rendering of the scenario: prints and
    records what differs. Returns (offset, findings, rendering, mended capture), or None."""
    aligned = aligned_rendering(args, x, scenario)
    if aligned is None:
        return None
    rate = args.rate
    c0, ref, offset, k = aligned
    r0 = onset(ref)
    if k != r0:
        fail("the tone's first %d frames never reached the sink" % (k - r0))
    findings, shift = follow(x, ref, offset, c0, x.size)
    upto = first_fault(findings, x.size)
    # What the worklet had rendered when asked, but its last block (still playing then), must
    # have reached the sink whole.
    need = offset + (rendered_blocks - 1) * BLOCK
    fault = next((f for f in findings if f[0] != "dropout"), None)
    if fault is not None and fault[1] < need:
        fail("capture differs from the rendering at frame %d (%.3f s after the first sound): "
             "%s %s" % (fault[1], (fault[1] - c0) / rate, fault[0], fault[2]))
    exact_to = min(upto, x.size)
    print("bit-exact against the rendering of the page's scenario from the first sound for "
          "%d frames (%.3f s), %d blocks rendered by the page%s"
          % (exact_to - c0, (exact_to - c0) / rate, rendered_blocks,
             " (dropouts aside)" if any(f[0] == "dropout" for f in findings) else ""))
    lines, dropout_failures = judge_dropouts(findings, rate, need - c0)
    for line in lines:
        print(line)
    for f in dropout_failures:
        fail(f)
    return offset, findings, ref, mend(x, ref, findings)


def judge_and_time(args, clock, x, scenario, since, what, more=None):
    """judge_capture of the capture against the page's scenario ({text, blocks}), then the
    time from `since` (time.time()) to the first sound at the sink, printed as "WHAT to first
    sound at the sink: N ms" and what more(t_sound) adds. Returns judge_capture's result."""
    judged = judge_capture(args, x, scenario["text"], scenario["blocks"])
    if judged is None:
        return None
    t_sound = clock.time_of(onset(x))
    if t_sound is not None:
        print("%s to first sound at the sink: %.1f ms%s"
              % (what, 1000.0 * (t_sound - since), more(t_sound) if more else ""))
    return judged


# --- the command line ----------------------------------------------------------------------

def needs_capture(case):
    case.needs_capture = True
    return case


def chromium_only(case):
    case.chromium_only = True
    return case


# What WebKitWebDriver answers when its browser dropped the page under it: a web process that
# ended or stopped answering, seen once in a full run on a busy machine in a case that passes
# every time here.
LOST_PAGE = ("Could not parse script result", "session deleted because of page crash or hang")


def lost_page(args, error):
    """Whether `error` is WebKit losing the page with every check so far passed: the one
    failure that a case gets another try at. A page of ours that hangs or crashes WebKit loses
    the second try too."""
    return (args.browser == "webkit" and not verdict.failures()
            and any(s in str(error) for s in LOST_PAGE))


def forget_capture(path, rate):
    """The capture so far reads as silence from now on, so that a case run again is judged
    alone: once the recorder has written a second more (what it still held of the run before),
    the file is cut to nothing, and the recorder writes on at its place."""
    if not path or not os.path.exists(path):
        return
    size = os.path.getsize(path)
    deadline = time.monotonic() + 5
    while os.path.getsize(path) < size + 2 * rate and time.monotonic() < deadline:
        time.sleep(0.05)
    os.truncate(path, 0)


def run(doc, namespace):
    """The program's main(): its exit status. `namespace` is the program's globals(), whose
    case_* functions are its cases."""
    cases = sorted(name[len("case_"):] for name, f in namespace.items()
                   if name.startswith("case_") and callable(f))
    # The time limit's TERM ends the browser too (the finally clauses run).
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    p = argparse.ArgumentParser(description=doc.split("\n\n")[0])
    p.add_argument("case", help="one of %s ('-' for '_' too)" % ", ".join(cases))
    p.add_argument("page")
    p.add_argument("--rate", type=int, default=48000)
    p.add_argument("--render")
    p.add_argument("--capture")
    p.add_argument("--out", required=True)
    p.add_argument("--browser", choices=engines.ENGINES, default="chromium")
    a = p.parse_args()
    if not os.path.isfile(os.path.join(a.page, "index.html")):
        print("FAIL: no page at %s (build build/web first)" % a.page)
        return 2
    case = namespace.get("case_" + a.case.replace("-", "_"))
    if not callable(case):
        p.error("no case %r here (one of %s)" % (a.case, ", ".join(cases)))
    if getattr(case, "needs_capture", False) and not (a.render and a.capture):
        p.error("%s needs --render and --capture" % a.case)
    if getattr(case, "chromium_only", False) and a.browser != "chromium":
        p.error("%s runs in Chromium only" % a.case)
    try:
        case(a)
    except WebDriverException as e:
        if not lost_page(a, e):
            raise
        # Its driver's log of the lost page stays beside the new one.
        log = os.path.join(a.out, "webkitwebdriver.log")
        if os.path.exists(log):
            os.replace(log, os.path.join(a.out, "webkitwebdriver-lost-page.log"))
        forget_capture(a.capture, a.rate)
        print("WebKit lost the page (%s): the case runs again, once, in a new browser"
              % str(e).strip().splitlines()[0])
        case(a)
    return verdict.finish()
