#!/usr/bin/python3
"""What a screen reader says: the real Orca on the test's own X display, session bus and
accessibility bus, each phrase read from its debug log, keys typed with xdotool as a user
types them. One table of steps with what must be heard after each, run on the Linux window or
on the web page in Firefox ESR.

    orca_check.py window QUELLET OUT_DIR
    orca_check.py page PAGE_DIR OUT_DIR

Prints each step with everything Orca said after its last key; exits 1 when a step's words
were not heard, or heard more often than they may be.
A page step that waits for work on the page itself (its WAITS column) is reported but not
counted while that work is named in PAGE_WORK_PENDING. Needs DISPLAY (Xvfb,
no window manager), DBUS_SESSION_BUS_ADDRESS with the accessibility bus launched, HOME and
the XDG folders private to the test, and a sound server for the program or browser.
"""

import collections
import json
import os
import pty
import re
import shutil
import signal
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "harness"))
from browser import serve  # noqa: E402
import marionette  # noqa: E402
import pyatspi  # noqa: E402

# The page's work not merged yet: its steps are shown, not counted. Remove a name once the
# page does it, and its steps count like every other.
PAGE_WORK_PENDING = set()

SKIP = "skip"  # a step not taken on that side
UNIT = r" ?(%| percent)"
SELECTED = r"(?<!not )\bselected\b"
CENTS = r"\bcents\b"


class Once(str):
    """A phrase that must be heard exactly once from the step's first key on: a choice is
    spoken by its control or by the status, never by both (the list's new value and then the
    status's "A4 445Hz" again, or the note's name on Tab and again after Space)."""


class Never(str):
    """A phrase that must not be heard after the step's last key."""


def value(n):
    return r"\b%d%s" % (n, UNIT)


# name, keys (xdotool key names; "type:TEXT" types TEXT; "wheel:up" or "wheel:down" turns
# the mouse wheel a step over the focused control), what must be heard on the window
# and on the page (regular expressions, each matched against the phrases said after the last
# key; None: the step is taken and what is said shown, not judged), and the page's work the
# step waits for.
Step = collections.namedtuple("Step", "name keys window page waits")
START = [r"Amplitude", r"\b33\b"]
# The readout is shown at start, not said.
START_WINDOW = START + [Never(r"\bHz\b")]
STEPS = [
    Step("start: the slider has the focus", [], START_WINDOW, START, None),
    Step("first key: Right on the slider", ["Right"], [value(34)], [value(34)], "first key"),
    Step("End on the slider", ["End"], [value(100)], [value(100)], None),
    Step("Page Up on the slider", ["Prior"], [value(80)], [value(80)], None),
    Step("Right on the slider", ["Right"], [value(81)], [value(81)], None),
    Step("Tab into the octaves", ["Tab"], [r"Octave 2"], [r"Octave 2"], None),
    Step("Tab on to the note A", ["Tab"] * 14, [r"^A\b(?! sharp)"], [r"^A\b(?! sharp)"], None),
    # Orca speaks a radio button's new state after Space only; the page leaves it to the
    # browser, whose radio buttons are as silent after Enter.
    Step("Return on A", ["Return"], [SELECTED, Once(r"A 5, 880\.00 Hz")], None, None),
    Step("Tab to A sharp, Space on it", ["Tab", "space"], [SELECTED],
         [SELECTED, Once(r"\bA sharp\b")], None),
    Step("Tab to the A4 list", ["Tab", "Tab"], [r"A4 tuning", r"440Hz"],
         [r"A4 tuning", r"440Hz"], None),
    Step("Down on the closed list", ["Down"], [r"441Hz"], [Once(r"\b441 ?Hz")], None),
    Step("End on the closed list", ["End"], [r"499Hz"], [r"499Hz"], None),
    Step("Home on the closed list", ["Home"], [r"400Hz"], [r"400Hz"], None),
    Step("Alt+Down opens the list", ["alt+Down"], None, None, None),
    Step("Down in the open list", ["Down"], [r"401Hz"], [r"401Hz"], None),
    # The pitch changed while browsing and was said then: not again.
    Step("Return closes it on its item", ["Return"], [r"401Hz", Never(r"\bHz\b")], [r"401Hz"],
         None),
    Step("typing 445 on the closed list", ["type:445"], [r"445Hz"], [Once(r"\b445 ?Hz")],
         None),
    Step("the wheel down on the closed list", ["wheel:down"], [r"446Hz"], SKIP, None),
    Step("Tab to Reset", ["Tab"], [r"Reset"], [r"Reset"], None),
    Step("Space on Reset", ["space"], [r"440Hz"], [Once(r"\b440 ?Hz")], "live region"),
    # The lists of the temperament, its key and the sound, on A sharp 5; each change of pitch
    # the readout (the page's status) says once, in words, after the list's own item.
    Step("Tab to the Temperament list", ["Tab"],
         [r"Temperament", r"Equal", Never(r"\bHz\b")],
         [r"Temperament", r"Equal", Never(r"\bHz\b")], None),
    Step("Down: Pythagorean", ["Down"],
         [r"Pythagorean", Once(r"A sharp 5, 927\.08 Hz, minus 9\.8 cents")],
         [Once(r"\bPythagorean\b"), Once(r"927\.08 Hz, minus 9\.8 cents"), Once(CENTS)], None),
    Step("End: Just", ["End"],
         [r"Just \(major\)", Once(r"A sharp 5, 950\.40 Hz, plus 33\.2 cents")],
         [Once(r"\bJust \(major\)"), Once(r"950\.40 Hz, plus 33\.2 cents"), Once(CENTS)],
         None),
    Step("typing W: Werckmeister III", ["type:W"],
         [r"Werckmeister III", Once(r"A sharp 5, 936\.55 Hz, plus 7\.8 cents")],
         [Once(r"\bWerckmeister III\b"), Once(r"936\.55 Hz, plus 7\.8 cents"), Once(CENTS)],
         None),
    Step("Tab to the Key list", ["Tab"],
         [r"\bKey\b", r"\bC\b", r"no effect with Equal", Never(r"\bHz\b")],
         [r"\bKey\b", r"\bC\b", r"no effect with Equal", Never(r"\bHz\b")], None),
    Step("typing G on the Key list", ["type:G"],
         [r"^G$", Once(r"A sharp 5, 933\.38 Hz, plus 2\.0 cents")],
         [r"^G\b", Once(r"933\.38 Hz, plus 2\.0 cents"), Once(CENTS)], None),
    Step("Tab to the Sound list", ["Tab"], [r"Sound", r"Sine"], [r"Sound", r"Sine"], None),
    Step("Down: Soft, the pitch unchanged", ["Down"], [r"Soft", Never(r"\bHz\b")],
         [Once(r"\bSoft\b"), Never(r"\bHz\b")], None),
    Step("the page loaded again", ["F5"], SKIP, START, None),
    Step("first key: Tab", ["Tab"], SKIP, [r"Octave 2"], "first key"),
]

# How long a step may take to be heard: at the start (the program or browser coming up), and
# after a key.
START_SECONDS = {"window": 20, "page": 60}
STEP_SECONDS = {"window": 4, "page": 8}
QUIET_SECONDS = 0.5  # no phrase for this long: the step's speech has ended

PHRASE = re.compile(r"SPEECH OUTPUT: '(.*?)' ?(\{.*\})?$")
STARTED = "ORCA: Startup complete"


class Orca:
    """Orca with its own settings folder and braille off. Its speech stays on (with speech
    off it drops its messages, live regions' among them, before they reach the log), and the
    speech server is never started (orca_test.sh forbids it to start): every phrase is still
    logged. Its debug file is a terminal: Python buffers a debug file by lines only there, and
    on a pipe or a plain file the last phrases would stay in the buffer."""

    def __init__(self, out_dir):
        self.phrases = []  # (time, text)
        self.lock = threading.Lock()
        self.started = threading.Event()
        master, slave = pty.openpty()
        self.master = master
        self.log = open(os.path.join(out_dir, "orca.log"), "w")
        # Orca will not start while another Orca of the same user runs anywhere on the machine
        # (it looks for one by name): it runs in a process namespace of its own, where it
        # finds none.
        self.process = subprocess.Popen(
            ["unshare", "--pid", "--fork", "--mount-proc", "orca", "--disable", "braille",
             "--user-prefs", os.path.join(out_dir, "orca-prefs"), "--debug-file", "/dev/stdout"],
            stdin=subprocess.DEVNULL, stdout=slave,
            stderr=open(os.path.join(out_dir, "orca.stderr"), "w"), start_new_session=True)
        os.close(slave)
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        pending = b""
        while True:
            try:
                data = os.read(self.master, 65536)
            except OSError:
                return
            if not data:
                return
            pending += data
            *lines, pending = pending.split(b"\n")
            for raw in lines:
                line = raw.decode("utf-8", "replace").rstrip("\r")
                self.log.write(line + "\n")
                found = PHRASE.search(line)
                if found:
                    with self.lock:
                        self.phrases.append((time.monotonic(), found.group(1).strip()))
                elif STARTED in line:
                    self.started.set()
            self.log.flush()

    def since(self, t):
        with self.lock:
            return [text for at, text in self.phrases if at >= t]

    def last_phrase_time(self):
        with self.lock:
            return self.phrases[-1][0] if self.phrases else 0

    def alive(self):
        return self.process.poll() is None

    def quit(self):
        end_group(self.process)
        os.close(self.master)
        self.log.close()


def end_group(process):
    """Ends a process started in a session of its own, with everything it started."""
    if process.poll() is None:
        try:
            os.killpg(process.pid, signal.SIGTERM)
            process.wait(5)
        except (OSError, subprocess.TimeoutExpired):
            pass
    try:
        os.killpg(process.pid, signal.SIGKILL)
    except OSError:
        pass
    try:
        process.wait(5)
    except subprocess.TimeoutExpired:
        pass


def xdotool(*args, check=True):
    return subprocess.run(["xdotool", *args], capture_output=True, text=True, timeout=10,
                          check=check).stdout


def find_window(query, timeout):
    """The first visible window that `xdotool search QUERY` finds, waited for; None."""
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        found = xdotool("search", "--onlyvisible", *query, check=False).split()
        if found:
            return found[0]
        time.sleep(0.2)
    return None


def focused_middle(pid):
    """The middle of the focused control of the program PID on the screen, as the
    accessibility bus has it; None without one. (Qt 6.4 gives a control's width and height
    wrong in window coordinates, right in the screen's.)"""
    for app in pyatspi.Registry.getDesktop(0):
        if app is None or app.get_process_id() != pid:
            continue
        for window in app:
            control = pyatspi.findDescendant(
                window, lambda a: a.getState().contains(pyatspi.STATE_FOCUSED))
            if control:
                e = control.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
                return e.x + e.width // 2, e.y + e.height // 2
    return None


def send(key, pid):
    """Types KEY into the program PID (or the browser)."""
    if key.startswith("type:"):
        xdotool("type", "--delay", "60", key[len("type:"):])
    elif key.startswith("wheel:"):
        middle = focused_middle(pid)
        if middle is None:
            raise RuntimeError("no focused control to turn the wheel over")
        # X's buttons 4 and 5 are the wheel's steps up and down.
        xdotool("mousemove", str(middle[0]), str(middle[1]),
                "click", "4" if key == "wheel:up" else "5")
    else:
        xdotool("key", key)


def judge(step, side, orca, t, pid):
    """Takes the step, waits until its words are heard (or its time is up) and its speech
    has ended; returns (phrases said after its last key, or since T for a step without keys;
    the expectations not met). A Once is looked for from the step's first key on, the other
    words after its last key."""
    everything = getattr(step, side)
    unheard = [e for e in (everything or []) if isinstance(e, Never)]
    once = [e for e in (everything or []) if isinstance(e, Once)]
    expected = None if everything is None else [e for e in everything
                                                if not isinstance(e, (Never, Once))]
    first = t
    for i, key in enumerate(step.keys):
        if i:
            time.sleep(0.15)
        t = time.monotonic()
        if not i:
            first = t
        send(key, pid)
    limit = (START_SECONDS if not step.keys or step.keys == ["F5"] else STEP_SECONDS)[side]
    end = t + limit
    missing = list(expected or [])
    while time.monotonic() < end and orca.alive():
        heard = orca.since(t)
        missing = [e for e in (expected or []) if not any(re.search(e, p) for p in heard)]
        missing += [e for e in once if not any(re.search(e, p) for p in orca.since(first))]
        quiet = time.monotonic() - max(orca.last_phrase_time(), t) >= QUIET_SECONDS
        if not missing and quiet and (everything or heard):
            break
        if expected is None and quiet and time.monotonic() - t > 1.5:
            break
        time.sleep(0.05)
    heard = orca.since(t)
    for e in once:
        count = sum(len(re.findall(e, p)) for p in orca.since(first))
        if count > 1:
            missing.append("%s once, not %d times" % (e, count))
    missing += ["not %s" % e for e in unheard if any(re.search(e, p) for p in heard)]
    return heard, missing


# The page's quiet profile (marionette.PREFS) with the accessibility service on. Firefox turns
# it on by itself when a screen reader runs as it starts (measured: Orca is started first here);
# the setting, and GNOME_ACCESSIBILITY below, make it so whatever the timing.
FIREFOX_PREFS = dict(marionette.PREFS, **{"accessibility.force_disabled": -1})


def start_window(program, out_dir):
    process = subprocess.Popen(
        [program], stdin=subprocess.DEVNULL,
        stdout=open(os.path.join(out_dir, "quellet.stdout"), "w"),
        stderr=open(os.path.join(out_dir, "quellet.stderr"), "w"),
        env=dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1"), start_new_session=True)
    return process, ["--pid", str(process.pid)]


def start_page(page_dir, out_dir):
    program = shutil.which("firefox-esr") or shutil.which("firefox")
    if not program:
        raise RuntimeError("no firefox-esr on PATH (package firefox-esr)")
    _, address = serve(page_dir)
    profile = os.path.join(out_dir, "firefox-profile")
    shutil.rmtree(profile, ignore_errors=True)
    os.makedirs(profile)
    with open(os.path.join(profile, "user.js"), "w") as f:
        for name, setting in FIREFOX_PREFS.items():
            f.write("user_pref(%s, %s);\n" % (json.dumps(name), json.dumps(setting)))
    process = subprocess.Popen(
        [program, "--no-remote", "--profile", profile, "--new-window", address],
        stdin=subprocess.DEVNULL, stdout=open(os.path.join(out_dir, "firefox.log"), "w"),
        stderr=subprocess.STDOUT, start_new_session=True,
        env=dict(os.environ, GNOME_ACCESSIBILITY="1", MOZ_CRASHREPORTER_DISABLE="1"))
    return process, ["--pid", str(process.pid), "--name", "Quellet"]


def run(side, target, out_dir):
    orca = Orca(out_dir)
    process = None
    try:
        if not orca.started.wait(30):
            print("FAIL: Orca did not start within 30 s (see %s/orca.log, orca.stderr)"
                  % out_dir)
            return 1
        start = start_window if side == "window" else start_page
        process, query = start(target, out_dir)
        window = find_window(query, START_SECONDS[side])
        if not window:
            print("FAIL: no window of the %s within %d s" % (side, START_SECONDS[side]))
            return 1
        # No window manager: the window is given the keyboard focus, as a desktop would.
        t = time.monotonic()
        xdotool("windowfocus", window, check=False)
        failed = waiting = 0
        for step in STEPS:
            expected = getattr(step, side)
            if expected == SKIP:
                continue
            if not orca.alive():
                print("FAIL: Orca ended (see %s/orca.stderr)" % out_dir)
                return 1
            heard, missing = judge(step, side, orca, t, process.pid)
            keys = " ".join(step.keys) or "-"
            said = " / ".join("'%s'" % p for p in heard) or "(nothing)"
            if expected is None:
                verdict = "shown"
            elif not missing:
                verdict = "ok"
                if side == "page" and step.waits in PAGE_WORK_PENDING:
                    verdict = "ok, already (the page's %s)" % step.waits
            elif side == "page" and step.waits in PAGE_WORK_PENDING:
                verdict = "WAITS for the page's %s: not heard %s" % (step.waits, missing)
                waiting += 1
            else:
                verdict = "FAIL: not as expected %s" % missing
                failed += 1
            print("%-34s %-14s %s\n%36s%s" % (step.name, keys[:14], verdict, "", said))
        if waiting:
            print("%d step(s) wait for the page's own work (%s)"
                  % (waiting, ", ".join(sorted(PAGE_WORK_PENDING))))
        return 1 if failed else 0
    finally:
        if process is not None:
            end_group(process)
        orca.quit()


def main(argv):
    if len(argv) != 4 or argv[1] not in ("window", "page"):
        print(__doc__, file=sys.stderr)
        return 2
    # The time limit's TERM ends Orca and the program or browser too.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    return run(argv[1], argv[2], argv[3])


if __name__ == "__main__":
    sys.exit(main(sys.argv))
