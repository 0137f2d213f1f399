#!/usr/bin/python3
"""Browser benchmark (bench/web/run.sh starts the sound server and the recorder): the page in
headless Chromium beside a plain OscillatorNode page of the same pitch and level. Prints:

- the page's weight: every file of PAGE_DIR, raw and gzipped (-9), one by one and together;
- the browser's CPU (user + system ticks of Chromium and every process below it) per minute
  of tone, and per minute with the page loaded before any gesture; for the page also per
  minute of its richest voice (the last of the Sound list), beside the sine's;
- from the gesture (a WebDriver click) to the first sound at the sink;
- from a key (Space on a note button) to the changed tone at the sink: to the capture frame
  where the block that took the change begins, found through the page's own scenario and
  quellet-render (needs --render).
Both from when the page got the event (its timeStamp), not from when WebDriver sent it.

Times at the sink are when the recorder got the frames, so they include its latency (about
20 ms). Asserts nothing.
"""

import argparse
import gzip
import os
import shutil
import sys
import tempfile
import time

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "harness"))
import browser  # noqa: E402
from capture import BLOCK, load, onset  # noqa: E402
import page_scenario  # noqa: E402

from selenium.webdriver.common.by import By  # noqa: E402
from selenium.webdriver.common.keys import Keys  # noqa: E402


def page_weight(root):
    rows = []
    for folder, _, files in os.walk(root):
        for name in sorted(files):
            path = os.path.join(folder, name)
            data = open(path, "rb").read()
            rows.append((os.path.relpath(path, root), len(data),
                         len(gzip.compress(data, compresslevel=9, mtime=0))))
    return rows


def ms_per_minute(ticks, seconds):
    return 1000.0 * ticks / browser.TICKS * 60.0 / seconds


def run_page(root, args, clock, keys):
    """One fresh browser on the page in `root`: (idle CPU ms/min, tone CPU ms/min, gesture to
    sound ms, [key to changed tone ms], {process kind: tone CPU ms/min}, CPU ms/min of the
    richest voice or None for a page without a Sound list)."""
    server, address = browser.serve(root)
    b = browser.Browser(args.out)
    d = b.driver
    try:
        browser.open_page(d, address)
        time.sleep(1.0)
        before = browser.cpu_ticks(b.root_pid())
        time.sleep(args.idle_seconds)
        idle = ms_per_minute(browser.cpu_ticks(b.root_pid()) - before, args.idle_seconds)
        browser.watch_input(d)
        click_frame = clock.frames()
        t_click = time.time()
        d.find_element(By.ID, "start-hint").click()
        t_click = browser.page_event_time(d, t_click) or t_click
        if not browser.wait_for(lambda: browser.page_state(d).get("started"), 5):
            raise RuntimeError("no tone within 5 s of the click: %r" % browser.page_state(d))
        time.sleep(1.0)
        before = browser.cpu_ticks(b.root_pid())
        kinds = browser.cpu_ticks_by_kind(b.root_pid())
        time.sleep(args.seconds)
        tone = ms_per_minute(browser.cpu_ticks(b.root_pid()) - before, args.seconds)
        after = browser.cpu_ticks_by_kind(b.root_pid())
        by_kind = {k: ms_per_minute(v - kinds.get(k, 0), args.seconds)
                   for k, v in after.items()}
        richest = None
        if d.execute_script("return !!document.getElementById('sound');"):
            d.execute_script("const s = document.getElementById('sound');"
                             "s.selectedIndex = s.options.length - 1;"
                             "s.dispatchEvent(new Event('change', {bubbles: true}));")
            time.sleep(1.0)
            before = browser.cpu_ticks(b.root_pid())
            time.sleep(args.seconds)
            richest = ms_per_minute(browser.cpu_ticks(b.root_pid()) - before, args.seconds)
            d.execute_script("const s = document.getElementById('sound');"
                             "s.selectedIndex = 0;"
                             "s.dispatchEvent(new Event('change', {bubbles: true}));")
            time.sleep(0.5)
        presses = []
        if keys:
            browser.watch_input(d)
            seen = len(page_scenario.setters(browser.page_scenario(d)["text"])[0])
            for i in range(keys):
                target = "note-%d" % (9 if i % 2 == 0 else 0)
                d.execute_script("document.getElementById(arguments[0]).focus();", target)
                time.sleep(0.3)
                t = time.time()
                browser.gesture_key(d, Keys.SPACE)
                time.sleep(0.7)
                found = page_scenario.setters(browser.page_scenario(d)["text"])[0]
                t = browser.page_event_time(d, t) or t
                presses.append((t, found[seen][0] if len(found) > seen else None))
                seen = len(found)
            scenario = browser.page_scenario(d)
        time.sleep(0.3)
    finally:
        b.quit()
        server.shutdown()
    x = load(args.capture)
    c0 = onset(x[click_frame:])
    t_sound = clock.time_of(click_frame + c0) if c0 is not None else None
    to_sound = None if t_sound is None else 1000.0 * (t_sound - t_click)
    delays = []
    if keys and args.render:
        try:
            ref = page_scenario.render(args.render, scenario["text"], 8)
            offset, _ = page_scenario.align(x, click_frame + c0, ref)
        except RuntimeError as e:
            print(e)
            offset = None
        for t, block in presses:
            if offset is None or block is None:
                continue
            heard = clock.time_of(offset + block * BLOCK)
            if heard is not None:
                delays.append(1000.0 * (heard - t))
    return idle, tone, to_sound, delays, by_kind, richest


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("page")
    p.add_argument("--reference", required=True, help="the OscillatorNode page")
    p.add_argument("--capture", required=True)
    p.add_argument("--rate", type=int, default=48000)
    p.add_argument("--seconds", type=float, default=20)
    p.add_argument("--idle-seconds", type=float, default=5)
    p.add_argument("--keys", type=int, default=8)
    p.add_argument("--render", help="quellet-render, for the key to changed tone figure")
    p.add_argument("--out", required=True)
    args = p.parse_args()

    rows = page_weight(args.page)
    print("== the page's weight (%s)" % args.page)
    for name, raw, packed in rows:
        print("  %-28s %8d bytes, gzipped %7d" % (name, raw, packed))
    print("  all %d files: %d bytes, gzipped %d bytes (%.1f KB)"
          % (len(rows), sum(r[1] for r in rows), sum(r[2] for r in rows),
             sum(r[2] for r in rows) / 1024.0))

    clock = browser.CaptureClock(args.capture)
    reference_dir = tempfile.mkdtemp(prefix="quellet-oscillator.")
    try:
        shutil.copy(args.reference, os.path.join(reference_dir, "index.html"))
        ours = run_page(args.page, args, clock, args.keys)
        ref = run_page(reference_dir, args, clock, 0)
    finally:
        shutil.rmtree(reference_dir, ignore_errors=True)
        clock.stop()

    def fmt(v):
        return "-" if v is None else "%.1f" % v

    print()
    print("== Chromium (all its processes), %d Hz, %g s of tone scaled to a minute"
          % (args.rate, args.seconds))
    print("  %-34s %12s %22s" % ("", "the page", "OscillatorNode page"))
    print("  %-34s %12s %22s" % ("CPU ms per minute of tone", fmt(ours[1]), fmt(ref[1])))
    for kind in sorted(set(ours[4]) | set(ref[4])):
        if not ours[4].get(kind) and not ref[4].get(kind):
            continue
        print("  %-34s %12s %22s" % ("  of which " + kind, fmt(ours[4].get(kind)),
                                     fmt(ref[4].get(kind))))
    if ours[5] is not None:
        print("  %-34s %12s %22s   (%.2fx the sine's; up to 1.5x expected)"
              % ("CPU ms per minute, richest voice", fmt(ours[5]), "-",
                 ours[5] / ours[1] if ours[1] else 0.0))
    print("  %-34s %12s %22s" % ("CPU ms per minute before a gesture", fmt(ours[0]),
                                 fmt(ref[0])))
    print("  %-34s %12s %22s" % ("gesture to first sound, ms", fmt(ours[2]), fmt(ref[2])))
    delays = ours[3]
    if delays:
        print("  key to changed tone, ms: median %.1f, min %.1f, max %.1f over %d keys "
              "(a change waits for the next block of %d frames: up to %.1f ms)"
              % (float(np.median(delays)), min(delays), max(delays), len(delays), BLOCK,
                 1000.0 * BLOCK / args.rate))
    else:
        print("  key to changed tone: not measured (no --render, or no change found)")
    return 0


if __name__ == "__main__":
    import signal
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    sys.exit(main())
