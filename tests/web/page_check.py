#!/usr/bin/python3
"""The page in headless Chromium, one case a run; prints its findings and exits 1 when a
check fails (2 when the case cannot run at all).

    page_check.py tone PAGE_DIR --rate R --render QUELLET_RENDER --capture FILE --out DIR
    page_check.py tap PAGE_DIR --rate R --render QUELLET_RENDER --capture FILE --out DIR
    page_check.py walk PAGE_DIR --rate R --render QUELLET_RENDER --capture FILE --out DIR
    page_check.py accessibility PAGE_DIR --out DIR
    page_check.py layout PAGE_DIR --out DIR

--browser chromium (the default), firefox or webkit (tests/harness/engines.py) runs tone and walk
in another engine; accessibility and layout read Chromium's own DevTools and run there only.

tone    the page ready, then a while with Esc pressed (which must not start it): the sink
        silent, the context not running; then a WebDriver click on the start hint; from there
        on the capture is quellet-render's rendering of the scenario the page reports, bit for
        bit (dropouts of the audio path below the browser judged by the harness's limits), C5
        at 33 %; the rate the context took is printed beside the sink's.
tap     the same with a phone's viewport and a touch (WebDriver's touch pointer) as the
        gesture.
walk    started by a key; then keys (Tab to a control, Space, Down in the list) and WebDriver
        clicks on octaves, notes, the list and Reset. Each action must reach the engine as its
        setter call and its stretch of tone must have the pitch it chose; the whole capture
        must be the rendering of the page's scenario. Prints each action's delay to the
        changed tone at the sink.
accessibility
        Chromium's accessibility tree: the slider, both radio groups with their radios'
        names and the checked one, the A4 list; after a change the checked ones move.
layout  at 320x568, 390x844, 768x1024 and 1280x800: every control inside the viewport, no
        scrollbars, no text cut off, nothing overlapping, every target at least 24x24 CSS px
        or spaced so that 24 px circles centred on the small ones meet no other target.

In every case each request the page makes must be answered from its folder (200), and its
console must show no error.

The capture (FILE) is being recorded from the sink's monitor by the caller
(tests/harness/rig.sh) for the whole run; this script only reads it.
"""

import math
import os
import sys
import time

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "harness"))
import browser  # noqa: E402
from browser import gesture_key, page_event_time, tap  # noqa: E402
from capture import BLOCK, analyse, last_nonzero, load, onset  # noqa: E402
from page_case import (browser_run, judge_and_time, needs_capture, report_rate,  # noqa: E402
                       run, scenario_or_fail, start_by_key, wait_started)
from page_scenario import setters  # noqa: E402
from verdict import fail  # noqa: E402

from selenium.webdriver.common.by import By  # noqa: E402
from selenium.webdriver.common.keys import Keys  # noqa: E402
from selenium.webdriver.support.ui import Select  # noqa: E402

NOTE_NAMES = ["C", "C sharp", "D", "D sharp", "E", "F", "F sharp", "G", "G sharp", "A",
              "A sharp", "B"]
START_OCTAVE, START_NOTE, START_AMPLITUDE = 3, 0, 33
TONE_TOLERANCE_HZ = 0.1
SIZES = [(320, 568), (390, 844), (768, 1024), (1280, 800)]
TARGET = 24.0


def pitch(note_index, reference):
    return reference * 2.0 ** ((note_index - 33) / 12.0)


# --- the capture --------------------------------------------------------------------------

def analyse_cut(x, rate, cut):
    """analyse() of a stretch of the capture that the browser's cut as it quit ends ("end"),
    or that begins mid-tone ("start"), with what the envelope's ringing there left reported."""
    result, _ = analyse(x, rate, cut=cut)
    for a, b, level in result["cut_slivers"]:
        print("(the envelope's ringing where the tone is cut %s: a sliver of %.1f ms, %.2f dBFS, "
              "is no stretch)" % ("in" if a == result["onset"] else "off",
                                  1000 * (b - a) / rate, level))
    return result


# --- the browser --------------------------------------------------------------------------

def tab_to(driver, element_id, limit=40):
    """Tab (forward) until element_id has the focus; False when it never gets it."""
    for _ in range(limit):
        if driver.execute_script("return document.activeElement && document.activeElement.id")\
                == element_id:
            return True
        gesture_key(driver, Keys.TAB)
    return False


def checked_ids(driver):
    return driver.execute_script(
        "return Array.from(document.querySelectorAll('[role=radio]'))"
        ".filter((e) => e.getAttribute('aria-checked') === 'true').map((e) => e.id);")


# --- tone ---------------------------------------------------------------------------------

@needs_capture
def case_tone(args):
    clock = browser.CaptureClock(args.capture)
    with browser_run(args, clock) as (_, address, d):
        if args.case == "tap":
            d.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
                "width": 390, "height": 844, "deviceScaleFactor": 1, "mobile": True})
            d.execute_cdp_cmd("Emulation.setTouchEmulationEnabled",
                              {"enabled": True, "maxTouchPoints": 5})
        browser.open_page(d, address)
        ready_frames = clock.frames()
        # Esc is the one key that must not start the tone.
        gesture_key(d, Keys.ESCAPE)
        time.sleep(1.5)
        before = browser.page_state(d)
        quiet_frames = clock.frames()
        if before.get("started") or before.get("context") == "running":
            fail("before any gesture (Esc pressed) the page reports %r" % (before,))
        early = onset(load(args.capture)[:quiet_frames])
        if early is not None:
            fail("sound at the sink %.3f s after the page was ready, before any gesture"
                 % ((early - ready_frames) / args.rate))
        hint = d.find_element(By.ID, "start-hint")
        if not hint.is_displayed() or not hint.text.strip():
            fail("no start hint shown before the gesture")
            # The gesture then goes to the page's heading.
            hint = d.find_element(By.CSS_SELECTOR, "h1, main, body")
        browser.watch_input(d)
        t_click = time.time()
        click_frames = clock.frames()
        if args.case == "tap":
            tap(d, hint)
        else:
            hint.click()
        print("the %s took %.1f ms to send" % ("tap" if args.case == "tap" else "click",
                                               1000.0 * (time.time() - t_click)))
        if not wait_started(d):
            fail("the tone did not start within 5 s of a %s: %r"
                 % ("tap" if args.case == "tap" else "click", browser.page_state(d)))
            return
        report_rate(d, args.rate)
        events = browser.input_times(d)
        time.sleep(1.5)
        if d.find_element(By.ID, "start-hint").is_displayed():
            fail("the start hint is still shown with the tone playing")
        sc = scenario_or_fail(d)
        time.sleep(0.5)
    if sc is None:
        return
    x = load(args.capture)
    print("page ready at capture frame %d; %.2f s of capture before the click"
          % (ready_frames, (click_frames - ready_frames) / args.rate))
    if quiet_frames - ready_frames < args.rate:
        fail("only %d frames recorded between the page's ready and the click"
             % (quiet_frames - ready_frames))
    print("the page's scenario:\n  " + sc["text"].strip().replace("\n", "\n  "))
    found, rate = setters(sc["text"])
    if rate != args.rate:
        fail("the scenario runs at %s Hz, the sink at %d Hz" % (rate, args.rate))
    want = ["start", "amp %d" % START_AMPLITUDE]
    if [c for _, c in found] != want:
        fail("setter calls %r, expected %r" % ([c for _, c in found], want))
    judged = judge_and_time(args, clock, x, sc, t_click, "gesture (from sending it)",
                            lambda t_sound: "".join(
                                "; %.1f ms from the page's %s" % (1000.0 * (t_sound - t), kind)
                                for kind, t in events
                                if kind in ("keydown", "pointerdown", "pointerup")))
    if judged is None:
        return
    offset, findings, ref, heard = judged
    result = analyse_cut(heard[:last_nonzero(heard) + 1], args.rate, ("end",))
    for s in result["segments"]:
        print("tone: %.3f s, %s Hz, %.2f dBFS"
              % (s["seconds"], "-" if s["hz"] is None else "%.3f" % s["hz"], s["dbfs"]))
    if len(result["segments"]) != 1 or abs((result["segments"][0]["hz"] or 0)
                                           - pitch(36, 440)) > TONE_TOLERANCE_HZ:
        fail("expected one stretch of C5 (523.251 Hz)")


# --- walk ---------------------------------------------------------------------------------

class Model:
    """What the user chose, and the setter call each choice makes."""

    def __init__(self):
        self.octave, self.note, self.reference = START_OCTAVE, START_NOTE, 440

    def note_index(self):
        return self.octave * 12 + self.note

    def hz(self):
        return pitch(self.note_index(), self.reference)

    def act(self, kind, value):
        if kind == "amp":
            return ["amp %d" % value]
        if kind == "octave":
            self.octave = value
            return ["note %d" % self.note_index()]
        if kind == "note":
            self.note = value
            return ["note %d" % self.note_index()]
        # setReferencePitch sounds the selected note at the new reference: in the scenario's
        # language, whose own selection stays at C5, that is a setNote call after it unless
        # C5 is selected.
        if kind in ("list", "reset"):
            self.reference = 400 + value if kind == "list" else 440
            note = [] if self.note_index() == 36 else ["note %d" % self.note_index()]
            return ["ref %d" % self.reference] + note
        raise ValueError(kind)


# Each action: how it is done (key or click), what it does in the model's terms.
WALK = [
    # Loud first: at 33 % no sample reaches half scale, where a wrong scale of the float
    # samples (/ 32767) would change it.
    ("key", "Tab to the slider, End", ("amplitude", Keys.END), ("amp", 100)),
    ("key", "Tab to Octave 4, Space", ("octave-4", Keys.SPACE), ("octave", 2)),
    ("key", "Tab to A, Space", ("note-9", Keys.SPACE), ("note", 9)),
    ("key", "Tab to the A4 list, Down", ("a4-tuning", Keys.DOWN), ("list", 41)),
    ("key", "Tab to Reset, Space", ("reset", Keys.SPACE), ("reset", 0)),
    ("click", "click Octave 6", "octave-6", ("octave", 4)),
    ("click", "click B", "note-11", ("note", 11)),
    ("click", "click Octave 2", "octave-2", ("octave", 0)),
    ("click", "click C sharp", "note-1", ("note", 1)),
    ("select", "pick 452Hz in the list", 52, ("list", 52)),
    ("click", "click Reset", "reset", ("reset", 0)),
]


@needs_capture
def case_walk(args):
    clock = browser.CaptureClock(args.capture)
    model = Model()
    steps = []
    with browser_run(args, clock) as (_, address, d):
        browser.open_page(d, address)
        browser.watch_input(d)
        time.sleep(0.3)
        t_key = start_by_key(d, args.rate)
        if t_key is None:
            return
        t_start = page_event_time(d, t_key) or t_key
        time.sleep(1.0)
        first = scenario_or_fail(d)
        if first is None:
            return
        seen = len(setters(first["text"])[0])
        for how, label, what, (kind, value) in WALK:
            if how == "key":
                # Timed from the key that acts, not from the Tabs before it.
                if not tab_to(d, what[0]):
                    fail("%s: Tab never reached #%s (focus on %r)" % (
                        label, what[0], d.execute_script("return document.activeElement.id")))
                t = time.time()
                gesture_key(d, what[1])
            elif how == "click":
                t = time.time()
                d.find_element(By.ID, what).click()
            else:
                option = Select(d.find_element(By.ID, "a4-tuning")).options[what]
                t = time.time()
                option.click()
            want = model.act(kind, value)
            time.sleep(0.8)
            sc = scenario_or_fail(d)
            if sc is None:
                return
            found = setters(sc["text"])[0]
            new = found[seen:]
            seen = len(found)
            got = [c for _, c in new]
            if got != want:
                fail("%s: setter calls %r, expected %r" % (label, got, want))
            checked = sorted(checked_ids(d))
            want_checked = sorted(["octave-%d" % (model.octave + 2), "note-%d" % model.note])
            if checked != want_checked:
                fail("%s: checked %r, expected %r" % (label, checked, want_checked))
            # Timed from when the page got the key or the press, where it tells.
            t = page_event_time(d, t) or t
            steps.append((label, t, new[0][0] if new else None,
                          None if kind == "amp" else model.hz()))
        time.sleep(0.3)
        final = scenario_or_fail(d)
        time.sleep(0.5)
    if final is None:
        return
    x = load(args.capture)
    judged = judge_and_time(args, clock, x, final, t_start, "key")
    if judged is None:
        return
    offset, findings, ref, heard = judged
    # The pitch of each stretch at full amplitude: from the block of the slider's End on, which
    # begins mid-tone.
    loud_from = offset + (steps[0][2] or 0) * BLOCK
    result = analyse_cut(heard[loud_from:last_nonzero(heard) + 1], args.rate, ("start", "end"))
    want_hz = [pitch(36, 440)] + [hz for _, _, _, hz in steps if hz is not None]
    got_hz = [s["hz"] for s in result["segments"]]
    labels = [steps[0][0]] + [label for label, _, _, hz in steps if hz is not None]
    for i, s in enumerate(result["segments"]):
        w = want_hz[i] if i < len(want_hz) else None
        print("stretch %d (%s): %.3f s, %s Hz, expected %s, %.2f dBFS"
              % (i, labels[i] if i < len(labels) else "?", s["seconds"],
                 "-" if s["hz"] is None else "%.3f" % s["hz"],
                 "-" if w is None else "%.3f" % w, s["dbfs"]))
    if len(got_hz) != len(want_hz):
        fail("%d stretches of tone at the sink, expected %d" % (len(got_hz), len(want_hz)))
    for i, (g, w) in enumerate(zip(got_hz, want_hz)):
        if g is None or abs(g - w) > TONE_TOLERANCE_HZ:
            fail("stretch %d (%s): %s Hz, expected %.3f" % (i, labels[i], g, w))
    # Each action's delay: from the key or click to the frame where its block reached the
    # recorder.
    shifts = []
    for label, t, block, _ in steps:
        if block is None:
            continue
        frame = offset + block * BLOCK
        # Dropouts before that frame move it on by their silence, less what they skipped.
        for kind, at, detail in findings:
            if kind == "dropout" and at < frame:
                frame += detail[0] - detail[1]
        t_heard = clock.time_of(frame)
        if t_heard is not None:
            shifts.append(1000.0 * (t_heard - t))
            print("%s: changed tone at the sink %.1f ms later (block %d)"
                  % (label, shifts[-1], block))
    if shifts:
        print("action to changed tone: median %.1f ms, max %.1f ms"
              % (float(np.median(shifts)), max(shifts)))


# A phone's tap as the gesture: case_tone looks at args.case.
case_tap = case_tone


# --- accessibility ------------------------------------------------------------------------

def ax_nodes(d):
    tree = d.execute_cdp_cmd("Accessibility.getFullAXTree", {})
    nodes = []
    for n in tree.get("nodes", []):
        if n.get("ignored"):
            continue
        props = {p["name"]: p.get("value", {}).get("value") for p in n.get("properties", [])}
        nodes.append({
            "id": n.get("nodeId"), "parent": n.get("parentId"), "dom": n.get("backendDOMNodeId"),
            "children": n.get("childIds", []),
            "role": (n.get("role") or {}).get("value"),
            "name": (n.get("name") or {}).get("value"),
            "value": (n.get("value") or {}).get("value"),
            "props": props})
    return nodes


def ax_below(nodes, root):
    by_id = {n["id"]: n for n in nodes}
    out, todo = [], list(root["children"])
    while todo:
        n = by_id.get(todo.pop(0))
        if n is None:
            continue
        out.append(n)
        todo[0:0] = n["children"]
    return out


def dom_attribute(d, backend_id, name):
    attrs = d.execute_cdp_cmd("DOM.describeNode", {"backendNodeId": backend_id})["node"]\
        .get("attributes", [])
    return dict(zip(attrs[::2], attrs[1::2])).get(name)


def ax_name(node):
    # A visible label's colon ("A4 tuning:") is part of the name a reader hears; it changes
    # nothing.
    return (node["name"] or "").strip().rstrip(":").strip()


def ax_check(d, nodes, octave, note, reference, when, amplitude=START_AMPLITUDE):
    def one(role, name):
        found = [n for n in nodes if n["role"] == role and ax_name(n) == name]
        if len(found) != 1:
            fail("%s: %d %s nodes named %r" % (when, len(found), role, name))
            return None
        return found[0]

    slider = one("slider", "Amplitude")
    if slider is not None:
        # Chromium's DevTools tree gives the value as "valuetext" whatever aria-valuetext
        # says; what a reader is told is the attribute of the node's element.
        text = slider["props"].get("valuetext")
        want = "%d%%" % amplitude
        if text != want and slider["dom"] is not None:
            text = dom_attribute(d, slider["dom"], "aria-valuetext")
        if text != want or slider["value"] != amplitude:
            fail("%s: the slider's value text is %r (value %r), expected %r"
                 % (when, text, slider["value"], want))
    for group, names, chosen in [("Octave", ["Octave %d" % i for i in range(2, 7)], octave),
                                 ("Note", NOTE_NAMES, note)]:
        g = one("radiogroup", group)
        if g is None:
            continue
        radios = [n for n in ax_below(nodes, g) if n["role"] == "radio"]
        got = [ax_name(n) for n in radios]
        if got != names:
            fail("%s: radios of %r are %r, expected %r" % (when, group, got, names))
        checked = [ax_name(n) for n in radios if n["props"].get("checked") in ("true", True)]
        if checked != [names[chosen]]:
            fail("%s: checked in %r: %r, expected %r" % (when, group, checked, [names[chosen]]))
    lst = one("combobox", "A4 tuning")
    if lst is not None:
        want = "%dHz" % reference
        if lst["value"] != want:
            fail("%s: the A4 list shows %r, expected %r" % (when, lst["value"], want))
    one("button", "Reset")
    print("%s: slider 'Amplitude' at %d%%, groups 'Octave' and 'Note' (checked %r, %r), "
          "list 'A4 tuning' at %dHz checked"
          % (when, amplitude, "Octave %d" % (octave + 2), NOTE_NAMES[note], reference))


def case_accessibility(args):
    with browser_run(args) as (_, address, d):
        browser.open_page(d, address)
        ax_check(d, ax_nodes(d), START_OCTAVE, START_NOTE, 440, "at load")
        d.find_element(By.ID, "octave-5").click()
        d.find_element(By.ID, "note-6").click()
        Select(d.find_element(By.ID, "a4-tuning")).select_by_index(45)
        time.sleep(0.3)
        ax_check(d, ax_nodes(d), 3, 6, 445, "after Octave 5, F sharp and 445Hz")
        d.find_element(By.ID, "octave-2").click()
        d.find_element(By.ID, "note-11").click()
        d.find_element(By.ID, "reset").click()
        d.execute_script("document.getElementById('amplitude').focus();")
        gesture_key(d, Keys.END)
        time.sleep(0.3)
        ax_check(d, ax_nodes(d), 0, 11, 440, "after Octave 2, B, Reset and End on the slider",
                 amplitude=100)


# --- layout -------------------------------------------------------------------------------

LAYOUT_SCRIPT = """
const controls = ['amplitude', 'octave-2', 'octave-3', 'octave-4', 'octave-5', 'octave-6']
  .concat(Array.from({length: 12}, (_, i) => 'note-' + i)).concat(['a4-tuning', 'reset']);
const rect = (r) => ({x: r.left, y: r.top, w: r.width, h: r.height});
const out = {controls: [], texts: [], missing: [], clipped: []};
for (const id of controls) {
  const e = document.getElementById(id);
  if (!e) { out.missing.push(id); continue; }
  out.controls.push(Object.assign({id}, rect(e.getBoundingClientRect())));
  if (e.tagName === 'BUTTON' && (e.scrollWidth > e.clientWidth + 1 ||
                                 e.scrollHeight > e.clientHeight + 1))
    out.clipped.push(id);
}
// Every visible run of text outside the controls (the labels, the hint), by the box its
// glyphs cover: a text box's height is the font's whole ascent and descent, most of it empty.
const ink = document.createElement('canvas').getContext('2d');
const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
for (let t = walker.nextNode(); t; t = walker.nextNode()) {
  if (!t.textContent.trim()) continue;
  const p = t.parentElement;
  if (p.closest('button, select, option, script, style, [hidden]')) continue;
  const st = getComputedStyle(p);
  if (st.visibility === 'hidden' || st.display === 'none') continue;
  // Text for screen readers only, in a box of one pixel.
  const own = p.getBoundingClientRect();
  if (own.width <= 1 && own.height <= 1) continue;
  ink.font = st.font;
  const m = ink.measureText(t.textContent.trim());
  const range = document.createRange();
  range.selectNodeContents(t);
  for (const r of range.getClientRects()) {
    if (!(r.width > 0 && r.height > 0)) continue;
    const box = rect(r);
    const baseline = r.top + m.fontBoundingBoxAscent;
    const top = Math.max(r.top, baseline - m.actualBoundingBoxAscent);
    const bottom = Math.min(r.bottom, baseline + m.actualBoundingBoxDescent);
    if (bottom > top) { box.y = top; box.h = bottom - top; }
    out.texts.push(Object.assign({text: t.textContent.trim().slice(0, 30)}, box));
  }
}
const de = document.documentElement;
out.viewport = {w: de.clientWidth, h: de.clientHeight, iw: innerWidth, ih: innerHeight,
                sw: de.scrollWidth, sh: de.scrollHeight};
return out;
"""


def overlap(a, b):
    return (min(a["x"] + a["w"], b["x"] + b["w"]) - max(a["x"], b["x"]) > 0.5 and
            min(a["y"] + a["h"], b["y"] + b["h"]) - max(a["y"], b["y"]) > 0.5)


def circle_meets_rect(cx, cy, r, b):
    nx = min(max(cx, b["x"]), b["x"] + b["w"])
    ny = min(max(cy, b["y"]), b["y"] + b["h"])
    return (nx - cx) ** 2 + (ny - cy) ** 2 < r * r - 1e-6


def box_name(box):
    return box.get("id") or repr(box.get("text"))


def layout_faults(info, width, height):
    faults = []
    v = info["viewport"]
    if info["missing"]:
        faults.append("no elements %s" % info["missing"])
    if (v["iw"], v["ih"]) != (width, height):
        # A phone's browser zooms out when the page is wider than the screen.
        faults.append("the viewport is %dx%d, not %dx%d: the page is wider than the screen"
                      % (v["iw"], v["ih"], width, height))
    if v["sw"] > width or v["sh"] > height or v["w"] < width or v["h"] < height:
        faults.append("scrollbars: content %dx%d, client area %dx%d in a %dx%d viewport"
                      % (v["sw"], v["sh"], v["w"], v["h"], width, height))
    for c in info["controls"] + info["texts"]:
        name = box_name(c)
        if c["x"] < -0.5 or c["y"] < -0.5 or c["x"] + c["w"] > width + 0.5 or \
                c["y"] + c["h"] > height + 0.5:
            faults.append("%s at (%.0f,%.0f) %.0fx%.0f is not inside the %dx%d viewport"
                          % (name, c["x"], c["y"], c["w"], c["h"], width, height))
    for c in info["clipped"]:
        faults.append("the text of %s is cut off" % c)
    boxes = info["controls"] + info["texts"]
    for i, a in enumerate(boxes):
        for b in boxes[i + 1:]:
            if overlap(a, b):
                faults.append("%s and %s overlap" % (box_name(a), box_name(b)))
    # Targets below 24x24 need a 24 px circle round their centre that meets no other target
    # and no other small target's circle.
    small = [c for c in info["controls"] if c["w"] < TARGET - 0.01 or c["h"] < TARGET - 0.01]
    for a in small:
        ax, ay = a["x"] + a["w"] / 2, a["y"] + a["h"] / 2
        for b in info["controls"]:
            if b is a:
                continue
            if circle_meets_rect(ax, ay, TARGET / 2, b):
                faults.append("%s is %.1fx%.1f and its 24 px circle meets %s"
                              % (a["id"], a["w"], a["h"], b["id"]))
            elif b in small:
                bx, by = b["x"] + b["w"] / 2, b["y"] + b["h"] / 2
                if math.hypot(ax - bx, ay - by) < TARGET - 1e-6 and a["id"] < b["id"]:
                    faults.append("%s and %s are small and their 24 px circles meet"
                                  % (a["id"], b["id"]))
    return faults, small


def case_layout(args):
    with browser_run(args) as (_, address, d):
        browser.open_page(d, address)
        for width, height in SIZES:
            d.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
                "width": width, "height": height, "deviceScaleFactor": 1,
                "mobile": width < 1024})
            browser.open_page(d, address)
            time.sleep(0.2)
            info = d.execute_script(LAYOUT_SCRIPT)
            faults, small = layout_faults(info, width, height)
            d.save_screenshot(os.path.join(args.out, "layout-%dx%d.png" % (width, height)))
            sizes = [(c["w"], c["h"]) for c in info["controls"]]
            print("%dx%d: %d controls, smallest %.1fx%.1f CSS px, %d below 24x24 (spacing "
                  "checked), content %dx%d" % (
                      width, height, len(sizes), min(w for w, _ in sizes),
                      min(h for _, h in sizes), len(small), info["viewport"]["sw"],
                      info["viewport"]["sh"]))
            for f in faults:
                fail("%dx%d: %s" % (width, height, f))


if __name__ == "__main__":
    sys.exit(run(__doc__, globals()))
