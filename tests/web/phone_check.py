#!/usr/bin/python3
"""The page on a phone, in Chromium's phone emulation (touch, device scale 3, the screen's
orientation): one case a run, with page_check.py's arguments; exits 1 when a check fails.

    phone_check.py phone_layout PAGE_DIR --out DIR

phone_layout
        at each phone size of PHONES, portrait and landscape, light and dark: every control
        at least 44 x 44 CSS px, the text of every control and caption at least 16 px,
        nothing outside the screen, nothing overlapping, no scrolling; then the computer's
        window (1280 x 800), whose dialog keeps its proportions. Each is kept as a
        screenshot in DIR (phone-WxH-light.png ...). Then notched phones (NOTCHED): with
        the screen's safe-area insets emulated, every control and text stays inside the
        safe area. Then, the tone started, with the longest of the lists' items chosen and
        the readout at its longest (CENTS_SIZES: Meantone 1/4 comma, C#, Bright, the cents
        beside the pitch) the same checks of the layout. Last, a first tap on a note (A)
        both starts the tone and chooses it.
phone_session
        at 390 x 844, by taps (touch events at the controls' centres): the readout after the
        first tap (C5 523.25 Hz), after Octave 4 (261.63) and after A4 = 442 (262.81, the
        list picked as WebDriver picks it); then Stop: the sink fades to exact silence within
        STOP_SILENT_S of the tap and stays silent, the context suspended and the screen wake
        lock let go; then Play: the tone comes back from silence with a fade-in at the
        chosen pitch and level. From the first sound on, the capture is quellet-render's
        rendering of the page's scenario bit for bit, the stop being one silence (judged as
        lifecycle_check.py judges an interruption).
"""

import base64
import os
import re
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "harness"))
import browser  # noqa: E402
import lifecycle_check  # noqa: E402
import page_check  # noqa: E402
from page_case import (aligned_rendering, browser_run, chromium_only,  # noqa: E402
                       needs_capture, run, scenario_or_fail, wait_started)
import start_check  # noqa: E402
from verdict import fail  # noqa: E402

from capture import BLOCK, analyse, last_nonzero, load, onset  # noqa: E402

from selenium.webdriver.common.by import By  # noqa: E402
from selenium.webdriver.support.ui import Select  # noqa: E402

# Phones as their browsers report them, CSS px: a small Android, a mid-size iPhone, a large
# Android and a large iPhone; each also held sideways.
PHONES = [(360, 740), (390, 844), (412, 915), (430, 932)]
# A notched phone's safe-area insets, CSS px, upright and sideways (an iPhone's notch and
# home indicator).
NOTCHED = [((390, 844), {"top": 47, "bottom": 34}),
           ((844, 390), {"left": 47, "right": 47, "bottom": 21})]
TARGET = 44.0
TEXT = 16.0
DESKTOP = (1280, 800)


def dialog_size():
    """The dialog's width and height in dialog units, from ui/dialog_layout.h."""
    with open(os.path.join(HERE, "..", "..", "ui", "dialog_layout.h")) as f:
        sizes = dict(re.findall(r"#define QUELLET_DIALOG_(WIDTH|HEIGHT) (\d+)", f.read()))
    return int(sizes["WIDTH"]), int(sizes["HEIGHT"])


# The dialog's proportions: its width over its height, with a vertical unit 13/12 of a
# horizontal one.
DIALOG_ASPECT = dialog_size()[0] / (dialog_size()[1] * 13.0 / 12)

# Where the readout with cents and the lists' longest items must still fit (portrait and
# landscape at the smallest size); what is chosen there, by list id and item.
CENTS_SIZES = [(360, 740), (740, 360)]
LONGEST_ITEMS = [("temperament", 2), ("key", 1), ("sound", 3)]
CHOOSE_SCRIPT = """
const list = document.getElementById(arguments[0]);
list.selectedIndex = arguments[1];
list.dispatchEvent(new Event('change', {bubbles: true}));
"""

# Stop fades the tone out over 225 ms as closing does; the sink is silent well before this.
STOP_SILENT_S = 0.6
# The last 10 ms of sound before the stop's silence stay below this share of the tone's peak:
# a fade, never a cut at full level.
STOP_TAIL_MS = 10
STOP_TAIL_SHARE = 0.05

# Screen wake locks the page asks for, kept so that their release can be seen.
WAKE_LOCK_SPY = """
window.wakeLocks = [];
if (navigator.wakeLock) {
  const original = navigator.wakeLock.request.bind(navigator.wakeLock);
  navigator.wakeLock.request = (type) => {
    const p = original(type);
    p.then((lock) => window.wakeLocks.push(lock), () => window.wakeLocks.push(null));
    return p;
  };
}
"""
WAKE_LOCKS = "return window.wakeLocks.map((l) => l === null ? 'refused' : " \
             "(l.released ? 'released' : 'held'));"

SIZES_SCRIPT = """
const out = {controls: [], texts: []};
for (const e of document.querySelectorAll('#controls button, #controls select, #controls input,'
                                          + ' main button')) {
  const r = e.getBoundingClientRect();
  if (out.controls.some((c) => c.id === e.id)) continue;
  out.controls.push({id: e.id, w: r.width, h: r.height,
                     font: parseFloat(getComputedStyle(e).fontSize)});
}
const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
for (let t = walker.nextNode(); t; t = walker.nextNode()) {
  if (!t.textContent.trim()) continue;
  const p = t.parentElement;
  if (p.closest('script, style, [hidden], option')) continue;
  const st = getComputedStyle(p);
  if (st.visibility === 'hidden' || st.display === 'none') continue;
  out.texts.push({text: t.textContent.trim().slice(0, 30), font: parseFloat(st.fontSize)});
}
const c = document.getElementById('controls').getBoundingClientRect();
out.dialog = {w: c.width, h: c.height};
return out;
"""


def orientations(sizes):
    """Each (width, height) of a phone held upright, then sideways."""
    return [(w, h) for w, h in sizes] + [(h, w) for w, h in sizes]


def emulate_phone(d, width, height, dark=False):
    portrait = height >= width
    d.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
        "width": width, "height": height, "deviceScaleFactor": 3, "mobile": True,
        "screenOrientation": {"type": "portraitPrimary" if portrait else "landscapePrimary",
                              "angle": 0 if portrait else 90}})
    d.execute_cdp_cmd("Emulation.setTouchEmulationEnabled", {"enabled": True,
                                                             "maxTouchPoints": 5})
    color_scheme(d, dark)


def emulate_computer(d, width, height, dark=False):
    d.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
        "width": width, "height": height, "deviceScaleFactor": 1, "mobile": False})
    d.execute_cdp_cmd("Emulation.setTouchEmulationEnabled", {"enabled": False})
    color_scheme(d, dark)


def color_scheme(d, dark):
    d.execute_cdp_cmd("Emulation.setEmulatedMedia", {"features": [
        {"name": "prefers-color-scheme", "value": "dark" if dark else "light"}]})


def screenshot(d, path, width, height):
    """The screen as a PNG of its CSS pixels (not the device's three per CSS px)."""
    shot = d.execute_cdp_cmd("Page.captureScreenshot", {
        "format": "png", "clip": {"x": 0, "y": 0, "width": width, "height": height,
                                  "scale": 1.0 / 3 if (width, height) != DESKTOP else 1}})
    with open(path, "wb") as f:
        f.write(base64.b64decode(shot["data"]))


def size_faults(info):
    """The targets under 44 x 44 and the text under 16 px: [fault]."""
    faults = []
    for c in info["controls"]:
        if c["w"] < TARGET - 0.01 or c["h"] < TARGET - 0.01:
            faults.append("%s is %.1f x %.1f CSS px, under %d x %d"
                          % (c["id"], c["w"], c["h"], TARGET, TARGET))
        if c["font"] < TEXT - 0.01:
            faults.append("%s has text of %.1f px" % (c["id"], c["font"]))
    for t in info["texts"]:
        if t["font"] < TEXT - 0.01:
            faults.append("%r is in %.1f px text" % (t["text"], t["font"]))
    return faults


@chromium_only
def case_phone_layout(args):
    with browser_run(args) as (_, address, d):
        browser.open_page(d, address)
        for width, height in orientations(PHONES):
            for dark in (False, True):
                emulate_phone(d, width, height, dark)
                browser.open_page(d, address)
                time.sleep(0.2)
                scheme = "dark" if dark else "light"
                screenshot(d, os.path.join(args.out, "phone-%dx%d-%s.png"
                                           % (width, height, scheme)), width, height)
                info = d.execute_script(page_check.LAYOUT_SCRIPT)
                sizes = d.execute_script(SIZES_SCRIPT)
                faults, _ = page_check.layout_faults(info, width, height)
                faults += size_faults(sizes)
                if not dark:
                    by_id = {c["id"]: c for c in sizes["controls"]}
                    smallest = min(sizes["controls"], key=lambda c: min(c["w"], c["h"]))
                    print("%dx%d: %d controls, smallest %s %.1f x %.1f CSS px (%s), text "
                          "from %.1f px, content %dx%d" % (
                              width, height, len(sizes["controls"]), smallest["id"],
                              smallest["w"], smallest["h"], ", ".join(
                                  "%s %.1f x %.1f" % (n, by_id[i]["w"], by_id[i]["h"])
                                  for n, i in [("notes", "note-0"), ("octaves", "octave-2"),
                                               ("list", "a4-tuning"), ("Stop", "stop")]
                                  if i in by_id),
                              min(t["font"] for t in sizes["controls"] + sizes["texts"]),
                              info["viewport"]["sw"], info["viewport"]["sh"]))
                for f in faults:
                    fail("%dx%d %s: %s" % (width, height, scheme, f))
        for (width, height), insets in NOTCHED:
            emulate_phone(d, width, height)
            d.execute_cdp_cmd("Emulation.setSafeAreaInsetsOverride", {"insets": insets})
            browser.open_page(d, address)
            time.sleep(0.2)
            info = d.execute_script(page_check.LAYOUT_SCRIPT)
            left, top = insets.get("left", 0), insets.get("top", 0)
            right, bottom = width - insets.get("right", 0), height - insets.get("bottom", 0)
            outside = [page_check.box_name(c) for c in info["controls"] + info["texts"]
                       if c["x"] < left - 0.5 or c["y"] < top - 0.5 or
                       c["x"] + c["w"] > right + 0.5 or c["y"] + c["h"] > bottom + 0.5]
            print("%dx%d with safe-area insets %r: %s" % (
                width, height, insets, "all inside" if not outside else
                "outside: %s" % ", ".join(outside)))
            if outside:
                fail("%dx%d: %s outside the safe area %r"
                     % (width, height, ", ".join(outside), insets))
            d.execute_cdp_cmd("Emulation.setSafeAreaInsetsOverride", {"insets": {}})
        for width, height in CENTS_SIZES:
            emulate_phone(d, width, height)
            browser.open_page(d, address)
            tap(d, "start-hint")
            if not wait_started(d):
                fail("%dx%d: the tone did not start within 5 s of a tap" % (width, height))
                continue
            for list_id, item in LONGEST_ITEMS:
                d.execute_script(CHOOSE_SCRIPT, list_id, item)
            browser.wait_for(lambda: "cents" in start_check.readout(d), 3)
            time.sleep(0.2)
            screenshot(d, os.path.join(args.out, "phone-%dx%d-cents.png" % (width, height)),
                       width, height)
            info = d.execute_script(page_check.LAYOUT_SCRIPT)
            sizes = d.execute_script(SIZES_SCRIPT)
            faults, _ = page_check.layout_faults(info, width, height)
            faults += size_faults(sizes)
            print("%dx%d with the readout %r: content %dx%d"
                  % (width, height, start_check.readout(d), info["viewport"]["sw"],
                     info["viewport"]["sh"]))
            if "cents" not in start_check.readout(d):
                faults.append("the readout shows no cents: %r" % start_check.readout(d))
            for f in faults:
                fail("%dx%d with the lists' longest items: %s" % (width, height, f))
        for dark in (False, True):
            emulate_computer(d, *DESKTOP, dark)
            browser.open_page(d, address)
            time.sleep(0.2)
            scheme = "dark" if dark else "light"
            screenshot(d, os.path.join(args.out, "computer-%dx%d-%s.png"
                                       % (DESKTOP + (scheme,))), *DESKTOP)
            info = d.execute_script(page_check.LAYOUT_SCRIPT)
            sizes = d.execute_script(SIZES_SCRIPT)
            faults, _ = page_check.layout_faults(info, *DESKTOP)
            aspect = sizes["dialog"]["w"] / sizes["dialog"]["h"]
            if not dark:
                print("%dx%d: the dialog %.0f x %.0f CSS px, %.3f wide per high (the "
                      "dialog's own %.3f)" % (DESKTOP + (sizes["dialog"]["w"],
                                                         sizes["dialog"]["h"], aspect,
                                                         DIALOG_ASPECT)))
            if abs(aspect / DIALOG_ASPECT - 1) > 0.01:
                faults.append("the dialog is %.3f wide per high, not the dialog's %.3f"
                              % (aspect, DIALOG_ASPECT))
            for f in faults:
                fail("%dx%d %s: %s" % (DESKTOP + (scheme, f)))
        emulate_phone(d, 390, 844)
        browser.open_page(d, address)
        tap(d, "note-9")
        started = wait_started(d)
        browser.wait_for(lambda: start_check.readout(d) == "A5 880.00 440", 2)
        print("a first tap on A: tone %s, readout %r, checked %r"
              % ("started" if started else "NOT started", start_check.readout(d),
                 sorted(page_check.checked_ids(d))))
        if not started or start_check.readout(d) != "A5 880.00 440" or \
                sorted(page_check.checked_ids(d)) != ["note-9", "octave-5"]:
            fail("a first tap on A did not both start the tone and choose A5")


def tap(d, element_id):
    """A finger's touch at the centre of the element, as the phone's screen reports it."""
    x, y = d.execute_script(
        "const r = document.getElementById(arguments[0]).getBoundingClientRect();"
        "return [r.left + r.width / 2, r.top + r.height / 2];", element_id)
    d.execute_cdp_cmd("Input.dispatchTouchEvent", {"type": "touchStart",
                                                   "touchPoints": [{"x": x, "y": y}]})
    time.sleep(0.05)
    d.execute_cdp_cmd("Input.dispatchTouchEvent", {"type": "touchEnd", "touchPoints": []})


def pitch(note_index, reference):
    return reference * 2.0 ** ((note_index - 33) / 12.0)


# (what is tapped or picked, the readout after it: note, Hz, A4)
SESSION = [
    ("first tap, on the start hint", ("tap", "start-hint"), "C5 523.25 440"),
    ("Octave 4", ("tap", "octave-4"), "C4 261.63 440"),
    ("A4 = 442", ("pick", 42), "C4 262.81 442"),
]


@needs_capture
@chromium_only
def case_phone_session(args):
    clock = browser.CaptureClock(args.capture)
    with browser_run(args, clock) as (_, address, d):
        emulate_phone(d, 390, 844)
        browser.open_page(d, address)
        d.execute_script(WAKE_LOCK_SPY)
        print("readout at load: %r" % start_check.readout(d))
        for label, (how, what), want in SESSION:
            if how == "tap":
                tap(d, what)
            else:
                Select(d.find_element(By.ID, "a4-tuning")).select_by_index(what)
            if label.startswith("first") and not wait_started(d):
                fail("the tone did not start within 5 s of the first tap: %r"
                     % browser.page_state(d))
                return
            browser.wait_for(lambda: start_check.readout(d) == want, 2)
            shown = start_check.readout(d)
            print("%s: readout %r" % (label, shown))
            if shown != want:
                fail("%s: the readout says %r, expected %r" % (label, shown, want))
            time.sleep(0.6)
        time.sleep(0.6)
        t_stop = time.time()
        tap(d, "stop")
        time.sleep(1.5)
        stopped = browser.page_state(d)
        offers = start_check.offered(d)
        locks = d.execute_script(WAKE_LOCKS)
        print("stopped: the play control offers %r, context %s, wake locks %r"
              % (offers, stopped.get("context"), locks))
        if offers != "Play" or stopped.get("context") != "suspended":
            fail("after Stop: the play control offers %r, context %r, expected Play and "
                 "suspended" % (offers, stopped.get("context")))
        if "held" in locks:
            fail("after Stop the page still holds the screen wake lock: %r" % locks)
        t_start = time.time()
        tap(d, "stop")
        if not lifecycle_check.wait_context(d, ["running"]):
            fail("a second tap on Stop did not bring the tone back: %r" % browser.page_state(d))
            return
        time.sleep(1.5)
        offers = start_check.offered(d)
        if offers != "Stop":
            fail("playing again, the play control offers %r" % offers)
        if start_check.readout(d) != SESSION[-1][2]:
            fail("playing again, the readout says %r" % start_check.readout(d))
        sc = scenario_or_fail(d)
        time.sleep(0.5)
    if sc is not None:
        judge_stop(args, clock, sc, t_stop, t_start)


def judge_stop(args, clock, sc, t_stop, t_start):
    x = load(args.capture)
    rate = args.rate
    stop_frame, start_frame = clock.frame_at(t_stop), clock.frame_at(t_start)
    print("the page's scenario:\n  " + sc["text"].strip().replace("\n", "\n  "))
    quiet = x[stop_frame:start_frame]
    last = last_nonzero(quiet)
    if last is None or stop_frame == 0:
        fail("no tone at the sink when Stop was tapped")
        return
    before = x[max(stop_frame - int(0.3 * rate), 0):stop_frame]
    peak = int(abs(before).max()) if before.size else 0
    tail = quiet[max(last - int(STOP_TAIL_MS * rate / 1000), 0):last + 1]
    tail_peak = int(abs(tail).max())
    silent_after = (last + 1) / rate
    print("Stop: exact silence at the sink %.3f s after the tap, the last %d ms of sound "
          "peak at %d against %d before (%.3f); silent for %.3f s until the next tap"
          % (silent_after, STOP_TAIL_MS, tail_peak, peak, tail_peak / max(peak, 1),
             (quiet.size - last - 1) / rate))
    if silent_after > STOP_SILENT_S:
        fail("the sink was silent only %.3f s after Stop, later than %.1f s"
             % (silent_after, STOP_SILENT_S))
    if tail_peak > STOP_TAIL_SHARE * peak:
        fail("Stop cut the tone: %d in its last %d ms against %d before, no fade"
             % (tail_peak, STOP_TAIL_MS, peak))
    if quiet.size - last - 1 < int(0.8 * rate):
        fail("the sink stayed silent for only %.3f s after Stop" % ((quiet.size - last) / rate))
    # Exactness and the return, as after an interruption.
    blocks, returns = 0, []
    for line in sc["text"].splitlines():
        w = line.split()
        if w and w[0] == "render":
            blocks += int(w[1])
        elif w and w[0] == "silence":
            returns.append(blocks)
    if not returns:
        fail("the scenario has no return from silence after Stop")
        return
    aligned = aligned_rendering(args, x, sc["text"])
    if aligned is None:
        return
    _, ref, offset, _ = aligned
    need = offset + (sc["blocks"] - 1) * BLOCK
    start = lifecycle_check.judge_return(x, rate, ref, offset, returns, stop_frame,
                                         start_frame, need,
                                         lifecycle_check.QUEUE_SECONDS[args.browser])
    if start is None:
        return
    result, _ = analyse(x[start:start + int(0.8 * rate)], rate, cut=("end",))
    level, _ = analyse(x[max(stop_frame - int(1.0 * rate), onset(x)):stop_frame], rate,
                       cut=("start", "end"))
    want = pitch(24, 442)
    segs = result["segments"]
    for s in segs:
        print("after Stop again: %.3f s, %s Hz (expected %.3f), %.2f dBFS" % (
            s["seconds"], "-" if s["hz"] is None else "%.3f" % s["hz"], want, s["dbfs"]))
    if not segs or segs[0]["hz"] is None or abs(segs[0]["hz"] - want) > 0.1:
        fail("the tone did not come back at %.3f Hz: %r" % (want, segs))
    was = level["segments"][-1]["dbfs"] if level["segments"] else None
    if segs and was is not None and abs(segs[0]["dbfs"] - was) > 0.1:
        fail("the tone came back at %.2f dBFS, %.2f before Stop" % (segs[0]["dbfs"], was))


if __name__ == "__main__":
    sys.exit(run(__doc__, globals()))
