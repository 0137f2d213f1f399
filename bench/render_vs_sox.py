#!/usr/bin/env python3
"""Times quellet-render against SoX synthesising the same number of frames of a sine at
48000 Hz, 16-bit mono, to /dev/null. Prints the median wall and CPU time of each and the ratio.

    render_vs_sox.py PATH-TO-QUELLET-RENDER [MINUTES-OF-AUDIO] [RUNS]
"""
import os
import resource
import statistics
import subprocess
import sys
import time

tool = sys.argv[1]
minutes = float(sys.argv[2]) if len(sys.argv) > 2 else 10.0
runs = int(sys.argv[3]) if len(sys.argv) > 3 else 5
rate = 48000
blocks = int(minutes * 60 * rate / 4096)
frames = blocks * 4096
scenario = f"rate {rate}\nstart\namp 33\nrender {blocks}\n".encode()
sox = ["sox", "-n", "-r", str(rate), "-b", "16", "-c", "1", "-t", "raw", "/dev/null",
       "synth", f"{frames}s", "sine", "523.251", "vol", "0.33"]


def timed(cmd, stdin=None):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.perf_counter()
    with open(os.devnull, "wb") as null:
        subprocess.run(cmd, input=stdin, stdout=null, stderr=subprocess.DEVNULL, check=True)
    wall = time.perf_counter() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return wall, cpu


timed([tool], scenario)  # warm-up
timed(sox)
ours, theirs = [], []
for _ in range(runs):  # alternate, so drift in the machine's speed hits both alike
    ours.append(timed([tool], scenario))
    theirs.append(timed(sox))


def med(xs, i):
    return statistics.median(x[i] for x in xs)


def row(name, pairs):
    return f"  {name:14} {med(pairs, 0):8.3f} {med(pairs, 1):8.3f}  " \
        f"{med(pairs, 1) / frames * 1e9:8.2f}"


print(f"{frames} frames ({frames / rate / 60:.1f} min of audio at {rate} Hz), "
      f"median of {runs} runs")
print(f"  {'':14} {'wall s':>8} {'cpu s':>8}  {'ns/frame':>8}")
print(row("quellet-render", ours))
print(row("sox synth", theirs))
ratios = sorted(a[1] / b[1] for a, b in zip(ours, theirs))
print(f"  ratio quellet-render / sox (cpu, pair by pair): median {statistics.median(ratios):.2f}x"
      f" (min {ratios[0]:.2f}x, max {ratios[-1]:.2f}x)")
