#!/usr/bin/env python3
"""quellet-render against the plain model, bit for bit, and its handling of bad scenarios.

    render_tool_test.py PATH-TO-QUELLET-RENDER
    render_tool_test.py node PATH-TO-QUELLET-RENDER.JS      (the web build's)
"""
import os
import random
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "harness"))
import reference_model  # noqa: E402
import verdict  # noqa: E402
from verdict import check  # noqa: E402

TOOL = sys.argv[1:]


def run(scenario):
    p = subprocess.run(TOOL, input=scenario.encode(), capture_output=True, timeout=120)
    return p.returncode, p.stdout, p.stderr.decode()


def model(scenario):
    return reference_model.run_scenario(scenario)


def first_difference(a, b):
    for i in range(0, min(len(a), len(b)), 2):
        if a[i:i + 2] != b[i:i + 2]:
            return "frame %d: %r vs %r" % (i // 2, a[i:i + 2], b[i:i + 2])
    return "lengths %d vs %d" % (len(a), len(b))


# Scenarios written for the cases that matter, then random ones. A state dump after each step
# compares the whole record, not only the samples.
fixed = {
    "start-up at 44100": "rate 44100\nstart\nrender 1\nstate\namp 33\nrender 3\nstate\n",
    "start-up at 96000 then a note":
        "rate 96000\nstart\nrender 2\namp 33\nrender 1\nnote 33\nrender 2\nstate\n",
    "request mid fade-out and mid fade-in":
        "rate 192000\nstart\namp 100\nrender 2\nnote 0\nrender 1\nnote 59\nrender 1\n"
        "ref 441\nrender 1\nnote 12\nrender 3\nstate\n",
    "glide to silence rests": "rate 48000\nstart\namp 100\nrender 2\namp 0\nrender 120\nstate\n",
    "wrapped parameters":
        "rate 22050\nstart\namp 65636\nnote 300\nref -5\nrender 2\nstate\n"
        "ref 4294967737\nrender 1\nstate\n",
    "no rate to speak of": "rate 0\nnote 5\nstart\nstate\n",
    "rate below the glide's unit": "rate 79\nstart\namp 50\nstate\n",
    "back from silence, steady and mid fade-in": (
        "rate 384000\nstart\namp 100\nrender 3\nsilence\nrender 1\nstate\n"
        "note 40\nrender 2\nsilence\nstate\nrender 2\nstate\n"),
    "comments and blanks": "# header\n\nrate 8000\n   \n\tstart\t\n# x\nrender 1\nstate\n",
    "temperaments and keys": (
        "rate 48000\nstart\namp 60\nrender 1\ntemperament 3\nrender 1\nkey 7\nrender 1\n"
        "note 33\ntemperament 6\nstate\nnote 28\nkey 300\ntemperament 9\nrender 2\nstate\n"
        "temperament 0\nkey 2\nrender 1\nstate\n"),
    "voices across the band limit": (
        "rate 44100\nstart\namp 100\nvoice 3\nrender 2\nnote 59\nrender 2\nvoice 2\n"
        "render 1\nvoice 2\nstate\nnote 0\nrender 2\nvoice 0\nrender 1\nvoice 260\nrender 2\n"
        "state\n"),
    "a voice at 8000 Hz and a new rate": (
        "rate 8000\nstart\namp 80\nvoice 1\nnote 59\nrender 2\nsilence\nrender 1\n"
        "temperament 1\nkey 5\nrender 2\nstate\n"),
}
for name, scenario in fixed.items():
    code, out, err = run(scenario)
    want_out, want_err = model(scenario)
    check(name + " exit", code == 0, "exit %d: %s" % (code, err))
    check(name + " samples", out == want_out, first_difference(out, want_out))
    check(name + " state", err == want_err,
          next((f"{a!r} vs {b!r}" for a, b in zip(err.splitlines(), want_err.splitlines())
                if a != b), "lengths"))

rng = random.Random(20261222)
for n in range(12):
    lines = ["rate %d" % rng.choice([44100, 48000, 96000, 22050, 32000, 88200, 11025, 44128])]
    if rng.random() < 0.8:
        lines.append("start")
    for _ in range(rng.randint(4, 10)):
        r = rng.random()
        if r < 0.3:
            lines.append("amp %d" % rng.choice([0, 33, 100, rng.randint(0, 100)]))
        elif r < 0.6:
            lines.append("note %d" % rng.randint(0, 70))
        elif r < 0.75:
            lines.append("ref %d" % rng.randint(390, 510))
        elif r < 0.85:
            lines.append("render %d" % rng.randint(0, 3))
        elif r < 0.9:
            lines.append("silence")
        else:
            lines.append("state")
    lines += ["render 1", "state"]
    scenario = "\n".join(lines) + "\n"
    code, out, err = run(scenario)
    want_out, want_err = model(scenario)
    name = "random scenario %d" % n
    check(name, code == 0 and out == want_out and err == want_err,
          "exit %d; %s\n%s" % (code, first_difference(out, want_out) if out != want_out
                               else "state differs", scenario))

# Random scenarios of temperaments, keys and voices among notes and renders.
rng = random.Random(20270104)
for n in range(8):
    lines = ["rate %d" % rng.choice([8000, 22050, 44100, 48000, 96000]), "start",
             "amp %d" % rng.randint(1, 100)]
    for _ in range(rng.randint(6, 14)):
        lines.append(rng.choice(["temperament %d" % rng.randint(0, 8),
                                 "key %d" % rng.randint(0, 13), "voice %d" % rng.randint(0, 5),
                                 "note %d" % rng.randint(0, 70), "ref %d" % rng.randint(400, 499),
                                 "render %d" % rng.randint(0, 2), "state"]))
    lines += ["render 1", "state"]
    scenario = "\n".join(lines) + "\n"
    code, out, err = run(scenario)
    want_out, want_err = model(scenario)
    name = "random tuning and voice scenario %d" % n
    check(name, code == 0 and out == want_out and err == want_err,
          "exit %d; %s\n%s" % (code, first_difference(out, want_out) if out != want_out
                               else "state differs", scenario))

# Bad scenarios: the line is named, the exit status is 2.
bad = [
    ("rate 48000\nfrobnicate\n", "line 2"),
    ("start\n", "line 1"),
    ("rate 48000\nnote\n", "line 2"),
    ("rate 48000\nnote 1 2\n", "line 2"),
    ("rate 48000\namp 1.5\n", "line 2"),
    ("rate 48000\n\n# c\nref 44O\n", "line 4"),
    ("rate x\n", "line 1"),
    ("rate 48000\nrender -1\n", "line 2"),
    ("rate 48000\nrender 1e3\n", "line 2"),
    ("rate 48000\nstate now\n", "line 2"),
    ("rate 48000\nsilence 1\n", "line 2"),
    ("rate 48000\nRENDER 1\n", "line 2"),
    ("rate 48000\namp -\n", "line 2"),
    ("rate 48000\nnote +\n", "line 2"),
    ("rate 48000\nvoice\n", "line 2"),
    ("rate 48000\nkey 1 2\n", "line 2"),
    ("rate 48000\ntemperament Equal\n", "line 2"),
]
for scenario, where in bad:
    code, out, err = run(scenario)
    check("bad %r exit" % scenario, code == 2, "exit %d" % code)
    check("bad %r message" % scenario, where in err and "quellet-render" in err, err)

# Output of earlier lines is kept when a later line is bad.
code, out, err = run("rate 48000\nrender 1\nbogus\n")
check("partial output kept", code == 2 and len(out) == 8192, "exit %d, %d bytes" % (code, len(out)))
# Empty input is an empty scenario.
code, out, err = run("")
check("empty scenario", code == 0 and out == b"" and err == "")

print(verdict.summary())
sys.exit(verdict.finish())
