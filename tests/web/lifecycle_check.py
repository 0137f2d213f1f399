#!/usr/bin/python3
"""What happens to the page between uses, as on a phone: one case a run, with page_check.py's
arguments, browser engines and judgement of the capture (page_case.py); exits 1 when a check
fails.

    lifecycle_check.py suspend PAGE_DIR --rate R --render QUELLET_RENDER --capture FILE
                       --out DIR [--browser chromium|firefox|webkit]
    lifecycle_check.py hidden ...   (Chromium; stopped_hidden too)
    lifecycle_check.py offline ...
    lifecycle_check.py update ...   (Chromium; update_cached too)

suspend  the tone started, Octave 4 and A chosen, then the context suspended under the page
         (window.quellet.interrupt(), as a phone's browser does to a hidden page): the sink
         goes silent and the start hint is shown; the next click brings the tone back. From
         the first sound on the capture is the rendering of the page's scenario, the pause
         being one silence after which the rendering goes on at the start of the block where
         the engine was told to come back from silence (the rest of the interrupted block is
         dropped, never played late at full level); the tone comes back at A4 and its level
         with a fade-in, never a jump.
hidden   the tone playing, the page hidden (its window minimised) and its context suspended
         meanwhile, then shown again: the page itself resumes the tone on becoming visible,
         with the same fade-in and exactness, and asks for a screen wake lock again.
stopped_hidden
         the tone started, then Stop: the page hidden and shown again stays stopped, its
         context suspended.
offline  the page visited once (its service worker installs), then the web server stopped:
         opened again, it loads every file from the cache and the tone plays, bit-exact;
         Chromium finds the page installable (manifest, icons, service worker).
update   a new release on the server (a copy of the page with one file changed and its
         service worker written again by the build's own script): while the old page is
         open it keeps getting the old files, the new worker has cached the whole new set in
         a cache of its own and waits; once the old page is gone, the next visit gets the
         new files only and the old cache is deleted. Never a mix of two releases.
update_cached
         the same from a server that lets the browser cache the files (a static server's
         defaults): the browser's cached copy of the changed file is the old release's, and
         the new worker must fetch that file again rather than take it.
"""

import os
import shutil
import subprocess
import sys
import time

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "harness"))
import browser  # noqa: E402
import page_audit  # noqa: E402
from capture import (BLOCK, DROPOUT_DRY_SECONDS, FULL_SCALE, analyse, follow,  # noqa: E402
                     judge_dropouts, load, onset)
from page_case import (aligned_rendering, browser_run, chromium_only,  # noqa: E402
                       judge_and_time, needs_capture, report_rate, run, scenario_or_fail,
                       wait_started)
from verdict import fail  # noqa: E402

from selenium.webdriver.common.by import By  # noqa: E402

# The first 2 ms after the tone comes back stay below this share of its steady peak: a glide
# from silence (the engine's time constant is 12.5 ms), never a jump to the chosen level.
FADE_MS = 2.0
FADE_SHARE = 0.3
# The worklet comes back from silence after a pause of 100 ms in the browser's calls (its
# RESUME_PAUSE_MS), whatever paused them: at the sink that is a silence of at least this,
# what the browser had queued aside.
STALL_SECONDS = 0.05
# What a browser may have queued below the page and drop when its context is suspended:
# Chromium and Firefox a few ms; WebKitGTK plays through GStreamer's pulsesink, whose buffer
# holds up to 200 ms (seen: 62 ms on a loaded machine).
QUEUE_SECONDS = {"chromium": 0.05, "firefox": 0.05, "webkit": 0.2}

# Counts the page's screen wake lock requests and what became of them (installed before the
# tone starts: the page looks navigator.wakeLock.request up at each call).
WAKE_LOCK_SPY = """
window.wakeLockLog = [];
if (navigator.wakeLock) {
  const original = navigator.wakeLock.request.bind(navigator.wakeLock);
  navigator.wakeLock.request = (type) => {
    const entry = {type, outcome: 'pending'};
    window.wakeLockLog.push(entry);
    const p = original(type);
    p.then(() => { entry.outcome = 'granted'; }, (e) => { entry.outcome = 'refused: ' + e.name; });
    return p;
  };
}
return !!navigator.wakeLock;
"""


def interrupt(d):
    return d.execute_async_script(
        "const done = arguments[arguments.length - 1];"
        "window.quellet.interrupt().then(() => done(window.quellet.state().context),"
        "  (e) => done('error: ' + e));")


def wait_context(d, states, seconds=5):
    return browser.wait_for(lambda: browser.page_state(d).get("context") in states, seconds)


def block_lead(ref, block):
    """The frames of silence the rendering has at the start of block (the fade from silence
    begins on a zero sample)."""
    return int(np.argmax(ref[block * BLOCK:] != 0))


def returned_at(ref, returns, frame):
    """The block among `returns` (blocks before which the engine came back from silence) at
    whose start the rendering frame lies, or None."""
    return next((b for b in returns if b * BLOCK <= frame <= b * BLOCK + block_lead(ref, b)),
                None)


def judge_return(x, rate, ref, offset, returns, pause_from, pause_to, need, queue):
    """The pause in the capture, between capture frames pause_from and pause_to (times taken
    from the capture clock), must be one silence after which the rendering goes on at the
    start of a block of `returns`, with a fade-in. Any other return from silence must answer
    a pause of the browser's calls too: a loaded machine's stall of the audio thread, heard
    as a silence after which the rendering goes on at that block (or one before the tone's
    first sound, which nobody heard)."""
    c0 = onset(x)
    findings, _ = follow(x, ref, offset, c0, x.size, faults=1)
    faults = [f for f in findings if f[0] != "dropout"]
    pause = [f for f in findings if f[0] == "dropout" and f[1] + f[2][0] >= pause_from and
             f[1] <= pause_to]
    stalls = [f for f in findings if f[0] == "dropout" and f not in pause and
              f[2][0] >= STALL_SECONDS * rate and
              returned_at(ref, returns, f[2][2] + f[2][1]) is not None]
    other = [f for f in findings if f[0] == "dropout" and f not in pause and f not in stalls]
    # What the worklet had rendered when asked, but its last block, must have been heard
    # (later by the silences in between, less what they skipped).
    need += sum(f[2][0] - f[2][1] for f in findings if f[0] == "dropout")
    if faults and faults[0][1] < need:
        fail("the capture differs from the rendering at frame %d: %s %s"
             % (faults[0][1], faults[0][0], faults[0][2]))
    if len(pause) != 1:
        fail("%d silences in the capture around the interruption (frames %d..%d), expected one"
             % (len(pause), pause_from, pause_to))
        return None
    at, (zeros, lost, ri) = pause[0][1], pause[0][2]
    back_at = ri + lost  # the rendering frame heard first after the pause
    resumed = returned_at(ref, returns, back_at)
    print("interruption: %.3f s of silence at the sink from %.3f s; the tone went on at "
          "rendering frame %d, block %s; %d frames of the interrupted block or the browser's "
          "queue dropped" % (zeros / rate, (at - c0) / rate, back_at,
                             "?" if resumed is None else resumed, lost))
    if resumed is None:
        fail("after the interruption the tone went on at rendering frame %d, not at the start "
             "of a block where the engine came back from silence (blocks %r)"
             % (back_at, returns))
    answered = {resumed}
    for f in pause + stalls:
        f_at, (f_zeros, f_lost, f_ri) = f[1], f[2]
        block = returned_at(ref, returns, f_ri + f_lost)
        answered.add(block)
        if f in stalls:
            print("a stall of the browser's calls (a loaded machine): %.3f s of silence at the "
                  "sink from %.3f s, the tone back from silence at block %d"
                  % (f_zeros / rate, (f_at - c0) / rate, block))
            if f_zeros >= DROPOUT_DRY_SECONDS * rate:
                fail("the tone stalled for %.1f ms at %.3f s"
                     % (1000.0 * f_zeros / rate, (f_at - c0) / rate))
        # Lost: the rest of the block that played, and what the browser had queued when it
        # stopped (which may hold the start of a block).
        if f_lost > BLOCK + block_lead(ref, (f_ri + f_lost) // BLOCK) + int(queue * rate):
            fail("%d frames of the rendering were never played at %.3f s (more than the rest "
                 "of one block and the browser's queue)" % (f_lost, (f_at - c0) / rate))
    r0 = onset(ref)
    for block in returns:
        if block in answered:
            continue
        if block * BLOCK + block_lead(ref, block) > r0:
            fail("the engine came back from silence at block %d with no pause of the sound "
                 "there" % block)
        else:
            print("the engine came back from silence at block %d, before the tone's first sound "
                  "(the browser's calls paused as its audio started)" % block)
    last = np.abs(x[max(at - 64, 0):at]).max() if at > 0 else 0
    print("level just before the interruption: %.1f dBFS (the browser's own cut)"
          % (20 * np.log10(max(last, 1) / FULL_SCALE)))
    # The fade-in, at the sink.
    start = at + zeros
    fade = np.abs(x[start:start + int(rate * FADE_MS / 1000)]).max()
    steady = np.abs(x[start + int(0.1 * rate):start + int(0.2 * rate)]).max()
    print("after the interruption: peak %d in the first %.0f ms, %d once steady (%.2f)"
          % (fade, FADE_MS, steady, fade / max(steady, 1)))
    if steady == 0 or fade > FADE_SHARE * steady:
        fail("the tone came back with a jump: peak %d in its first %.0f ms against %d steady"
             % (fade, FADE_MS, steady))
    lines, dropout_failures = judge_dropouts(other, rate, x.size - c0)
    for line in lines:
        print(line)
    for f in dropout_failures:
        fail(f)
    return start


def play_chosen(d):
    """Octave 4 and A: the pitch the tone must come back at."""
    d.find_element(By.ID, "octave-4").click()
    d.find_element(By.ID, "note-9").click()
    time.sleep(1.0)


def judge_run(args, clock, sc, t_pause, t_back):
    x = load(args.capture)
    text = sc["text"]
    print("the page's scenario:\n  " + text.strip().replace("\n", "\n  "))
    blocks, returns = 0, []
    for line in text.splitlines():
        w = line.split()
        if w and w[0] == "render":
            blocks += int(w[1])
        elif w and w[0] == "silence":
            returns.append(blocks)
    aligned = aligned_rendering(args, x, text)
    if not returns:
        fail("the scenario has no return from silence after the interruption")
        return
    if aligned is None:
        return
    _, ref, offset, _ = aligned
    # The level before the pause is measured from the very first sound on, in WebKitGTK too.
    c0 = onset(x)
    pause_from = clock.frame_at(t_pause)
    pause_to = clock.frame_at(t_back)
    need = offset + (sc["blocks"] - 1) * BLOCK
    start = judge_return(x, args.rate, ref, offset, returns, pause_from, pause_to, need,
                         QUEUE_SECONDS[args.browser])
    if start is None:
        return
    t_sound = clock.time_of(start)
    if t_sound is not None:
        print("%s to the tone's return at the sink: %.1f ms"
              % (args.back_by, 1000 * (t_sound - t_back)))
    # Stretches cut out of the capture: mid-tone at the end, and before the pause at both ends.
    result, _ = analyse(x[start:start + int(0.8 * args.rate)], args.rate, cut=("end",))
    segs = result["segments"]
    before, _ = analyse(x[max(start - int(1.5 * args.rate), c0):pause_from], args.rate,
                        cut=("start", "end"))
    for s in segs:
        print("after the return: %.3f s, %s Hz, %.2f dBFS" % (
            s["seconds"], "-" if s["hz"] is None else "%.3f" % s["hz"], s["dbfs"]))
    if not segs or segs[0]["hz"] is None or abs(segs[0]["hz"] - 440.0) > 0.1:
        fail("the tone did not come back at A4 (440 Hz): %r" % segs)
    level_before = before["segments"][-1]["dbfs"] if before["segments"] else None
    if segs and level_before is not None and abs(segs[0]["dbfs"] - level_before) > 0.1:
        fail("the tone came back at %.2f dBFS, %.2f before the interruption"
             % (segs[0]["dbfs"], level_before))


@needs_capture
def case_suspend(args):
    clock = browser.CaptureClock(args.capture)
    args.back_by = "click"
    with browser_run(args, clock) as (_, address, d):
        browser.open_page(d, address)
        d.find_element(By.ID, "start-hint").click()
        if not wait_started(d):
            fail("the tone did not start within 5 s of a click")
            return
        report_rate(d, args.rate)
        play_chosen(d)
        t_pause = time.time()
        got = interrupt(d)
        print("context after interrupt(): %s" % got)
        time.sleep(1.0)
        s = browser.page_state(d)
        if s.get("context") == "running":
            fail("the context still runs after being suspended: %r" % s)
        if not d.find_element(By.ID, "start-hint").is_displayed():
            fail("no start hint shown while the tone is interrupted")
        t_back = time.time()
        d.find_element(By.ID, "caption").click()
        if not wait_context(d, ["running"]):
            fail("a click did not bring the tone back: %r" % browser.page_state(d))
            return
        print("context running again %.1f ms after the click"
              % (1000 * (time.time() - t_back)))
        time.sleep(1.5)
        sc = scenario_or_fail(d)
        time.sleep(0.5)
    if sc is not None:
        judge_run(args, clock, sc, t_pause, t_back)


@chromium_only
def case_stopped_hidden(args):
    with browser_run(args) as (_, address, d):
        browser.open_page(d, address)
        d.find_element(By.ID, "start-hint").click()
        if not wait_started(d):
            fail("the tone did not start within 5 s of a click")
            return
        time.sleep(0.3)
        d.find_element(By.ID, "stop").click()
        if not wait_context(d, ["suspended"]):
            fail("Stop did not suspend the context: %r" % browser.page_state(d))
            return
        d.minimize_window()
        hidden = browser.wait_for(
            lambda: d.execute_script("return document.visibilityState;") == "hidden", 2)
        d.set_window_rect(0, 0, 800, 600)
        shown = browser.wait_for(
            lambda: d.execute_script("return document.visibilityState;") == "visible", 2)
        time.sleep(1.0)
        state = browser.page_state(d)
        print("stopped, hidden (%s) and shown again (%s): %r"
              % ("seen" if hidden else "NOT seen", "seen" if shown else "NOT seen", state))
        if not hidden or not shown:
            fail("the page was not hidden and shown again")
        if state.get("context") != "suspended" or not state.get("stopped"):
            fail("a stopped page shown again plays: %r" % state)


@needs_capture
@chromium_only
def case_hidden(args):
    clock = browser.CaptureClock(args.capture)
    args.back_by = "showing the page"
    with browser_run(args, clock) as (_, address, d):
        browser.open_page(d, address)
        has_lock = d.execute_script(WAKE_LOCK_SPY)
        d.find_element(By.ID, "start-hint").click()
        if not wait_started(d):
            fail("the tone did not start within 5 s of a click")
            return
        play_chosen(d)
        locks = d.execute_script("return window.wakeLockLog;")
        print("wake lock requests while playing: %r" % locks)
        if has_lock and not locks:
            fail("the page asked for no screen wake lock while the tone plays")
        t_pause = time.time()
        # Minimised, the page is hidden, as behind another app or a locked screen.
        d.minimize_window()
        hidden = browser.wait_for(
            lambda: d.execute_script("return document.visibilityState;") == "hidden", 2)
        print("page's visibility once minimised: %s"
              % d.execute_script("return document.visibilityState;"))
        if not hidden:
            fail("the page stays visible when minimised")
        print("context after interrupt() while hidden: %s" % interrupt(d))
        time.sleep(1.0)
        if browser.page_state(d).get("context") == "running":
            fail("the context runs again while the page is hidden")
        t_back = time.time()
        # Only the visibility: no gesture from here on.
        d.set_window_rect(0, 0, 800, 600)
        if not wait_context(d, ["running"]):
            fail("showing the page did not bring the tone back: %r (visibility %s)"
                 % (browser.page_state(d), d.execute_script("return document.visibilityState;")))
            return
        time.sleep(1.5)
        locks_after = d.execute_script("return window.wakeLockLog;")
        print("wake lock requests after the page was shown again: %r" % locks_after[len(locks):])
        if has_lock and len(locks_after) <= len(locks):
            fail("the page did not ask for the screen wake lock again once visible")
        sc = scenario_or_fail(d)
        time.sleep(0.5)
    if sc is not None:
        judge_run(args, clock, sc, t_pause, t_back)


@needs_capture
def case_offline(args):
    clock = browser.CaptureClock(args.capture)
    with browser_run(args, clock) as (server, address, d):
        browser.open_page(d, address)
        state = browser.wait_for(lambda: d.execute_async_script(
            "const done = arguments[arguments.length - 1];"
            "navigator.serviceWorker.ready.then((r) => done(r.active && r.active.state),"
            "  (e) => done('error: ' + e));") == "activated", 10, 0.1)
        state = d.execute_script("return navigator.serviceWorker.controller"
                                 " && navigator.serviceWorker.controller.state;")
        print("service worker after the first visit: %s" % state)
        if state != "activated":
            fail("the service worker is %r after the first visit" % state)
        caches = d.execute_async_script(
            "const done = arguments[arguments.length - 1];"
            "caches.keys().then(async (names) => { const out = {};"
            "  for (const n of names) out[n] = (await (await caches.open(n)).keys())"
            "    .map((r) => r.url.split('/').pop()).sort();"
            "  done(out); });")
        files = sorted(f for f in os.listdir(args.page) if f != "service_worker.js")
        if len(caches) != 1 or list(caches.values())[0] != files:
            fail("caches %r, expected one holding %r" % (caches, files))
        else:
            print("one cache, %r, holding the page's %d files" % (list(caches)[0], len(files)))
        if args.browser == "chromium":
            errors = d.execute_cdp_cmd("Page.getInstallabilityErrors", {})
            manifest = d.execute_cdp_cmd("Page.getAppManifest", {})
            print("installability errors: %r; manifest errors: %r"
                  % (errors.get("installabilityErrors"), manifest.get("errors")))
            if errors.get("installabilityErrors") or manifest.get("errors"):
                fail("Chromium does not find the page installable")
        server.shutdown()
        server.server_close()
        # Opened again as a user does (in Firefox 153 a reload through Marionette went to the
        # network, not to the worker).
        browser.open_page(d, address)
        title = d.title
        print("reloaded with the web server stopped: %r" % title)
        t_click = time.time()
        d.find_element(By.ID, "start-hint").click()
        if not wait_started(d):
            fail("offline, the tone did not start within 5 s of a click: %r"
                 % browser.page_state(d))
            return
        time.sleep(1.5)
        err = d.find_element(By.ID, "error")
        if err.is_displayed():
            fail("offline, the page shows an error: %r" % err.text)
        sc = scenario_or_fail(d)
        time.sleep(0.5)
    if sc is None:
        return
    x = load(args.capture)
    judge_and_time(args, clock, x, sc, t_click, "offline: click")


SOURCE = os.path.join(HERE, "..", "..")
CACHES_SCRIPT = (
    "const done = arguments[arguments.length - 1];"
    "caches.keys().then(async (names) => { const out = {};"
    "  for (const n of names) out[n] = (await (await caches.open(n)).keys())"
    "    .map((r) => r.url.split('/').pop()).sort();"
    "  done(out); });")
# What the page's own fetch of a file gets (through the service worker that controls it).
FETCH_SCRIPT = (
    "const done = arguments[arguments.length - 1];"
    "fetch(arguments[0]).then((r) => r.text()).then(done, (e) => done('error: ' + e));")
MARK = "// the next release"


def write_worker(page, version):
    subprocess.run(["cmake", "-DPAGE_DIR=" + page, "-DVERSION=" + version,
                    "-DTEMPLATE=" + os.path.join(SOURCE, "ui", "web", "service_worker.js.in"),
                    "-P", os.path.join(SOURCE, "ui", "web", "write_service_worker.cmake")],
                   check=True, timeout=60)


def registration(d):
    return d.execute_async_script(
        "const done = arguments[arguments.length - 1];"
        "navigator.serviceWorker.getRegistration().then((r) => done(r ? {"
        "  active: r.active && r.active.state, waiting: r.waiting && r.waiting.state,"
        "  installing: r.installing && r.installing.state,"
        "  controller: !!navigator.serviceWorker.controller} : null));")


@needs_capture
@chromium_only
def case_update(args):
    update(args, browser.QuietHandler)


@needs_capture
@chromium_only
def case_update_cached(args):
    update(args, page_audit.CachingHandler)


def update(args, handler_class):
    page = os.path.join(args.out, "served-page")
    shutil.rmtree(page, ignore_errors=True)
    shutil.copytree(args.page, page)
    args.page = page
    with browser_run(args, handler_class=handler_class) as (_, address, d):
        browser.open_page(d, address)
        if not browser.wait_for(lambda: (registration(d) or {}).get("active") == "activated",
                                10, 0.1):
            fail("no active service worker after the first visit: %r" % registration(d))
            return
        old = d.execute_async_script(CACHES_SCRIPT)
        print("first release: caches %r" % list(old))
        # The next release: one file changed, the worker written again as the build does.
        with open(os.path.join(page, "quellet.js"), "a") as f:
            f.write("\n%s\n" % MARK)
        write_worker(page, "9.9.9")
        d.refresh()
        browser.open_page(d, address)
        state = browser.wait_for(lambda: (registration(d) or {}).get("waiting") == "installed",
                                 10, 0.1)
        reg = registration(d)
        print("new release on the server, old page open: %r" % reg)
        if not state:
            fail("the new release's worker is not waiting while the old page is open: %r" % reg)
        both = d.execute_async_script(CACHES_SCRIPT)
        new = [n for n in both if n not in old]
        if len(both) != 2 or len(new) != 1 or not new[0].startswith("quellet-9.9.9-"):
            fail("caches while the old page is open: %r" % list(both))
        else:
            print("caches while the old page is open: %r" % list(both))
            if both[new[0]] != both[list(old)[0]]:
                fail("the new cache holds %r, the old one %r" % (both[new[0]], old))
        if MARK in d.execute_async_script(FETCH_SCRIPT, "quellet.js"):
            fail("the open page of the old release got a file of the new one")
        # The old page gone, the next visit.
        d.get("about:blank")
        time.sleep(0.5)
        browser.open_page(d, address)
        browser.wait_for(lambda: (registration(d) or {}).get("active") == "activated" and
                         not (registration(d) or {}).get("waiting"), 10, 0.1)
        after = d.execute_async_script(CACHES_SCRIPT)
        print("after the old page was closed: caches %r, %r" % (list(after), registration(d)))
        if list(after) != new:
            fail("caches after the update: %r, expected only %r" % (list(after), new))
        got = d.execute_async_script(FETCH_SCRIPT, "quellet.js")
        loaded = d.execute_script(
            "return Array.from(document.scripts).map((s) => s.src.split('/').pop());")
        if MARK not in got:
            fail("after the update the page still gets the old quellet.js")
        print("after the update: the new quellet.js served; the page's scripts %r" % loaded)
        d.find_element(By.ID, "start-hint").click()
        if not wait_started(d):
            fail("after the update the tone did not start: %r" % browser.page_state(d))


if __name__ == "__main__":
    sys.exit(run(__doc__, globals()))
