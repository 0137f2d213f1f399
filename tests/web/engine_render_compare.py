#!/usr/bin/env python3
"""The native quellet-render against the web build's, byte for byte: samples, state dumps,
messages and exit statuses over one table of scenarios.

    engine_render_compare.py NATIVE-QUELLET-RENDER WEB-BUILD-DIR [NODE]

The web renderer is WEB-BUILD-DIR/tools/quellet-render.js, run by NODE (default: node on the
PATH). Without a web build the test is skipped (exit 77), unless QUELLET_REQUIRE_WEB=1, as
scripts/test sets it, which makes a missing web build a failure.
"""
import hashlib
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "harness"))
import verdict  # noqa: E402
from verdict import check  # noqa: E402

NATIVE = sys.argv[1]
WEB_DIR = sys.argv[2]
NODE = sys.argv[3] if len(sys.argv) > 3 else "node"
WEB = os.path.join(WEB_DIR, "tools", "quellet-render.js")
SKIP = 77

if not os.path.isfile(WEB):
    message = "no web build: %s is missing (emcmake cmake -S . -B %s && cmake --build %s)" % (
        WEB, WEB_DIR, WEB_DIR)
    if os.environ.get("QUELLET_REQUIRE_WEB") == "1":
        print("FAIL", message)
        sys.exit(1)
    print("SKIP", message)
    sys.exit(SKIP)

RATES = [8000, 11025, 22050, 44100, 48000, 96000, 192000, 384000]
# Rates the tool takes although no device gives them: just outside the usable range, far
# outside, below the glide's unit of 80 frames, none at all and negative.
ODD_RATES = [7999, 384001, 1000000, 79, 0, -44100]
REFERENCES = [400, 440, 441, 499]
# A4 values the setter clamps, also as the tool's 32-bit wrap sees them.
CLAMPED_REFERENCES = [399, 500, -1, 0, 2147483647, -2147483648, 4294967737]


def every_note(rate, references):
    """Start-up, then all 60 notes, A4 and the amplitude changing on the way, with states."""
    lines = ["rate %d" % rate, "start", "render 1", "state", "amp 33", "render 2"]
    for note in range(60):
        if note % 12 == 0:
            lines.append("ref %d" % references[(note // 12) % len(references)])
        if note % 7 == 3:
            lines.append("amp %d" % (100 if note % 2 else (note * 13) % 101))
        lines += ["note %d" % note, "render 1"]
        if note % 10 == 9:
            lines.append("state")
    lines += ["render 3", "state"]
    return lines


SCENARIOS = {}
for rate in RATES:
    SCENARIOS["all notes at %d" % rate] = every_note(rate, REFERENCES)
for rate in ODD_RATES:
    SCENARIOS["all notes at the odd rate %d" % rate] = every_note(rate, REFERENCES[::-1])
SCENARIOS["A4 in and out of its range"] = (
    ["rate 48000", "start", "amp 80", "render 2"]
    + [x for i, hz in enumerate(REFERENCES + CLAMPED_REFERENCES)
       for x in ("note %d" % (5 * i % 60), "ref %d" % hz, "render 1", "state")])
SCENARIOS["notes out of range wrap and clamp"] = (
    ["rate 44100", "start", "amp 50", "render 1"]
    + [x for n in (60, 255, 256, 300, -1, -200, 33) for x in ("note %d" % n, "render 1", "state")])
# At 384000 a ramp is 6000 frames: changes land in the middle of a fade-out and a fade-in.
SCENARIOS["changes mid-ramp"] = [
    "rate 384000", "start", "amp 100", "render 3", "note 0", "render 1", "note 59", "render 1",
    "state", "amp 0", "render 1", "ref 499", "amp 65", "render 1", "note 12", "amp 150",
    "render 1", "state", "amp 65636", "ref 400", "render 2", "state"]
SCENARIOS["amplitude steps mid-tone"] = (
    ["rate 96000", "start", "note 45", "render 1"]
    + [x for p in (0, 1, 33, 99, 100, 101, 65535, 65536, 7)
       for x in ("amp %d" % p, "render 2", "state")])
# Long runs: the phase and the glide far from their start, a few million frames each.
SCENARIOS["long tone at 48000"] = [
    "rate 48000", "start", "amp 33", "note 59", "render 1200", "state"]
SCENARIOS["long tone at 384000, then a change"] = [
    "rate 384000", "start", "amp 100", "ref 499", "note 0", "render 1000", "state", "note 47",
    "ref 401", "render 500", "state"]
SCENARIOS["long glide to silence at 8000"] = [
    "rate 8000", "start", "amp 100", "render 40", "amp 0", "render 800", "state", "amp 1",
    "render 200", "state"]
SCENARIOS["long tone at 44100 with every A4"] = (
    ["rate 44100", "start", "amp 47", "note 21"]
    + [x for hz in range(400, 500, 11) for x in ("ref %d" % hz, "render 90")] + ["state"])


def tunings_and_voices(rate):
    """Every temperament on a few keys and every voice, each on notes across the range, and
    values beyond the lists, which clamp; at 8000 the upper notes' harmonics pass the band
    limit."""
    lines = ["rate %d" % rate, "start", "amp 90", "render 1"]
    for temperament in (1, 2, 3, 4, 5, 6, 7, 255, 0):
        for key in (0, 7, 11, 12):
            lines += ["temperament %d" % temperament, "key %d" % key, "render 1",
                      "note %d" % ((temperament * 7 + key) % 60), "render 1"]
        lines.append("state")
    for voice in (1, 2, 3, 4, 256, 0, 3, 3):
        lines += ["voice %d" % voice, "render 1"]
        for note in (0, 33, 47, 59):
            lines += ["note %d" % note, "render 1"]
        lines.append("state")
    return lines


for rate in (8000, 44100, 48000, 96000):
    SCENARIOS["temperaments, keys and voices at %d" % rate] = tunings_and_voices(rate)

# Bad lines end both with the same message and status 2, after the same output.
BAD = {
    "unknown command": ["rate 48000", "start", "render 2", "bogus"],
    "first command not rate": ["start"],
    "negative block count": ["rate 48000", "render -1"],
    "malformed number": ["rate 48000", "amp 1.5"],
    "value missing": ["rate 48000", "note"],
    "value after start": ["rate 48000", "start 5"],
    "two values": ["rate 48000", "ref 440 441"],
}
ARGUMENTS = {"--version": ["--version"], "--help": ["--help"], "unexpected argument": ["-x"]}


def run(command, text):
    """Exit status, stdout's length and digest, stderr; stdout is hashed as it streams."""
    with subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE) as p:
        p.stdin.write(text.encode())
        p.stdin.close()
        digest = hashlib.sha256()
        size = 0
        while True:
            chunk = p.stdout.read(1 << 20)
            if not chunk:
                break
            digest.update(chunk)
            size += len(chunk)
        err = p.stderr.read().decode()
        code = p.wait(timeout=120)
    return code, size, digest.hexdigest(), err


def first_difference(command_a, command_b, text):
    a = subprocess.run(command_a, input=text.encode(), capture_output=True, timeout=120).stdout
    b = subprocess.run(command_b, input=text.encode(), capture_output=True, timeout=120).stdout
    for i in range(0, min(len(a), len(b)), 2):
        if a[i:i + 2] != b[i:i + 2]:
            def sample(x):
                return int.from_bytes(x[i:i + 2], "little", signed=True)
            return "frame %d: %d vs %d" % (i // 2, sample(a), sample(b))
    return "lengths %d vs %d bytes" % (len(a), len(b))


def compare(name, text, arguments=(), expect_status=0):
    native = [NATIVE, *arguments]
    web = [NODE, WEB, *arguments]
    n_code, n_size, n_digest, n_err = run(native, text)
    w_code, w_size, w_digest, w_err = run(web, text)
    check(name + ": native exit status", n_code == expect_status, "exit %d: %s" % (n_code, n_err))
    check(name + ": exit status", w_code == n_code,
          "web %d, native %d: %s" % (w_code, n_code, w_err))
    check(name + ": samples", (w_size, w_digest) == (n_size, n_digest),
          first_difference(native, web, text))
    diff = next((f"line {i + 1}: {a!r} vs {b!r}"
                 for i, (a, b) in enumerate(zip(w_err.splitlines(), n_err.splitlines())) if a != b),
                "%d vs %d lines" % (len(w_err.splitlines()), len(n_err.splitlines())))
    check(name + ": state and messages", w_err == n_err, diff)
    return n_size // 2


started = time.monotonic()
frames = 0
for name, lines in SCENARIOS.items():
    frames += compare(name, "\n".join(lines) + "\n")
for name, lines in BAD.items():
    compare("bad line, " + name, "\n".join(lines) + "\n", expect_status=2)
for name, arguments in ARGUMENTS.items():
    compare("argument " + name, "", arguments,
            expect_status=2 if name.startswith("unexpected") else 0)

# Output that cannot be written: the same message and status 1 (a closed pipe differs by
# design: the native tool dies of SIGPIPE, node ignores the signal and reports the error).
if os.path.exists("/dev/full"):
    text = b"rate 48000\nstart\nrender 50\n"
    with open("/dev/full", "wb") as full:
        n = subprocess.run([NATIVE], input=text, stdout=full, stderr=subprocess.PIPE, timeout=120)
        w = subprocess.run([NODE, WEB], input=text, stdout=full, stderr=subprocess.PIPE,
                           timeout=120)
    check("full disk: status 1", n.returncode == 1 and w.returncode == 1,
          "native %d, web %d" % (n.returncode, w.returncode))
    check("full disk: message", w.stderr == n.stderr, "%r vs %r" % (w.stderr, n.stderr))

print("%d scenarios, %d frames each way in %.1f s"
      % (len(SCENARIOS), frames, time.monotonic() - started))
print(verdict.summary())
sys.exit(verdict.finish())
