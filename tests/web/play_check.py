#!/usr/bin/python3
"""The play control, and leaving the page while it sounds, in any of the three engines: one
case a run, with page_check.py's arguments; exits 1 when a check fails.

    play_check.py play_control PAGE_DIR --out DIR [--browser chromium|firefox|webkit]
    play_check.py leave PAGE_DIR --rate R --capture FILE --out DIR [--browser ...]

play_control
        each row of PLAY_STEPS in turn on one page: what the play control offers ("Play" or
        "Stop", its text without the sign beside it), whether the tone sounds (the context
        running, the page not stopped), the readout's mark of a sounding tone and the hint.
        The first tap of the session is on the control itself, and it plays; then a click
        stops, Enter on it plays, Space on it stops. The control never carries aria-pressed,
        whose "pressed" would contradict its label.
leave
        the tone playing at 100 %, then the tab sent to another address (a navigation, as a
        link does): the capture must end in a fade to exact zeros, the last samples before
        them well below the tone's peak, with no step larger than the fade allows. Prints
        how long the fade at the sink took, and the last samples.
leave_given_up
        the tone playing at 100 %, then a link whose answer is "no content" (204), as a
        download's is: the browser warns the page that it may go (and the page fades out),
        but the page stays; its tone must come back by itself, at its level.
back
        the tone playing at 100 %, the tab sent to another address, then Back. A page that the
        browser kept for the return (WebKit keeps it; Chromium and Firefox under automation
        load it again, and the case says which it saw) plays again: its control offers Stop,
        and its tone comes back out of exact zeros through a fade-in, at its level, with no
        step larger than the fade allows. A page loaded again is at its start: it offers Play
        and is silent.
"""

import http.server
import os
import sys
import time

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "harness"))
import browser  # noqa: E402
from browser import gesture_key  # noqa: E402
from capture import load, onset  # noqa: E402
from page_case import browser_run, needs_capture, run, wait_started  # noqa: E402
import start_check  # noqa: E402
from verdict import fail  # noqa: E402

from selenium.webdriver.common.by import By  # noqa: E402
from selenium.webdriver.common.keys import Keys  # noqa: E402

SOUNDING_MARK = "\u266a"

# (what the user does: None at load, a click, or a key on the control; what must follow: the
# control's offer, whether the tone sounds, the words the hint must hold or None when hidden)
PLAY_STEPS = [
    ("at load", None, {"offers": "Play", "sounding": False, "hint": ["tap or click"]}),
    ("first tap, on the play control", "click", {"offers": "Stop", "sounding": True,
                                                 "hint": None}),
    ("a click while it plays", "click", {"offers": "Play", "sounding": False,
                                         "hint": ["Stopped", "Play", "Space", "Enter"]}),
    ("Enter on it while stopped", Keys.ENTER, {"offers": "Stop", "sounding": True,
                                               "hint": None}),
    ("Space on it while it plays", Keys.SPACE, {"offers": "Play", "sounding": False,
                                                "hint": ["Stopped"]}),
]


def seen(d):
    state = browser.page_state(d)
    hint = d.find_element(By.ID, "start-hint")
    mark = d.execute_script(
        "const m = document.querySelector('#readout .readout-mark');"
        "return m ? m.textContent.trim() : '';")
    return {"offers": start_check.offered(d),
            "sounding": state.get("context") == "running" and not state.get("stopped"),
            "hint": hint.text if hint.is_displayed() else None,
            "mark": mark,
            "pressed": d.find_element(By.ID, "stop").get_attribute("aria-pressed"),
            "state": state}


def case_play_control(args):
    with browser_run(args) as (_, address, d):
        browser.open_page(d, address)
        control = d.find_element(By.ID, "stop")
        for label, action, want in PLAY_STEPS:
            if action == "click":
                control.click()
            elif action is not None:
                d.execute_script("document.getElementById('stop').focus();")
                gesture_key(d, action)
            if want["sounding"]:
                browser.wait_for(lambda: seen(d)["sounding"], 5)
            else:
                # Stopping suspends the context once the fade is done.
                browser.wait_for(lambda: seen(d)["state"].get("context") != "running", 3)
            time.sleep(0.3)
            got = seen(d)
            print("%s: offers %r, tone %s, readout mark %r, hint %r"
                  % (label, got["offers"], "sounding" if got["sounding"] else "silent",
                     got["mark"], got["hint"]))
            if got["offers"] != want["offers"]:
                fail("%s: the play control offers %r, expected %r"
                     % (label, got["offers"], want["offers"]))
            if got["sounding"] != want["sounding"]:
                fail("%s: the tone %s: %r" % (label, "is silent" if want["sounding"]
                                              else "sounds", got["state"]))
            if got["mark"] != (SOUNDING_MARK if want["sounding"] else ""):
                fail("%s: the readout's mark is %r with the tone %s"
                     % (label, got["mark"], "sounding" if want["sounding"] else "silent"))
            if got["pressed"] is not None:
                fail("%s: the play control carries aria-pressed=%r" % (label, got["pressed"]))
            if want["hint"] is None and got["hint"] is not None:
                fail("%s: the hint %r shows while the tone sounds" % (label, got["hint"]))
            for word in want["hint"] or []:
                if word not in (got["hint"] or ""):
                    fail("%s: the hint says %r, without %r" % (label, got["hint"], word))


# --- leaving the page ------------------------------------------------------------------------

# The fade's last stretch before the zeros stays below this share of the tone's peak, and no
# step between two samples there is larger than the sine's own largest step by more than this
# share of the peak.
TAIL_MS = 1.0
TAIL_SHARE = 0.35
STEP_SHARE = 0.1


def start_at_full(d, address):
    """Opens the page, starts the tone with a click and takes the slider to 100 %, so that a cut
    shows at its largest; False (the failure said) when the tone does not start."""
    browser.open_page(d, address)
    d.find_element(By.ID, "start-hint").click()
    if not wait_started(d):
        fail("the tone did not start within 5 s of a click: %r" % browser.page_state(d))
        return False
    d.execute_script("document.getElementById('amplitude').focus();")
    gesture_key(d, Keys.END)
    time.sleep(1.0)
    return True


@needs_capture
def case_leave(args):
    clock = browser.CaptureClock(args.capture)
    with browser_run(args, clock) as (_, address, d):
        if not start_at_full(d, address):
            return
        t_leave = time.time()
        d.get(address + "?left")
        time.sleep(1.0)
        d.get("about:blank")
        time.sleep(0.5)
    x = load(args.capture)
    rate = args.rate
    c0 = onset(x)
    if c0 is None:
        fail("no sound at the sink")
        return
    leave_at = clock.frame_at(t_leave)
    # The first sound of the page opened again (the second visit starts no tone) must not
    # come; the tone's end is the last sound of the first visit.
    nonzero = np.flatnonzero(x[c0:] != 0) + c0
    end = int(nonzero[-1]) + 1
    peak = int(np.abs(x[max(c0, end - int(0.3 * rate)):end - int(0.05 * rate)]).max())
    sine = x[max(c0, end - int(0.3 * rate)):end - int(0.05 * rate)].astype(np.int64)
    sine_step = int(np.abs(np.diff(sine)).max()) if sine.size > 1 else 0
    tail = x[end - max(1, int(rate * TAIL_MS / 1000)):end].astype(np.int64)
    tail_peak = int(np.abs(tail).max())
    steps = np.abs(np.diff(np.concatenate([x[end - int(0.02 * rate):end].astype(np.int64),
                                           [0]])))
    # Where the level first fell below half its peak: the fade's start at the sink.
    env = np.abs(x[end - int(0.05 * rate):end].astype(np.int64))
    loud = np.flatnonzero(env >= peak * 0.9)
    fade_ms = 1000.0 * (env.size - loud[-1]) / rate if loud.size else float("nan")
    print("leaving: the tone ended at the sink %.3f s after the navigation began; peak %d, "
          "last %.1f ms before the zeros at most %d (%.2f), largest step into and within them "
          "%d against the sine's %d; last 90 %% peak %.1f ms before the zeros; last samples %s"
          % (((end - leave_at) / rate) if leave_at is not None else float("nan"), peak,
             TAIL_MS, tail_peak, tail_peak / max(peak, 1), int(steps.max()), sine_step,
             fade_ms, x[end - 8:end].tolist()))
    if x.size - end < 0.3 * rate:
        fail("the capture has only %.3f s of exact zeros after the tone" % ((x.size - end) / rate))
    if tail_peak > TAIL_SHARE * peak:
        fail("leaving cut the tone: %d in its last %.1f ms against a peak of %d (a click)"
             % (tail_peak, TAIL_MS, peak))
    if steps.max() > sine_step + STEP_SHARE * peak:
        fail("leaving cut the tone: a step of %d at its end against the sine's %d"
             % (int(steps.max()), sine_step))


# --- a leave given up ------------------------------------------------------------------------

class NoContentHandler(browser.QuietHandler):
    """The page's folder, and /nothing answered with 204 No Content (a link that leaves the
    page where it is)."""

    def do_GET(self):
        if self.path == "/nothing":
            self.send_response(http.server.HTTPStatus.NO_CONTENT)
            self.end_headers()
            return
        super().do_GET()

    def log_request(self, code="-", size="-"):
        if self.path != "/nothing":
            super().log_request(code, size)


# After the given-up leave the tone is back within this long, at this share of its level.
BACK_SECONDS = 3.0
BACK_SHARE = 0.9


@needs_capture
def case_leave_given_up(args):
    clock = browser.CaptureClock(args.capture)
    with browser_run(args, clock, handler_class=NoContentHandler) as (_, address, d):
        if not start_at_full(d, address):
            return
        t_link = time.time()
        d.execute_script("location.href = 'nothing';")
        time.sleep(BACK_SECONDS)
        t_end = time.time()
        state = browser.page_state(d)
        time.sleep(0.3)
    x = load(args.capture)
    rate = args.rate
    link_at, end_at = clock.frame_at(t_link), clock.frame_at(t_end)
    if link_at is None or end_at is None:
        fail("the capture clock has no frame for the link or the end")
        return
    before = int(np.abs(x[link_at - int(0.3 * rate):link_at]).max())
    after = int(np.abs(x[end_at - int(0.3 * rate):end_at]).max())
    quiet = x[link_at:end_at] == 0
    longest, run_length = 0, 0
    for q in quiet:
        run_length = run_length + 1 if q else 0
        longest = max(longest, run_length)
    print("a link answered with no content: the page %s, context %s; peak %d before, %d %.1f s "
          "later; the longest silence between %.3f s"
          % ("stayed" if state.get("started") else "was loaded again", state.get("context"),
             before, after, BACK_SECONDS, longest / rate))
    if not state.get("started") or state.get("context") != "running":
        fail("after a link with no content the page does not play: %r" % state)
    if longest < 0.5 * rate:
        fail("the browser's warning that the page may go did not fade the tone out (the "
             "longest silence after the link: %.3f s)" % (longest / rate))
    if after < BACK_SHARE * before:
        fail("the tone did not come back after the page stayed: peak %d, %d before the link"
             % (after, before))


# --- back to a page left while it sounded -----------------------------------------------------

# The engines that keep such a page for a return (the back/forward cache): there it must be
# kept, or the path that brings its tone back goes untested.
KEEPS_THE_PAGE = {"webkit"}
# A kept page's tone, 0.1 to 0.5 s into its return, is at this share of its peak before at
# least (the level at 100 % again).
RETURN_SHARE = 0.9


@needs_capture
def case_back(args):
    clock = browser.CaptureClock(args.capture)
    with browser_run(args, clock) as (_, address, d):
        if not start_at_full(d, address):
            return
        t_leave = time.time()
        d.execute_script("window.firstVisit = true;")
        d.get(address + "?left")
        time.sleep(1.0)
        t_back = time.time()
        d.execute_script("history.back();")
        browser.wait_for(lambda: d.execute_script(
            "return location.search === '' && !!window.quellet;"), 5)
        time.sleep(1.0)
        kept = d.execute_script("return window.firstVisit === true;")
        got = seen(d)
    x = load(args.capture)
    rate = args.rate
    leave_at, back_at = clock.frame_at(t_leave), clock.frame_at(t_back)
    if onset(x) is None or leave_at is None or back_at is None:
        fail("no sound at the sink, or the capture clock has no frame for the leave or the back")
        return
    before = x[leave_at - int(0.3 * rate):leave_at].astype(np.int64)
    peak = int(np.abs(before).max())
    sine_step = int(np.abs(np.diff(before)).max())
    after = np.flatnonzero(x[back_at:] != 0)
    print("back: the page was %s; it offers %r, the tone %s; %s at the sink after Back"
          % ("kept" if kept else "loaded again", got["offers"],
             "sounding" if got["sounding"] else "silent",
             "sound from %.3f s" % (after[0] / rate) if after.size else "no sound"))
    if args.browser in KEEPS_THE_PAGE and not kept:
        fail("%s loaded the page again: its return from the back/forward cache is untested"
             % args.browser)
    want = ("Stop", True) if kept else ("Play", False)
    if (got["offers"], got["sounding"]) != want:
        fail("back on the page %s: it offers %r with the tone %s, expected %r and %s"
             % ("kept" if kept else "loaded again", got["offers"],
                "sounding" if got["sounding"] else "silent", want[0],
                "sounding" if want[1] else "silent"))
    if not kept:
        if after.size:
            fail("the page loaded again sounds at the sink, %.3f s after Back"
                 % (after[0] / rate))
        return
    if not after.size or x[back_at - 1] != 0:
        fail("the kept page's tone %s" % ("does not come back at the sink" if not after.size
                                          else "never went silent before Back"))
        return
    r0 = back_at + int(after[0])
    fade_in = x[r0 - 1:r0 + int(0.06 * rate)].astype(np.int64)
    head = int(np.abs(x[r0:r0 + max(1, int(rate * TAIL_MS / 1000))]).max())
    level = int(np.abs(x[r0 + int(0.1 * rate):r0 + int(0.5 * rate)]).max())
    step = int(np.abs(np.diff(fade_in)).max())
    print("its return: %.1f ms in at most %d (%.2f of the peak %d before), largest step %d "
          "against the sine's %d, then a peak of %d"
          % (TAIL_MS, head, head / max(peak, 1), peak, step, sine_step, level))
    if head > TAIL_SHARE * peak or step > sine_step + STEP_SHARE * peak:
        fail("the kept page's tone came back without its fade-in: %d in its first %.1f ms, a "
             "step of %d, against a peak of %d (a click)" % (head, TAIL_MS, step, peak))
    if level < RETURN_SHARE * peak:
        fail("the kept page's tone came back at %d, against %d before it was left"
             % (level, peak))


if __name__ == "__main__":
    sys.exit(run(__doc__, globals()))
