#!/usr/bin/python3
"""The page's text and layout following the user, and what a screen reader is given to say,
in Chromium (its device emulation: touch phones, zoom, font sizes) and Firefox (its
preferences for zoom and font size; a view smaller than its windows can be is a frame of that size
in a page of the same origin): one case a run, with page_check.py's arguments; exits 1 when a
check fails.

    text_size_check.py text_size PAGE_DIR --out DIR [--browser chromium|firefox]

text_size
        the browser's default font size at 24 (and 32 where the window holds the drawn
        dialog), each view of TEXT_VIEWS: every text at least that size and none smaller than
        at 16; nothing overlapping, nothing outside the window's width, no sideways scrolling
        (scrolling downwards is allowed), the A4 list's value whole.
zoom    a 1280 x 800 window zoomed to 300 % and 400 % (427 and 320 CSS px wide): the same
        checks of the layout as text_size.
folded  a folded phone's outer screen, 280 x 653: the A4 list's whole value beside its arrow,
        every control at least EDGE_GAP from the screen's sides, nothing overlapping, the
        page on one screen.
tablet  (Chromium) a tablet held sideways, 1366 x 1024 with touch: the page uses at least
        TABLET_SHARE of its width, on one screen, targets of 44 x 44 and text from 16 px.
spoken  (WebKitGTK too) what the polite status the screen reader hears says: nothing at
        load (and the readout itself is not live), the whole pitch (the sharp in words) at the
        tone's start and after Reset, only the frequency after a note or the A4 list (they
        speak their own new value).
Screenshots go to DIR (text-FxWxH.png, zoom-N.png, folded.png, tablet.png).
"""

import base64
import os
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "harness"))
import browser  # noqa: E402
import engines  # noqa: E402
import page_check  # noqa: E402
from page_case import browser_run, chromium_only, run, wait_started  # noqa: E402
import phone_check  # noqa: E402
import start_check  # noqa: E402
from verdict import fail  # noqa: E402

from selenium.webdriver.common.by import By  # noqa: E402

DEFAULT_TEXT = 16
# (CSS width, height, touch phone, the default font sizes judged there)
TEXT_VIEWS = [(1280, 800, False, (24,)), (1600, 1200, False, (24, 32)),
              (360, 740, True, (24,)), (740, 360, True, (24,))]
ZOOMS = [3, 4]
ZOOMED = (1280, 800)
FOLDED = (280, 653)
EDGE_GAP = 4.0
TABLET = (1366, 1024)
TABLET_SHARE = 0.7

# The A4 list's value against the room its box leaves beside the arrow it draws.
LIST_SCRIPT = """
const s = document.getElementById('a4-tuning');
const st = getComputedStyle(s);
const ink = document.createElement('canvas').getContext('2d');
ink.font = st.font;
return {text: s.options[s.selectedIndex].text,
        width: ink.measureText(s.options[s.selectedIndex].text).width,
        room: s.clientWidth - parseFloat(st.paddingLeft) - parseFloat(st.paddingRight)};
"""

# The live regions (what a screen reader speaks by itself) with their text, and whether the
# readout or anything round it is one.
LIVE_SCRIPT = """
const live = (e) => e.matches('[aria-live]:not([aria-live="off"]), [role="status"],' +
                              ' [role="alert"], [role="log"]');
const out = {regions: [], readoutLive: false};
for (const e of document.querySelectorAll('body *')) {
  if (live(e) && !e.closest('[hidden]')) {
    out.regions.push({id: e.id, text: e.textContent.replace(/\\s+/g, ' ').trim()});
  }
}
for (let e = document.getElementById('readout'); e; e = e.parentElement) {
  if (live(e)) out.readoutLive = true;
}
return out;
"""


def shot(d, path, width, height, scale=1):
    if not hasattr(d, "execute_cdp_cmd"):
        return
    data = d.execute_cdp_cmd("Page.captureScreenshot", {
        # Beyond the viewport only where the page is longer: that capture lays the page out
        # again without the emulated font size.
        "format": "png", "captureBeyondViewport": height > d.execute_script("return innerHeight;"),
        "clip": {"x": 0, "y": 0, "width": width, "height": height, "scale": 1.0 / scale}})
    with open(path, "wb") as f:
        f.write(base64.b64decode(data["data"]))


# --- setting the view ----------------------------------------------------------------------

def firefox_window(d, width, height):
    """The window sized so that its page is width x height CSS px (its frame measured and
    added): True; False when Firefox keeps it wider or higher (its windows are at least about
    500 CSS px wide)."""
    inner = (width, height)
    for _ in range(3):
        d.command("WebDriver:SetWindowRect", {"width": inner[0], "height": inner[1]})
        got = d.execute_script("return [innerWidth, innerHeight];")
        if tuple(got) == (width, height):
            return True
        rect = d.command("WebDriver:GetWindowRect")
        inner = (rect["width"] + width - got[0], rect["height"] + height - got[1])
    return False


FRAME_HOST = "frame-host.html"


class FrameHostHandler(browser.QuietHandler):
    """The page's folder, and an empty page of the same origin to hold it in a frame (a frame
    in a page of another origin is no secure context, and the page says so)."""

    def do_GET(self):
        if self.path != "/" + FRAME_HOST:
            super().do_GET()
            return
        body = b"<!DOCTYPE html><title>frame</title><body style='margin: 0'></body>"
        self.send_response(200)
        self.send_header("Content-Type", "text/html")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)


def firefox_framed(d, address, width, height):
    """The page in a frame of width x height CSS px, the session's scripts then running in the
    frame (a frame's media queries are its own size's)."""
    d.get(address + FRAME_HOST)
    d.execute_script(
        "const f = document.createElement('iframe');"
        "f.style = 'border: 0; display: block; width: ' + arguments[1] + 'px; height: ' +"
        "  arguments[2] + 'px';"
        "window.frameLoaded = false;"
        "f.onload = () => { window.frameLoaded = true; };"
        "f.src = arguments[0];"
        "document.body.append(f);", address, width, height)
    browser.wait_for(lambda: d.execute_script("return window.frameLoaded;"), 10, 0.05)
    frame = d.find_elements(By.TAG_NAME, "iframe")
    d.command("WebDriver:SwitchToFrame", {"element": frame[0].ref})
    d.execute_async_script(
        "const done = arguments[arguments.length - 1];"
        "const wait = () => window.quellet && window.quellet.ready"
        "  ? window.quellet.ready.then(() => done(true), (e) => done(String(e)))"
        "  : setTimeout(wait, 20);"
        "wait();")


class Views:
    """One web server, and a browser for the views asked of it: Chromium's, one for all (its
    emulation changes them); Firefox's, started again with its preferences for each default
    font size and zoom. At the end, page_case's checks of each browser (the console, the
    requests)."""

    def __init__(self, args):
        self.args = args
        self.server, self.address = browser.serve(args.page, handler_class=FrameHostHandler)
        self.b = None
        self.prefs = None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        self.server.shutdown()

    def close(self):
        if self.b is not None:
            for level, message in self.b.console():
                if level == "SEVERE":
                    fail("the page's console: %s" % message)
            self.b.quit()
            self.b = None

    def driver(self, text, zoom):
        prefs = {"font.size.variable.x-western": text,
                 "layout.css.devPixelsPerPx": "%.1f" % zoom}
        if self.b is not None and (self.args.browser == "chromium" or prefs == self.prefs):
            return self.b.driver
        self.close()
        self.b = engines.open_browser(self.args.browser, self.args.out, firefox_prefs=prefs)
        self.prefs = prefs
        return self.b.driver

    def open(self, width, height, text=DEFAULT_TEXT, zoom=1, touch=False):
        """The page opened at width x height CSS px with the browser's default font size
        `text` and device pixels per CSS px `zoom` (a zoomed window's, or a phone's):
        (driver, LAYOUT_SCRIPT's boxes, SIZES_SCRIPT's sizes)."""
        d = self.driver(text, zoom)
        return (d,) + view(self.args, d, self.address, width, height, text, zoom, touch)


def view(args, d, address, width, height, text, zoom, touch):
    if args.browser == "chromium":
        if touch:
            phone_check.emulate_phone(d, width, height)
            d.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
                "width": width, "height": height, "deviceScaleFactor": zoom, "mobile": True,
                "screenOrientation": {
                    "type": "portraitPrimary" if height >= width else "landscapePrimary",
                    "angle": 0 if height >= width else 90}})
        else:
            d.execute_cdp_cmd("Emulation.setTouchEmulationEnabled", {"enabled": False})
            d.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
                "width": width, "height": height, "deviceScaleFactor": zoom, "mobile": False})
        d.execute_cdp_cmd("Page.setFontSizes", {"fontSizes": {"standard": text,
                                                              "fixed": 13}})
        browser.open_page(d, address)
    elif firefox_window(d, max(width, 600), max(height, 600)) and (width, height) == (
            max(width, 600), max(height, 600)):
        browser.open_page(d, address)
    else:
        firefox_framed(d, address, width, height)
    time.sleep(0.3)
    info = d.execute_script(page_check.LAYOUT_SCRIPT)
    sizes = d.execute_script(phone_check.SIZES_SCRIPT)
    return info, sizes


# --- judging -------------------------------------------------------------------------------

def reflow_faults(info, d):
    """Overlaps, boxes outside the window's width, sideways scrolling, cut text and a list
    whose value does not fit; scrolling downwards is allowed."""
    v = info["viewport"]
    width = v["w"]
    faults = []
    if info["missing"]:
        faults.append("no elements %s" % info["missing"])
    if v["sw"] > width:
        faults.append("the page scrolls sideways: content %d wide in %d" % (v["sw"], width))
    boxes = info["controls"] + info["texts"]
    for c in boxes:
        if c["x"] < -0.5 or c["x"] + c["w"] > width + 0.5:
            faults.append("%s at x %.0f, %.0f wide, is not inside the window's %d"
                          % (page_check.box_name(c), c["x"], c["w"], width))
    for c in info["clipped"]:
        faults.append("the text of %s is cut off" % c)
    for i, a in enumerate(boxes):
        for b in boxes[i + 1:]:
            if page_check.overlap(a, b):
                faults.append("%s and %s overlap" % (page_check.box_name(a),
                                                     page_check.box_name(b)))
    lst = d.execute_script(LIST_SCRIPT)
    if lst["width"] > lst["room"] + 0.5:
        faults.append("the A4 list shows %r in %.1f px beside its arrow; it needs %.1f"
                      % (lst["text"], lst["room"], lst["width"]))
    return faults


def text_faults(sizes, base, text):
    """Text under the default size `text`, or smaller than the same text at 16."""
    faults = []
    # The slider shows no text of its own.
    fonts = [(c["id"], c["font"]) for c in sizes["controls"] if c["id"] != "amplitude"] + \
        [(t["text"], t["font"]) for t in sizes["texts"]]
    before = dict([(c["id"], c["font"]) for c in base["controls"]] +
                  [(t["text"], t["font"]) for t in base["texts"]])
    for name, font in fonts:
        if font < text - 0.01:
            faults.append("%r is in %.1f px text, under the default %d" % (name, font, text))
        elif name in before and font < before[name] - 0.01:
            faults.append("%r is in %.1f px text, %.1f at the default 16"
                          % (name, font, before[name]))
    return faults


def report(label, info, sizes, faults):
    fonts = [c["font"] for c in sizes["controls"]] + [t["font"] for t in sizes["texts"]]
    v = info["viewport"]
    print("%s: page %dx%d, content %dx%d, text %.1f..%.1f px%s" % (
        label, v["w"], v["h"], v["sw"], v["sh"], min(fonts), max(fonts),
        "" if not faults else ", %d faults" % len(faults)))
    for f in faults:
        fail("%s: %s" % (label, f))


# --- the cases -----------------------------------------------------------------------------

def case_text_size(args):
    with Views(args) as views:
        bases = {}
        for width, height, touch, _ in TEXT_VIEWS:
            _, _, bases[width, height] = views.open(width, height, zoom=3 if touch else 1,
                                                    touch=touch)
        for text in sorted({t for *_, texts in TEXT_VIEWS for t in texts}):
            for width, height, touch, texts in TEXT_VIEWS:
                if text not in texts:
                    continue
                d, info, sizes = views.open(width, height, text, 3 if touch else 1, touch)
                base = bases[width, height]
                shot(d, os.path.join(args.out, "text-%d-%dx%d.png" % (text, width, height)),
                     width, max(height, info["viewport"]["sh"]))
                faults = reflow_faults(info, d) + text_faults(sizes, base, text)
                report("%dx%d at default text %d" % (width, height, text), info, sizes,
                       faults)


def case_zoom(args):
    with Views(args) as views:
        for zoom in ZOOMS:
            width, height = ZOOMED[0] // zoom, ZOOMED[1] // zoom
            d, info, sizes = views.open(width, height, zoom=zoom)
            shot(d, os.path.join(args.out, "zoom-%d.png" % (zoom * 100)), width,
                 max(height, info["viewport"]["sh"]))
            report("1280x800 at %d %% (%dx%d CSS px)" % (zoom * 100, width, height), info,
                   sizes, reflow_faults(info, d))


def case_folded(args):
    with Views(args) as views:
        width, height = FOLDED
        d, info, sizes = views.open(width, height, zoom=3, touch=args.browser == "chromium")
        shot(d, os.path.join(args.out, "folded.png"), width, height, 3)
        faults = reflow_faults(info, d)
        v = info["viewport"]
        if v["sh"] > v["h"]:
            faults.append("the page is %d high on a screen of %d" % (v["sh"], v["h"]))
        for c in info["controls"]:
            if c["x"] < EDGE_GAP - 0.01 or c["x"] + c["w"] > v["w"] - EDGE_GAP + 0.01:
                faults.append("%s at x %.1f..%.1f is nearer than %.0f px to a side of the "
                              "%d px screen" % (c["id"], c["x"], c["x"] + c["w"], EDGE_GAP,
                                                v["w"]))
        print("the A4 list: %r" % d.execute_script(LIST_SCRIPT))
        report("%dx%d" % FOLDED, info, sizes, faults)


@chromium_only
def case_tablet(args):
    with Views(args) as views:
        width, height = TABLET
        d, info, sizes = views.open(width, height, zoom=2, touch=True)
        shot(d, os.path.join(args.out, "tablet.png"), width, height, 2)
        faults, _ = page_check.layout_faults(info, width, height)
        faults += phone_check.size_faults(sizes)
        used = d.execute_script("return document.getElementById('controls')"
                                ".getBoundingClientRect().width;")
        print("the controls %.0f CSS px wide, %.0f %% of the tablet's %d"
              % (used, 100 * used / width, width))
        if used < TABLET_SHARE * width:
            faults.append("the controls use %.0f of the %d px width, under %.0f %%"
                          % (used, width, 100 * TABLET_SHARE))
        report("%dx%d with touch" % TABLET, info, sizes, faults)


# (what is done, on what, what the status says then)
SPOKEN = [
    ("a first click, on the start hint", "start-hint", "C 5 523.25 Hz, A4 440Hz"),
    ("C sharp", "note-1", "554.37 Hz"),
    ("Octave 4", "octave-4", "277.18 Hz"),
    ("A4 445 in the list", "a4-tuning", "280.33 Hz"),
    ("Reset (of A4)", "reset", "C sharp 4 277.18 Hz, A4 440Hz"),
]


def status_text(d):
    return [r["text"] for r in d.execute_script(LIVE_SCRIPT)["regions"] if r["text"]]


def case_spoken(args):
    with browser_run(args) as (_, address, d):
        browser.open_page(d, address)
        time.sleep(0.5)
        live = d.execute_script(LIVE_SCRIPT)
        print("at load: live regions %r, the readout %r%s"
              % (live["regions"], start_check.readout(d),
                 " (live)" if live["readoutLive"] else ""))
        if live["readoutLive"]:
            fail("the readout is a live region: a screen reader says it again after the "
                 "control that changed it")
        if status_text(d):
            fail("at load a live region holds %r: a screen reader says it at load"
                 % status_text(d))
        for label, what, want in SPOKEN:
            if what == "a4-tuning":
                d.execute_script("const s = document.getElementById('a4-tuning');"
                                 "s.selectedIndex = 45;"
                                 "s.dispatchEvent(new Event('change', {bubbles: true}));")
            else:
                d.find_element(By.ID, what).click()
            if label.startswith("a first") and not wait_started(d):
                fail("the tone did not start within 5 s of a click")
                return
            said = browser.wait_for(lambda: status_text(d) == [want], 3)
            print("%s: the status says %r; the readout %r"
                  % (label, status_text(d), start_check.readout(d)))
            if not said:
                fail("%s: the live regions say %r, expected %r" % (label, status_text(d),
                                                                   [want]))


if __name__ == "__main__":
    sys.exit(run(__doc__, globals()))
