#!/usr/bin/python3
"""Whole-program figures of quellet next to sox and pacat playing the same tone, on the
PulseAudio server and X display of the environment (run.sh sets both up). Prints them; asserts
nothing.

    measure.py QUELLET --render QUELLET_RENDER --rate R --server-pid PID... [--seconds S]
               [--rounds N] [--presses N] [--starts N] [--program-env VAR=VALUE...]
    measure.py QUELLET.EXE --wine --rate R [--presses N] [--starts N]

With --wine the program is the Windows one, run under wine in the prefix of the environment
(WINEPREFIX), and only the recorded figures and the start to window are taken: the CPU
windows compare the Linux program with native players.

The CPU windows have one stream alone on the server: no recorder, which with its short latency
would cost the server more than the stream it measures. pacat plays quellet-render's rendering
of the program's start-up tone at the program's latency (two blocks queued); sox synthesises
the tone and takes its own buffer. The figures that need the sink's monitor recorded (first
sound, key press to changed tone) come from a further run of quellet outside those windows.
"""

import argparse
import math
import os
import statistics
import subprocess
import sys
import tempfile
import threading
import time

from Xlib import X, XK, display, error, protocol
from Xlib.ext import xtest

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                "tests", "harness"))
import capture  # noqa: E402
from identity import identity  # noqa: E402

TITLE = identity("QUELLET_CAPTION")
TICKS = os.sysconf("SC_CLK_TCK")
BLOCK = capture.BLOCK
# Seconds a stream plays before its CPU is counted: past the connection and the first fill.
SETTLE = 2
# The streams compared, in the order of the table's columns.
STREAMS = ("quellet", "sox", "pacat")


def cpu_seconds(pid):
    if pid is None:
        return None
    if isinstance(pid, list):
        return sum(cpu_seconds(p) or 0 for p in pid)
    try:
        fields = open("/proc/%d/stat" % pid).read().rsplit(")", 1)[1].split()
    except OSError:
        return None
    return (int(fields[11]) + int(fields[12])) / TICKS


def memory_kib(pid):
    out = {}
    try:
        for line in open("/proc/%d/status" % pid):
            key, _, value = line.partition(":")
            if key in ("VmHWM", "VmRSS"):
                out[key] = int(value.split()[0])
    except OSError:
        pass
    return out


class Recorder:
    """Records the sink's monitor through parec and notes when each piece arrived, so that a
    frame can be placed on the wall clock."""

    def __init__(self, rate):
        self.rate = rate
        self.proc = subprocess.Popen(
            ["parec", "--raw", "--format=s16le", "--channels=1", "--rate=%d" % rate,
             "--device=rig_sink.monitor", "--latency-msec=5"],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.chunks = []
        self.frames = 0
        self.offset = None  # wall clock minus frame time, lower envelope
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def run(self):
        fd = self.proc.stdout.fileno()
        while True:
            data = os.read(fd, 8192)
            now = time.monotonic()
            if not data:
                return
            self.chunks.append(data)
            self.frames += len(data) // 2
            o = now - self.frames / self.rate
            if self.offset is None or o < self.offset:
                self.offset = o

    def wait_flowing(self, timeout=10):
        end = time.monotonic() + timeout
        while self.frames == 0:
            if time.monotonic() > end:
                raise SystemExit("no data from the monitor")
            time.sleep(0.01)

    def stop(self):
        self.proc.terminate()
        self.proc.wait(timeout=5)
        self.thread.join(timeout=5)
        return np.frombuffer(b"".join(self.chunks)[: self.frames * 2], dtype="<i2") \
            .astype(np.int32)

    def time_of(self, frame):
        return self.offset + frame / self.rate


class Display:
    def __init__(self):
        self.d = display.Display()
        self.root = self.d.screen().root

    def window_of(self, pid):
        """The program's shown window: of process `pid`, or by its caption alone when None
        (a Windows program under wine, whose windows belong to wine's own processes)."""
        for w in self.root.query_tree().children:
            try:
                p = w.get_full_property(self.d.intern_atom("_NET_WM_PID"), 0)
                if pid is not None and (p is None or int(p.value[0]) != pid):
                    continue
                name = w.get_full_property(self.d.intern_atom("_NET_WM_NAME"), 0)
                if name is None or name.value.decode() != TITLE:
                    continue
                if w.get_attributes().map_state == X.IsViewable:
                    return w
            except error.XError:
                continue
        return None

    def wait_window(self, pid, timeout=10):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            w = self.window_of(pid)
            if w is not None:
                return w, time.monotonic()
            time.sleep(0.001)
        raise SystemExit("no window within %g s" % timeout)

    def focus(self, w):
        w.set_input_focus(X.RevertToParent, X.CurrentTime)
        self.d.sync()

    def key(self, name, shift=False):
        code = self.d.keysym_to_keycode(XK.string_to_keysym(name))
        shift_code = self.d.keysym_to_keycode(XK.string_to_keysym("Shift_L"))
        if shift:
            xtest.fake_input(self.d, X.KeyPress, shift_code)
        xtest.fake_input(self.d, X.KeyPress, code)
        xtest.fake_input(self.d, X.KeyRelease, code)
        if shift:
            xtest.fake_input(self.d, X.KeyRelease, shift_code)
        self.d.sync()
        return time.monotonic()

    def close(self, w):
        event = protocol.event.ClientMessage(
            window=w, client_type=self.d.intern_atom("WM_PROTOCOLS"),
            data=(32, [self.d.intern_atom("WM_DELETE_WINDOW"), X.CurrentTime, 0, 0, 0]))
        w.send_event(event, event_mask=X.NoEventMask)
        self.d.sync()
        return time.monotonic()


def wait_exit(proc, timeout=10):
    try:
        return proc.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()
        return None


def cpu_window(pid, seconds, pulse):
    """CPU per minute of `pid` and of the server over `seconds` from now, and its memory."""
    c0, s0, t0 = cpu_seconds(pid), cpu_seconds(pulse), time.monotonic()
    time.sleep(seconds)
    c1, s1, t1 = cpu_seconds(pid), cpu_seconds(pulse), time.monotonic()
    figures = {"server_cpu_per_min": (s1 - s0) * 60 / (t1 - t0)}
    if pid is not None:
        figures["cpu_per_min"] = (c1 - c0) * 60 / (t1 - t0)
        figures.update(memory_kib(pid))
    return figures


def measure_quellet_cpu(program, seconds, pulse, env):
    # Nothing else is connected to the server meanwhile: a recorder on the monitor would cost
    # the server more than the stream it measures.
    xd = Display()
    proc = subprocess.Popen([program], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                            env=env)
    w, _ = xd.wait_window(proc.pid)
    time.sleep(SETTLE)
    figures = cpu_window(proc.pid, seconds, pulse)
    t_close = xd.close(w)
    figures["rc"] = wait_exit(proc)
    figures["close_ms"] = 1000 * (time.monotonic() - t_close)
    return figures


def launch(program, env, wine):
    """The program started, and the pid its window is found by (None: by caption)."""
    command = ["wine", program] if wine else [program]
    proc = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL, env=env)
    return proc, None if wine else proc.pid


def measure_quellet_timing(program, rate, presses, env, wine=False):
    """Start to first sound and key press to changed tone, from a recording of the monitor
    that runs from before the start to after the close."""
    xd = Display()
    rec = Recorder(rate)
    rec.wait_flowing()
    t_launch = time.monotonic()
    proc, pid = launch(program, env, wine)
    w, _ = xd.wait_window(pid, 20 if wine else 10)
    figures = {}
    time.sleep(1)
    # Octave buttons 5 and 6 in turn: Tab four times reaches "5" (already chosen), one more "6".
    xd.focus(w)
    for _ in range(5):
        xd.key("Tab")
        time.sleep(0.05)
    press_times = []
    for i in range(presses):
        if i:
            xd.key("Tab", shift=(i % 2 == 1))
            time.sleep(0.3)
        press_times.append(xd.key("space"))
        time.sleep(1.0)
    xd.close(w)
    figures["rc"] = wait_exit(proc)
    time.sleep(0.3)
    x = rec.stop()
    result, _ = capture.analyse(x, rate)
    ramp = result["ramp"]
    if result["onset"] is not None:
        figures["sound_ms"] = 1000 * (rec.time_of(result["onset"]) - t_launch)
    # Each press is answered by the first fade-out that starts after it.
    starts = [rec.time_of(c["zero_start"] - ramp) for c in result["changes"]
              if c["zero_start"] is not None]
    latencies = []
    for t in press_times:
        later = [s - t for s in starts if s > t]
        if later and later[0] < 1.0:
            latencies.append(1000 * later[0])
    figures["latencies_ms"] = latencies
    return figures


def measure_player(cmd, seconds, pulse):
    proc = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(SETTLE)
    figures = cpu_window(proc.pid, seconds, pulse)
    figures["rc"] = wait_exit(proc, seconds + 10)
    return figures


def sox_command(rate, seconds):
    # sox asks the server for its own rate; give it the sink's so both streams are alike.
    return ["sox", "-q", "-n", "-r", str(rate), "-c", "1", "-b", "16", "-t", "pulseaudio",
            "default", "synth", str(seconds + SETTLE + 1), "sine", "523.251", "vol", "0.33"]


def render_tone(tool, rate, seconds, path):
    """The program's start-up tone, as long as a player needs, rendered to a raw file."""
    blocks = math.ceil((seconds + SETTLE + 1) * rate / BLOCK)
    script = "rate %d\nstart\nrender 1\namp 33\nrender %d\n" % (rate, blocks)
    with open(path, "wb") as out:
        subprocess.run([tool], input=script.encode(), stdout=out, check=True)


def pacat_latency_ms(rate):
    # The program keeps two blocks queued.
    return round(2 * BLOCK * 1000 / rate)


def pacat_command(rate, path):
    return ["pacat", "--raw", "--format=s16le", "--channels=1", "--rate=%d" % rate,
            "--latency-msec=%d" % pacat_latency_ms(rate), path]


def measure_starts(program, count, wine=False):
    xd = Display()
    times = []
    for _ in range(count):
        t = time.monotonic()
        proc, pid = launch(program, dict(os.environ), wine)
        w, shown = xd.wait_window(pid, 20 if wine else 10)
        times.append(1000 * (shown - t))
        time.sleep(0.3)
        xd.close(w)
        wait_exit(proc)
    return times


def main():
    p = argparse.ArgumentParser()
    p.add_argument("program")
    p.add_argument("--render", help="quellet-render, for the tone pacat plays")
    p.add_argument("--rate", type=int, required=True)
    p.add_argument("--server-pid", type=int, action="append",
                   help="a process of the sound server; repeat for each (PipeWire has three)")
    p.add_argument("--wine", action="store_true",
                   help="the program is quellet.exe: the recorded figures and starts only")
    p.add_argument("--seconds", type=float, default=20)
    p.add_argument("--rounds", type=int, default=3,
                   help="CPU windows of each stream, taken in turn; medians are printed")
    p.add_argument("--presses", type=int, default=8)
    p.add_argument("--starts", type=int, default=5)
    p.add_argument("--program-env", action="append", default=[], metavar="VAR=VALUE",
                   help="set for quellet alone (e.g. PULSE_LATENCY_MSEC=60); repeatable")
    a = p.parse_args()
    if a.wine:
        return measure_wine(a)
    if not a.render or not a.server_pid:
        p.error("--render and --server-pid are needed for the CPU windows")

    pulse = a.server_pid
    env = dict(os.environ)
    env.update(item.split("=", 1) for item in a.program_env)
    runs = {name: [] for name in STREAMS + ("idle",)}
    with tempfile.TemporaryDirectory() as tmp:
        tone = os.path.join(tmp, "tone.raw")
        render_tone(a.render, a.rate, a.seconds, tone)
        # Every CPU window has the one stream alone on the server; the streams take turns so
        # that what else the machine does falls on all of them alike.
        for _ in range(a.rounds):
            runs["quellet"].append(measure_quellet_cpu(a.program, a.seconds, pulse, env))
            runs["sox"].append(measure_player(sox_command(a.rate, a.seconds), a.seconds, pulse))
            runs["pacat"].append(measure_player(pacat_command(a.rate, tone), a.seconds, pulse))
            runs["idle"].append(cpu_window(None, a.seconds, pulse))
    timing = measure_quellet_timing(a.program, a.rate, a.presses, env)
    starts = measure_starts(a.program, a.starts)

    def median(name, key):
        values = [r[key] for r in runs[name] if r.get(key) is not None]
        return statistics.median(values) if values else None

    def seconds_of(name, key):
        values = [r[key] for r in runs[name] if r.get(key) is not None]
        if not values:
            return "-"
        if len(values) == 1:
            return "%.2f s" % values[0]
        return "%.2f s (%.2f..%.2f)" % (statistics.median(values), min(values), max(values))

    def ms_spread(values):
        return "%.0f ms (%.0f..%.0f)" % (statistics.median(values), min(values), max(values))

    def mb(name, key):
        kib = median(name, key)
        return "%.1f MB" % (kib / 1024) if kib else "-"

    row = "%-46s %-22s %-22s %s"

    def per_stream(label, figure, key):
        print(row % ((label,) + tuple(figure(name, key) for name in STREAMS)))

    print("Whole program at %d Hz, private null sink on %s; CPU over %g s of tone scaled to a "
          "minute, %s, each stream alone on the server%s"
          % (a.rate, os.environ.get("RIG_SERVER") or "pulseaudio", a.seconds,
             "median of %d turns" % a.rounds if a.rounds > 1 else "one turn",
             "; quellet with " + " ".join(a.program_env) if a.program_env else ""))
    print(row % ("", "quellet", "sox synth sine", "pacat --latency-msec=%d"
                 % pacat_latency_ms(a.rate)))
    per_stream("CPU time per minute of tone", seconds_of, "cpu_per_min")
    per_stream("  the server's CPU per minute meanwhile", seconds_of, "server_cpu_per_min")
    per_stream("resident memory, peak (VmHWM)", mb, "VmHWM")
    per_stream("resident memory, while playing (VmRSS)", mb, "VmRSS")
    print("%-46s %s" % ("the server's CPU per minute, nothing playing",
                        seconds_of("idle", "server_cpu_per_min")))
    print("%-46s %s" % ("start to window shown, median of %d" % len(starts), ms_spread(starts)))
    print("Recorded from the monitor, outside the CPU windows:")
    if "sound_ms" in timing:
        print("%-46s %s" % ("start to first sound at the sink", "%.0f ms" % timing["sound_ms"]))
    lat = timing["latencies_ms"]
    if lat:
        print("%-46s %s" % ("key press to the tone's change, median of %d" % len(lat),
                            ms_spread(lat)))
    else:
        print("key press to the tone's change: no change found in the capture")
    close = [r["close_ms"] for r in runs["quellet"]]
    print("%-46s %s" % ("close request to exit, median of %d" % len(close),
                        "%.0f ms" % statistics.median(close)))
    print("(the sink's clock is placed by the monitor's arrival times: a few ms either way; "
          "one block lasts %.1f ms)" % (1000 * BLOCK / a.rate))
    codes = {name: [r["rc"] for r in rs if "rc" in r] for name, rs in runs.items()}
    codes["quellet"].append(timing["rc"])
    bad = {name: c for name, c in codes.items() if any(rc != 0 for rc in c)}
    if bad:
        print("note: exit codes " + ", ".join("%s %s" % (n, c) for n, c in bad.items()))
    return 0


def measure_wine(a):
    env = dict(os.environ)
    timing = measure_quellet_timing(a.program, a.rate, a.presses, env, wine=True)
    starts = measure_starts(a.program, a.starts, wine=True)
    lat = timing["latencies_ms"]
    print("quellet.exe under wine at %d Hz (%d blocks of %.1f ms queued):"
          % (a.rate, wine_blocks(a.rate), 1000 * BLOCK / a.rate))
    if lat:
        print("  %-44s %.0f ms (%.0f..%.0f)" % ("key press to the tone's change, median of %d"
                                                % len(lat), statistics.median(lat), min(lat),
                                                max(lat)))
    else:
        print("  key press to the tone's change: no change found in the capture")
    if "sound_ms" in timing:
        print("  %-44s %.0f ms" % ("start to first sound (Wine's first start)", timing["sound_ms"]))
    print("  %-44s %.0f ms (%.0f..%.0f)" % ("start to window shown, median of %d" % len(starts),
                                            statistics.median(starts), min(starts), max(starts)))
    if timing["rc"] != 0:
        print("  note: exit code %s" % timing["rc"])
    return 0


def wine_blocks(rate):
    # As the wave-out stream keeps them: as many as hold two blocks' time at 48000 Hz.
    return max(2, -(-2 * rate // 48000))


if __name__ == "__main__":
    sys.exit(main())
