#!/usr/bin/python3
"""The Temperament, Key and Sound lists on the page, in a browser with the sink recorded; one
case a run, with page_check.py's arguments; exits 1 when a check fails.

    lists_check.py lists_walk PAGE_DIR --rate R --render QUELLET_RENDER --capture FILE --out DIR
    lists_check.py lists_taps PAGE_DIR --rate R --render QUELLET_RENDER --capture FILE --out DIR

lists_walk
        started by a key at C5; Tab to the Temperament list and Down three times (Pythagorean,
        Meantone 1/4 comma, Werckmeister III), Tab to the Key list and G typed, clicks on
        Octave 4 and E, then Reed picked in the Sound list as WebDriver picks it (a tap's
        click). After each: the setter calls the engine got, the readout's text ("E4 328.88 Hz
        -3.9 cents A4 440Hz", a real minus) and what the polite status says (the frequency and
        its cents where they changed, nothing for the voice, whose list says its own value).
        At the sink: each stretch at the pitch of the published temperament (not the
        engine's own table), each temperament's change through exact silence, Reed's odd
        harmonics in the last stretch and no even ones; and the whole capture is
        quellet-render's rendering of the page's recorded scenario, bit for bit.
lists_taps
        the same with Werckmeister III and G picked in their lists as WebDriver picks an
        item (a tap's click on it), without the two temperaments on the way.
"""

import math
import os
import sys
import time

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "harness"))
import browser  # noqa: E402
from browser import gesture_key  # noqa: E402
from capture import BLOCK, load, ramp_length  # noqa: E402
from page_case import (browser_run, judge_and_time, needs_capture, run,  # noqa: E402
                       scenario_or_fail, start_by_key)
import page_check  # noqa: E402
from page_scenario import setters  # noqa: E402
import start_check  # noqa: E402
from verdict import fail  # noqa: E402

from selenium.webdriver.common.by import By  # noqa: E402
from selenium.webdriver.common.keys import Keys  # noqa: E402
from selenium.webdriver.support.ui import Select  # noqa: E402

# Published deviations from equal temperament in cents, C-based (note 0 the key), as tuners'
# tables give them.
PUBLISHED = {
    0: [0.0] * 12,  # Equal
    1: [0.0, 13.685, 3.910, -5.865, 7.820, -1.955, 11.730, 1.955, 15.640, 5.865, -3.910,
        9.775],  # Pythagorean
    2: [0.0, -24.0, -6.843, 10.265, -13.686, 3.422, -20.529, -3.422, -27.372, -10.265, 6.843,
        -17.108],  # Meantone 1/4 comma
    3: [0.0, -9.775, -7.820, -5.865, -9.775, -1.955, -11.730, -3.910, -7.820, -11.730, -3.910,
        -7.820],  # Werckmeister III
}
REED = 2
NOTE_TEXT = ["C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"]
TONE_TOLERANCE_HZ = 0.1


def cents(temperament, key, index):
    d = PUBLISHED[temperament]
    return d[(index - key) % 12] - d[(9 - key) % 12]


def hz(temperament, key, index, reference=440):
    return reference * 2.0 ** ((index - 33) / 12.0 + cents(temperament, key, index) / 1200.0)


def readout_text(temperament, key, index):
    """What the readout shows, from the published tables: the desktop's format."""
    c = cents(temperament, key, index)
    tenths = int(math.copysign(math.floor(abs(c) * 10 + 0.5), c))
    deviation = "" if tenths == 0 else " %s%.1f cents" % ("\u2212" if tenths < 0 else "+",
                                                          abs(tenths) / 10)
    return "%s%d %.2f Hz%s A4 440Hz" % (NOTE_TEXT[index % 12], index // 12 + 2,
                                        hz(temperament, key, index), deviation)


def said_text(temperament, key, index):
    """What the status says after a list or a button changed the pitch: the frequency and its
    cents (the control says the rest)."""
    c = cents(temperament, key, index)
    tenths = int(math.copysign(math.floor(abs(c) * 10 + 0.5), c))
    text = "%.2f Hz" % hz(temperament, key, index)
    if tenths:
        text += ", %s %.1f cents" % ("minus" if tenths < 0 else "plus", abs(tenths) / 10)
    return text


def visible_readout(d):
    return " ".join(d.execute_script(start_check.READOUT_SCRIPT).split())


# Counts the status' changes: a screen reader hears each one.
WATCH_SAID = """
const s = document.getElementById('pitch-said');
window.__saidChanges = 0;
new MutationObserver(() => { window.__saidChanges++; })
    .observe(s, {childList: true, characterData: true, subtree: true});
"""


def said(d):
    return d.execute_script("return [document.getElementById('pitch-said').textContent,"
                            " window.__saidChanges];")


# Each action: how (keys after a Tab to a control, a click, a pick in a list), what it chooses
# in (temperament, key, octave, note, voice), the setter calls it must make.
WALK = [
    ("Down in the Temperament list", ("keys", "temperament", [Keys.DOWN]),
     {"temperament": 1}, ["temperament 1", "note 36"]),
    ("Down again", ("keys", "temperament", [Keys.DOWN]),
     {"temperament": 2}, ["temperament 2", "note 36"]),
    ("Down to Werckmeister III", ("keys", "temperament", [Keys.DOWN]),
     {"temperament": 3}, ["temperament 3", "note 36"]),
    ("G typed in the Key list", ("keys", "key", ["g"]),
     {"key": 7}, ["key 7", "note 36"]),
    ("click Octave 4", ("click", "octave-4"), {"octave": 2}, ["note 24"]),
    ("click E", ("click", "note-4"), {"note": 4}, ["note 28"]),
    ("pick Reed in the Sound list", ("pick", "sound", REED), {"voice": REED}, ["voice 2"]),
]


TAPS = [
    ("pick Werckmeister III", ("pick", "temperament", 3), {"temperament": 3},
     ["temperament 3", "note 36"]),
    ("pick G in the Key list", ("pick", "key", 7), {"key": 7}, ["key 7", "note 36"]),
] + WALK[4:]


def scenario_setters(text):
    """setters() with the lists' words too."""
    found, blocks = [], 0
    for line in text.splitlines():
        words = line.split()
        if not words or words[0].startswith("#"):
            continue
        if words[0] == "render":
            blocks += int(words[1])
        elif words[0] in ("start", "amp", "note", "ref", "temperament", "key", "voice"):
            found.append((blocks, line.strip()))
    return found


def act(d, how):
    if how[0] == "keys":
        if not page_check.tab_to(d, how[1]):
            fail("Tab never reached #%s (focus on %r)"
                 % (how[1], d.execute_script("return document.activeElement.id")))
        for key in how[2]:
            gesture_key(d, key)
    elif how[0] == "click":
        d.find_element(By.ID, how[1]).click()
    else:
        Select(d.find_element(By.ID, how[1])).options[how[2]].click()


def harmonic_levels(x, rate, f0, count):
    """dB of harmonics 1..count of f0 relative to the first: each one's amplitude at exactly
    k f0 through a Hann window, which keeps the others' leakage far below the dither."""
    x = x.astype(np.float64)
    w = np.hanning(x.size)
    n = np.arange(x.size)
    levels = [abs(np.sum(x * w * np.exp(-2j * np.pi * k * f0 * n / rate)))
              for k in range(1, count + 1)]
    return [20 * math.log10(max(v, 1e-12) / levels[0]) for v in levels]


@needs_capture
def case_lists_walk(args):
    lists_session(args, WALK)


@needs_capture
def case_lists_taps(args):
    lists_session(args, TAPS)


def lists_session(args, walk):
    clock = browser.CaptureClock(args.capture)
    state = {"temperament": 0, "key": 0, "octave": 3, "note": 0, "voice": 0}
    steps = []
    with browser_run(args, clock) as (_, address, d):
        # A computer's window, where the readout shows A4 beside the cents (a short one takes
        # the phone's landscape layout, which leaves A4 to its list). Firefox's is one already.
        if hasattr(d, "set_window_size"):
            d.set_window_size(1280, 900)
        browser.open_page(d, address)
        t_key = start_by_key(d, args.rate)
        if t_key is None:
            return
        print("the page's viewport: %d x %d CSS px"
              % tuple(d.execute_script("return [innerWidth, innerHeight];")))
        time.sleep(1.0)
        d.execute_script(WATCH_SAID)
        first = scenario_or_fail(d)
        if first is None:
            return
        seen = len(scenario_setters(first["text"]))
        for label, how, chosen, want in walk:
            before_said = said(d)
            act(d, how)
            state.update(chosen)
            index = state["octave"] * 12 + state["note"]
            time.sleep(0.8)
            sc = scenario_or_fail(d)
            if sc is None:
                return
            found = scenario_setters(sc["text"])
            new = found[seen:]
            seen = len(found)
            got = [c for _, c in new]
            if got != want:
                fail("%s: setter calls %r, expected %r" % (label, got, want))
            shown = visible_readout(d)
            want_shown = readout_text(state["temperament"], state["key"], index)
            now_said = said(d)
            changes = now_said[1] - before_said[1]
            print("%s: %r; the readout %r; the status %r (%d change%s)"
                  % (label, got, shown, now_said[0], changes, "" if changes == 1 else "s"))
            if shown != want_shown:
                fail("%s: the readout shows %r, expected %r" % (label, shown, want_shown))
            if "voice" in chosen:
                if changes:
                    fail("%s: the status changed (%r), though the pitch did not"
                         % (label, now_said[0]))
            else:
                want_said = said_text(state["temperament"], state["key"], index)
                if now_said[0] != want_said or changes != 1:
                    fail("%s: the status says %r after %d changes, expected %r once"
                         % (label, now_said[0], changes, want_said))
            steps.append((label, new[0][0] if new else None,
                          hz(state["temperament"], state["key"], index), chosen))
        final = scenario_or_fail(d)
        time.sleep(0.5)
    if final is None:
        return
    print("the page's scenario:\n  " + final["text"].strip().replace("\n", "\n  "))
    if setters(final["text"])[1] != args.rate:
        fail("the scenario runs at %s Hz, the sink at %d Hz"
             % (setters(final["text"])[1], args.rate))
    x = load(args.capture)
    judged = judge_and_time(args, clock, x, final, t_key, "key")
    if judged is None:
        return
    offset, _, _, heard = judged
    ramp = ramp_length(args.rate)
    level = float(np.percentile(np.abs(heard[offset:offset + args.rate]), 99))
    # Each change of temperament fades out to exact silence before the new pitch: a zero
    # sample with the tone faded around it, not a crossing of the tone at its level.
    for label, block, _, chosen in steps:
        if "temperament" not in chosen or block is None:
            continue
        at = offset + block * BLOCK
        window = heard[at:at + BLOCK + 3 * ramp]
        quiet = [i for i in np.flatnonzero(window == 0)
                 if np.max(np.abs(window[max(0, i - ramp // 16):i + ramp // 16 + 1]))
                 < level / 8]
        print("%s: %d samples of exact silence in the fade where it changes"
              % (label, len(quiet)))
        if not quiet:
            fail("%s: no fade through exact silence between the pitches" % label)
    # The pitches before the voice; the voice's own stretch is judged by its harmonics.
    voice_block = next(block for _, block, _, chosen in steps if "voice" in chosen)
    result = page_check.analyse_cut(heard[offset:offset + voice_block * BLOCK + ramp],
                                    args.rate, ("start", "end"))
    want_hz = [hz(0, 0, 36)] + [f for _, _, f, chosen in steps if "voice" not in chosen]
    labels = ["C5 at the start"] + [label for label, _, _, chosen in steps
                                    if "voice" not in chosen]
    got_hz = [s["hz"] for s in result["segments"]]
    for i, s in enumerate(result["segments"]):
        print("stretch %d (%s): %.3f s, %s Hz, expected %s"
              % (i, labels[i] if i < len(labels) else "?", s["seconds"],
                 "-" if s["hz"] is None else "%.3f" % s["hz"],
                 "%.3f" % want_hz[i] if i < len(want_hz) else "-"))
    if len(got_hz) != len(want_hz):
        fail("%d stretches of tone at the sink, expected %d" % (len(got_hz), len(want_hz)))
    for i, (g, w) in enumerate(zip(got_hz, want_hz)):
        if g is None or abs(g - w) > TONE_TOLERANCE_HZ:
            fail("stretch %d (%s): %s Hz, expected %.3f" % (i, labels[i], g, w))
    # Reed: the odd harmonics at 1/k (-9.5 and -14.0 dB for the third and fifth), the even
    # ones absent; half a second from 0.3 s after the change on, clear of its fades.
    start = offset + voice_block * BLOCK + int(0.3 * args.rate)
    part = heard[start:start + args.rate // 2]
    if part.size < args.rate // 2 or np.max(np.abs(part)) < level / 2:
        fail("no steady half second of the voice at the sink after its change")
        return
    levels = harmonic_levels(part, args.rate, steps[-1][2], 6)
    print("Reed's harmonics 1..6: %s dB" % ", ".join("%.1f" % v for v in levels))
    for k, got in enumerate(levels, start=1):
        want = 20 * math.log10(1.0 / k) if k % 2 else None
        if want is not None and abs(got - want) > 0.5:
            fail("Reed's harmonic %d at %.1f dB, expected %.1f" % (k, got, want))
        if want is None and got > -60:
            fail("Reed's even harmonic %d at %.1f dB, expected none" % (k, got))


if __name__ == "__main__":
    sys.exit(run(__doc__, globals()))
