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
`amp 0` at J from the first sound to the end of block J + 1, that is through the fade-out
(dropouts of the audio path aside, reported and judged as tests/harness/capture.py says),
and reports the level at the point where the sound ends (the peak of the last 5 ms before the
capture falls silent for good). Exit status 0 when the capture matches and that level is below
-60 dBFS, 1 otherwise.
"""

import sys

import numpy as np

from capture import (BLOCK, align_startup, dbfs, first_fault, follow,
                     judge_dropouts, last_nonzero, load, onset, render)

CUT_LIMIT_DBFS = -60.0


def main():
    if len(sys.argv) != 4:
        print(__doc__, file=sys.stderr)
        return 2
    tool, rate, capture_path = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    cap = load(capture_path)
    c0 = onset(cap)
    if c0 is None:
        print("FAIL: the capture is silent (%d samples)" % cap.size)
        return 1
    sound = cap.size - c0
    print("capture: %d samples, first sound at %d" % (cap.size, c0))

    # The onset: one block after the first non-zero sample identifies (S, K).
    found = align_startup(cap, rate, tool, ((s, k) for k in range(0, 24) for s in range(0, k + 1)))
    if not found:
        print("FAIL: the first sound matches no rendering of the start (S <= K < 24)")
        return 1
    s, k, offset = found
    r0 = c0 - offset
    total = (r0 + sound) // BLOCK + 4

    # The close: the first sample where the capture leaves the steady tone (a dropout of the
    # audio path does not).
    steady = render(tool, rate, [(k, "amp 33")], total, start=s)
    findings, shift = follow(cap, steady, offset, c0, cap.size)
    d = first_fault(findings, cap.size)
    if d == cap.size:
        print("FAIL: the capture never leaves the steady tone")
        return 1
    j = (d - offset - shift) // BLOCK
    if j <= k:
        print("FAIL: the capture leaves the steady tone in block %d, before the tone began" % j)
        return 1

    ref = render(tool, rate, [(k, "amp 33"), (j, "amp 0")], total, start=s)
    through = (j + 2) * BLOCK  # the rendering's frames up to the end of block J + 1
    findings, shift = follow(cap, ref, offset, c0, cap.size)
    fault = next((f for f in findings if f[0] in ("differs", "lost")), None)
    silent = next((f for f in findings if f[0] == "silent"), None)
    print("start pitch before block %d, amp 33 before block %d, amp 0 before block %d" % (s, k, j))
    lines, failures = judge_dropouts(findings, rate, last_nonzero(cap) - c0)
    for line in lines:
        print(line)
    if fault is None and silent is None and cap.size - offset - shift < through:
        print("FAIL: the capture ends %d samples into the fade-out, before block %d ends"
              % (cap.size - offset - shift - j * BLOCK, j + 1))
        return 1
    if fault is not None and fault[1] - offset - shift < through:
        failures.append("sample %d after the first sound differs (%s)"
                        % (fault[1] - c0, "captured %d, rendered %d" % fault[2]
                           if fault[0] == "differs" else "%d frames lost" % fault[2]))

    # Where the sound ends.
    e = last_nonzero(cap)
    window = max(1, rate * 5 // 1000)
    peak = int(np.abs(cap[max(c0, e - window + 1) : e + 1]).max())
    level = dbfs(peak)
    at = e - offset - shift  # the same point in the rendering
    rendered_peak = int(np.abs(ref[max(r0, at - window + 1) : at + 1]).max())
    print("end of sound: %.1f ms after amp 0; peak of its last 5 ms %d = %.1f dBFS "
          "(rendering there %.1f dBFS; limit %.0f dBFS)"
          % ((at - j * BLOCK) * 1000.0 / rate, peak, level, dbfs(rendered_peak), CUT_LIMIT_DBFS))
    ok = not failures
    for f in failures:
        print("FAIL: " + f)
    if ok:
        print("bit-exact%s: %d samples of the rendering from the first sound through the "
              "fade-out" % (" but for the dropouts" if lines else "", through - r0))
    if level > CUT_LIMIT_DBFS:
        print("FAIL: the stream was cut while the tone still sounded")
        ok = False
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
