#!/usr/bin/env python3
"""Checks a capture of the null sink's monitor against quellet-render's rendering.

    pcm_check.py RENDER_TOOL RATE CAPTURE

The driver starts the stream, sets the amplitude to 33 % once audioInit has returned, plays,
and closes (amplitude 0, the close wait, audioShutdown). Which block boundaries those setter
calls met depends on thread timing, so the script finds them from the capture, exactly:

  S  the block before which the start pitch was installed (the mixer may have begun first),
  K  the block before which setAmplitude(33) landed: the first sound, aligned on the first
     non-zero sample of both, must match one (S, K) pair sample for sample,
  J  the block before which setAmplitude(0) landed: the first sample where the capture leaves
     the steady tone.

It then requires the capture to equal the rendering of `start` at S, `amp 33` at K and
`amp 0` at J from the first sound to the end of block J + 1, that is through the fade-out,
and reports the level at the point where the sound ends (the peak of the last 5 ms before the
capture falls silent for good). Exit status 0 when the capture matches and that level is below
-60 dBFS, 1 otherwise.
"""

import math
import subprocess
import sys
from array import array

BLOCK = 4096
CUT_LIMIT_DBFS = -60.0


def read_pcm(path):
    samples = array("h")
    with open(path, "rb") as f:
        data = f.read()
    samples.frombytes(data[: len(data) // 2 * 2])
    if sys.byteorder != "little":
        samples.byteswap()
    return samples


def render(tool, rate, commands):
    script = "rate %d\n" % rate + "".join(c + "\n" for c in commands)
    out = subprocess.run([tool], input=script.encode(), stdout=subprocess.PIPE, check=True).stdout
    samples = array("h")
    samples.frombytes(out)
    if sys.byteorder != "little":
        samples.byteswap()
    return samples


def first_nonzero(samples):
    for i, v in enumerate(samples):
        if v != 0:
            return i
    return -1


def last_nonzero(samples):
    for i in range(len(samples) - 1, -1, -1):
        if samples[i] != 0:
            return i
    return -1


def scenario(s, k, j, total):
    cmds = []
    if s:
        cmds.append("render %d" % s)
    cmds += ["start", "render %d" % (k - s), "amp 33"]
    if j is None:
        cmds.append("render %d" % (total - k))
    else:
        cmds += ["render %d" % (j - k), "amp 0", "render %d" % (total - j)]
    return cmds


def dbfs(peak):
    return 20 * math.log10(peak / 32767.0) if peak > 0 else float("-inf")


def main():
    if len(sys.argv) != 4:
        print(__doc__, file=sys.stderr)
        return 2
    tool, rate, capture_path = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    cap = read_pcm(capture_path)
    c0 = first_nonzero(cap)
    if c0 < 0:
        print("FAIL: the capture is silent (%d samples)" % len(cap))
        return 1
    sound = len(cap) - c0
    print("capture: %d samples, first sound at %d" % (len(cap), c0))

    # The onset: one block after the first non-zero sample identifies (S, K).
    probe = cap[c0 : c0 + BLOCK]
    found = None
    for k in range(0, 24):
        for s in range(0, k + 1):
            ref = render(tool, rate, scenario(s, k, None, k + 2))
            r0 = first_nonzero(ref)
            if r0 >= 0 and ref[r0 : r0 + BLOCK] == probe:
                found = (s, k, r0)
                break
        if found:
            break
    if not found:
        print("FAIL: the first sound matches no rendering of the start (S <= K < 24)")
        return 1
    s, k, r0 = found
    total = (r0 + sound) // BLOCK + 4

    # The close: the first sample where the capture leaves the steady tone.
    steady = render(tool, rate, scenario(s, k, None, total))
    d = next((i for i in range(sound) if cap[c0 + i] != steady[r0 + i]), None)
    if d is None:
        print("FAIL: the capture never leaves the steady tone")
        return 1
    j = (r0 + d) // BLOCK
    if j <= k:
        print("FAIL: the capture leaves the steady tone in block %d, before the tone began" % j)
        return 1

    ref = render(tool, rate, scenario(s, k, j, total))
    end = (j + 2) * BLOCK - r0  # through block J + 1, relative to the first sound
    if end > sound:
        print("FAIL: the capture ends %d samples into the fade-out, before block %d ends"
              % (sound, j + 1))
        return 1
    mismatch = next((i for i in range(end) if cap[c0 + i] != ref[r0 + i]), None)
    print("start pitch before block %d, amp 33 before block %d, amp 0 before block %d" % (s, k, j))

    # Where the sound ends.
    e = last_nonzero(cap)
    window = max(1, rate * 5 // 1000)
    tail = cap[max(c0, e - window + 1) : e + 1]
    peak = max(abs(v) for v in tail)
    level = dbfs(peak)
    at = e - c0 + r0  # the same point in the rendering
    rendered_peak = max(abs(v) for v in ref[max(r0, at - window + 1) : at + 1])
    print("end of sound: %.1f ms after amp 0; peak of its last 5 ms %d = %.1f dBFS "
          "(rendering there %.1f dBFS; limit %.0f dBFS)"
          % ((at - j * BLOCK) * 1000.0 / rate, peak, level, dbfs(rendered_peak), CUT_LIMIT_DBFS))
    ok = True
    if mismatch is not None:
        print("FAIL: sample %d after the first sound differs: captured %d, rendered %d"
              % (mismatch, cap[c0 + mismatch], ref[r0 + mismatch]))
        ok = False
    else:
        print("bit-exact: %d samples from the first sound through the fade-out" % end)
    if level > CUT_LIMIT_DBFS:
        print("FAIL: the stream was cut while the tone still sounded")
        ok = False
    return 0 if ok else 1

if __name__ == "__main__":
    sys.exit(main())
