#!/usr/bin/python3
"""The page on a phone, in Chromium's phone emulation (touch, device scale 3, the screen's
orientation): one case a run, with page_check.py's arguments; exits 1 when a check fails.

    phone_check.py phone_layout PAGE_DIR --out DIR

phone_layout
        at each phone size of PHONES, portrait and landscape, light and dark: every control
        at least 44 x 44 CSS px, the text of every control and caption at least 16 px,
        nothing outside the screen, nothing overlapping, no scrolling; then the computer's
        window (1280 x 800), whose dialog keeps its proportions. Each is kept as a
        screenshot in DIR (phone-WxH-light.png ...).
"""

import argparse
import os
import sys
import time

import page_check  # puts the harness on the path
from page_check import fail
import browser
import engines

# Phones as their browsers report them, CSS px: a small Android, a mid-size iPhone, a large
# Android and a large iPhone; each also held sideways.
PHONES = [(360, 740), (390, 844), (412, 915), (430, 932)]
TARGET = 44.0
TEXT = 16.0
DESKTOP = (1280, 800)

# The dialog's proportions (ui/dialog_layout.h): its width over its height in dialog units,
# with a vertical unit 13/12 of a horizontal one.
DIALOG_ASPECT = 225.0 / (118.0 * 13 / 12)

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
    import base64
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


def case_phone_layout(args):
    with page_check.browser_run(args) as (_, address, d):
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
                    smallest = min(sizes["controls"], key=lambda c: min(c["w"], c["h"]))
                    print("%dx%d: %d controls, smallest %s %.1f x %.1f CSS px, text from "
                          "%.1f px, content %dx%d" % (
                              width, height, len(sizes["controls"]), smallest["id"],
                              smallest["w"], smallest["h"],
                              min(t["font"] for t in sizes["controls"] + sizes["texts"]),
                              info["viewport"]["sw"], info["viewport"]["sh"]))
                for f in faults:
                    fail("%dx%d %s: %s" % (width, height, scheme, f))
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


CASES = {"phone_layout": case_phone_layout}


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("case", choices=sorted(CASES))
    p.add_argument("page")
    p.add_argument("--rate", type=int, default=48000)
    p.add_argument("--render")
    p.add_argument("--capture")
    p.add_argument("--out", required=True)
    p.add_argument("--browser", choices=engines.ENGINES, default="chromium")
    a = p.parse_args()
    page_check.ARGS = a
    if not os.path.isfile(os.path.join(a.page, "index.html")):
        print("FAIL: no page at %s (build build/web first)" % a.page)
        return 2
    CASES[a.case](a)
    return 1 if page_check.FAILURES else 0


if __name__ == "__main__":
    import signal
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    sys.exit(main())
