"""Headless Chromium driven through WebDriver, for the page's tests and benchmarks: the page
served from 127.0.0.1, the browser found on PATH (or QUELLET_CHROMIUM / QUELLET_CHROMEDRIVER),
the capture of the sink's monitor followed in time, and the browser's processes counted.

    serve(root, headers, handler_class)
                                an HTTP server for `root` on a free port of 127.0.0.1 in a
                                thread, sending the extra headers given: (server, base
                                address); server.requests lists the (path, status) answered;
                                server.shutdown() ends it
    Browser(out_dir, size, extra_args)
                                Chromium with a fresh profile in out_dir and the command
                                line's extra arguments (ended by quit(), also when the test
                                is cut short: see end_leftovers)
    CaptureClock(path, rate)    a thread that notes (time, frames recorded) every few ms, to
                                tell when a capture frame reached the recorder
    cpu_ticks(root_pid)         user + system ticks of root_pid's descendants, those that
                                ended included
    page_state(driver), page_scenario(driver)
                                window.quellet.state() and .scenario() of the page
    watch_input(driver), input_times(driver)
                                the wall-clock time of each input event the page got
    page_event_time(driver, since)
                                when the page got its first key or press from `since` on
    gesture_key(driver, key), tap(driver, element)
                                a key as a user types it; a touch as a phone's finger

Chromium is started with no autoplay flag: its AudioContext runs only after a real gesture,
a WebDriver click or key. As root it needs --no-sandbox, and only then gets it.
"""

import functools
import http.server
import os
import shutil
import signal
import threading
import time

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.actions import interaction
from selenium.webdriver.common.actions.action_builder import ActionBuilder
from selenium.webdriver.common.actions.pointer_input import PointerInput

TICKS = os.sysconf("SC_CLK_TCK")


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    extensions_map = dict(http.server.SimpleHTTPRequestHandler.extensions_map,
                          **{".wasm": "application/wasm", ".js": "text/javascript"})

    def log_message(self, *args):
        pass

    def log_request(self, code="-", size="-"):
        self.server.requests.append((self.path, int(code) if str(code).isdigit() else code))

    def end_headers(self):
        # Every run must load the page as built now.
        self.send_header("Cache-Control", "no-store")
        for name, value in self.server.headers.items():
            self.send_header(name, value)
        super().end_headers()


def serve(root, headers=None, handler_class=QuietHandler):
    handler = functools.partial(handler_class, directory=root)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    server.headers = dict(headers or {})
    server.daemon_threads = True
    server.requests = []  # (path, status) of every request answered
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server, "http://127.0.0.1:%d/" % server.server_address[1]


def find_program(setting, names):
    given = os.environ.get(setting)
    if given:
        return shutil.which(given)
    for name in names:
        found = shutil.which(name)
        if found:
            return found
    return None


def chromium_paths():
    """(chromium, chromedriver) or a message telling what is missing."""
    chromium = find_program("QUELLET_CHROMIUM", ["chromium", "chromium-browser", "google-chrome"])
    driver = find_program("QUELLET_CHROMEDRIVER", ["chromedriver"])
    if not chromium or not driver:
        return None, "no %s on PATH (package %s; or set %s)" % (
            "chromium" if not chromium else "chromedriver",
            "chromium" if not chromium else "chromium-driver",
            "QUELLET_CHROMIUM" if not chromium else "QUELLET_CHROMEDRIVER")
    return (chromium, driver), None


def _proc_children():
    children = {}
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % name) as f:
                stat = f.read()
        except OSError:
            continue
        fields = stat[stat.rindex(")") + 2:].split()
        children.setdefault(int(fields[1]), []).append((int(name), fields))
    return children


def descendants(root_pid):
    """[(pid, stat fields after the name)] of every process below root_pid."""
    children = _proc_children()
    found, todo = [], [root_pid]
    while todo:
        for pid, fields in children.get(todo.pop(), []):
            found.append((pid, fields))
            todo.append(pid)
    return found


def cpu_ticks(root_pid):
    # utime and stime are fields 14 and 15 of the stat line (12 and 13 after the name), cutime
    # and cstime (16, 17) what its children that ended and were reaped used: counted too, the
    # sum never goes down when a helper process of the browser ends.
    total = 0
    try:
        with open("/proc/%d/stat" % root_pid) as f:
            stat = f.read()
        fields = stat[stat.rindex(")") + 2:].split()
        total += int(fields[13]) + int(fields[14])
    except OSError:
        pass
    return total + sum(int(f[11]) + int(f[12]) + int(f[13]) + int(f[14])
                       for _, f in descendants(root_pid))


def process_kind(pid):
    """Chromium's name for a process's job: browser, renderer, utility (audio, network ...),
    gpu-process, zygote; from its command line."""
    try:
        with open("/proc/%d/cmdline" % pid, "rb") as f:
            # Chromium's helpers rewrite theirs as one line, words apart by spaces.
            args = f.read().decode(errors="replace").replace("\0", " ").split()
    except OSError:
        return "gone"
    kind = next((a[len("--type="):] for a in args if a.startswith("--type=")), "browser")
    sub = next((a.split("=", 1)[1].split(".")[-1] for a in args
                if a.startswith("--utility-sub-type=")), None)
    return kind + ("/" + sub if sub else "")


def cpu_ticks_by_kind(root_pid):
    """{process kind: user + system ticks} of root_pid's descendants that still run."""
    ticks = {}
    for pid, f in descendants(root_pid):
        kind = process_kind(pid)
        ticks[kind] = ticks.get(kind, 0) + int(f[11]) + int(f[12])
    return ticks


def end_leftovers(profile):
    """SIGKILL every process whose command line names our own profile directory: the browser
    of a run cut short, and nothing else."""
    mark = ("--user-data-dir=" + profile).encode()
    for name in os.listdir("/proc"):
        if not name.isdigit() or int(name) == os.getpid():
            continue
        try:
            with open("/proc/%s/cmdline" % name, "rb") as f:
                if mark in f.read().split(b"\0"):
                    os.kill(int(name), signal.SIGKILL)
        except OSError:
            pass


class Browser:
    def __init__(self, out_dir, size=(800, 600), extra_args=()):
        paths, problem = chromium_paths()
        if problem:
            raise RuntimeError(problem)
        chromium, driver = paths
        self.profile = os.path.join(out_dir, "chromium-profile")
        shutil.rmtree(self.profile, ignore_errors=True)
        os.makedirs(self.profile)
        o = webdriver.ChromeOptions()
        o.binary_location = chromium
        for arg in ["--headless=new", "--disable-gpu", "--disable-background-networking",
                    "--disable-component-update", "--disable-sync", "--no-first-run",
                    "--disable-quic", "--no-default-browser-check",
                    "--user-data-dir=" + self.profile, "--window-size=%d,%d" % size] + \
                list(extra_args):
            o.add_argument(arg)
        if hasattr(os, "geteuid") and os.geteuid() == 0:
            o.add_argument("--no-sandbox")
        # The page's console, for its errors.
        o.set_capability("goog:loggingPrefs", {"browser": "ALL"})
        self.service = Service(executable_path=driver,
                               log_path=os.path.join(out_dir, "chromedriver.log"))
        self.driver = webdriver.Chrome(service=self.service, options=o)
        self.driver.set_page_load_timeout(20)
        self.driver.set_script_timeout(20)

    def console(self):
        """[(level, message)] the page's console got since the last call."""
        try:
            return [(e.get("level"), e.get("message")) for e in self.driver.get_log("browser")]
        except Exception:  # noqa: BLE001 - a driver without the log has nothing to tell
            return []

    def root_pid(self):
        return self.service.process.pid

    def quit(self):
        try:
            self.driver.quit()
        except Exception:  # noqa: BLE001 - a browser that went away is ended below anyway
            pass
        end_leftovers(self.profile)
        shutil.rmtree(self.profile, ignore_errors=True)


def open_page(driver, address, timeout=20):
    """Loads the page and waits for window.quellet.ready; returns the time it resolved."""
    driver.get(address)
    driver.set_script_timeout(timeout)
    driver.execute_async_script(
        "const done = arguments[arguments.length - 1];"
        "const wait = () => window.quellet && window.quellet.ready"
        "  ? window.quellet.ready.then(() => done(true), (e) => done(String(e)))"
        "  : setTimeout(wait, 20);"
        "wait();")
    return time.monotonic()


INPUT_EVENTS = ["keydown", "pointerdown", "pointerup", "touchend", "click"]


def watch_input(driver):
    """From now on the page notes the wall-clock time of each input event it gets."""
    driver.execute_script(
        "window.__inputTimes = [];"
        "for (const type of arguments[0])"
        "  window.addEventListener(type, (e) => window.__inputTimes.push("
        "    [e.type, performance.timeOrigin + e.timeStamp]), true);", INPUT_EVENTS)


def input_times(driver):
    """[(event type, wall-clock seconds)] noted since watch_input."""
    return [(t, ms / 1000.0) for t, ms in driver.execute_script("return window.__inputTimes;")]


def page_event_time(driver, since):
    """When the page got its first key or press from `since` on (wall clock), or None."""
    times = [t for kind, t in input_times(driver)
             if kind in ("keydown", "pointerdown") and t >= since - 0.005]
    return min(times) if times else None


def gesture_key(driver, key):
    ActionChains(driver).send_keys(key).perform()


def tap(driver, element):
    """A touch on the element's centre, as a phone's finger: down, then up."""
    actions = ActionBuilder(driver, mouse=PointerInput(interaction.POINTER_TOUCH, "finger"))
    actions.pointer_action.move_to(element).pointer_down().pause(0.05).pointer_up()
    actions.perform()


def page_state(driver):
    return driver.execute_script("return window.quellet.state();")


def page_scenario(driver):
    return driver.execute_async_script(
        "const done = arguments[arguments.length - 1];"
        "window.quellet.scenario().then((s) => done({text: s.text, blocks: s.blocks}),"
        "  (e) => done({error: String(e)}));")


def wait_for(predicate, seconds, step=0.01):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(step)
    return predicate()


class CaptureClock:
    """Notes (wall-clock time, frames in the capture file) every 2 ms in a thread: frame F
    reached the recorder at the first noted time its count exceeded F (later by the monitor's
    and the recorder's latency than it sounded, about 20 ms here). Wall-clock time, as the
    browser's event times (performance.timeOrigin + event.timeStamp) are."""

    def __init__(self, path):
        self.path = path
        self.notes = []
        self.running = True
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def frames(self):
        try:
            return os.stat(self.path).st_size // 2
        except OSError:
            return 0

    def _run(self):
        last = -1
        while self.running:
            n = self.frames()
            if n != last:
                self.notes.append((time.time(), n))
                last = n
            time.sleep(0.002)

    def stop(self):
        self.running = False
        self.thread.join(1)

    def time_of(self, frame):
        for t, n in self.notes:
            if n > frame:
                return t
        return None

    def frame_at(self, t):
        """The frames recorded by time t (wall-clock, as the clock notes it; the last note
        before it)."""
        n = 0
        for when, frames in self.notes:
            if when > t:
                break
            n = frames
        return n
