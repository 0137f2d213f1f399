#!/usr/bin/python3
"""Reads a raw s16le mono capture of the program's tone (the null sink's monitor) and tells
what was heard: where the tone starts, its segments with frequency and level, the pitch
changes between them with their run of exact silence, and the level at which the stream
ended. It can also rebuild the whole capture bit for bit with quellet-render, given the user
actions in the order they were made. Dropouts of the audio path below the program (a short
silence, after which the rendering goes on) are reported and judged by the harness's limits
(tests/harness/capture.py); the tone is then measured with them mended.

    analyze.py summary CAPTURE --rate R
    analyze.py check CAPTURE --rate R [--tones F,F,...] [--render PATH --actions A;A;...]
                     [--close] [--end-max-dbfs DB] [--min-exact-seconds S]
    analyze.py peaks CAPTURE --rate R --from S --to S [--count N] [--tones F,F,...]

`check` prints its findings and exits 1 when one of the given expectations fails.
"""

import argparse
import math
import sys

import numpy as np

from capture import (BLOCK, align_startup, analyse, dbfs, end_window, first_fault,
                     follow, judge_dropouts, last_nonzero, load, mend, onset, render,
                     spectral_peaks)


# --- bit-exact reconstruction with quellet-render --------------------------------------

def explained(x, c0, ref, offset):
    """(first capture frame the rendering does not explain, dropouts aside; the findings;
    the shift there)."""
    findings, shift = follow(x, ref, offset, c0, x.size)
    return first_fault(findings, x.size), findings, shift


def reconstruct(x, rate, tool, actions):
    """Finds the block at which each action reached the engine and compares the capture
    with the rendering bit for bit, dropouts of the audio path aside. Returns (schedule,
    offset, first unexplained frame, findings, shift, rendering), or None when not even the
    start-up tone matches."""
    c0 = onset(x)
    total = int(math.ceil(x.size / BLOCK)) + 2
    # The window sets the start-up amplitude at an unknown block: the onset fixes the block
    # grid once that block is known.
    found = align_startup(x, rate, tool, ((0, k) for k in range(0, c0 // BLOCK + 2)))
    if found is None:
        return None
    _, k, offset = found
    schedule = [(k, "amp 33")]
    ref = render(tool, rate, schedule, total)
    upto, findings, shift = explained(x, c0, ref, offset)
    for command in actions:
        # Every action lands between two blocks and changes the samples from the first
        # frames of the next one on, so the first difference tells its block.
        if upto >= x.size:
            break
        guess = (upto - offset - shift) // BLOCK
        best = None
        for j in range(max(schedule[-1][0], guess - 2), guess + 2):
            r = render(tool, rate, schedule + [(j, command)], total)
            e = explained(x, c0, r, offset)
            if e[0] > upto and (best is None or e[0] > best[1][0]):
                best = (j, e, r)
        if best is None:
            break
        schedule.append((best[0], command))
        (upto, findings, shift), ref = best[1], best[2]
    return schedule, offset, upto, findings, shift, ref


# --- command line --------------------------------------------------------------------

def fmt_hz(f):
    return "-" if f is None else "%.3f" % f


def print_summary(result):
    rate = result["rate"]
    print("capture: %d frames at %d Hz (%.3f s); ramp %d frames"
          % (result["frames"], rate, result["frames"] / rate, result["ramp"]))
    if result["onset"] is None:
        print("no tone: every frame is 0")
        return
    print("onset at frame %d (%.3f s)" % (result["onset"], result["onset"] / rate))
    for i, s in enumerate(result["segments"]):
        print("segment %d: frames %d..%d (%.3f s): %s Hz, %.2f dBFS"
              % (i, s["start"], s["end"], s["seconds"], fmt_hz(s["hz"]), s["dbfs"]))
    for i, c in enumerate(result["changes"]):
        print("change %d: dip below half level %d frames, exact-zero run %d frames at %s, "
              "smallest |sample| %s"
              % (i, c["width"], c["zero_frames"], c["zero_start"], c["min_abs"]))
    print("stream ends at frame %d (%.3f s): peak of the last %d frames %d = %.1f dBFS"
          % (result["end"], result["end"] / rate, end_window(rate, result["segments"]),
             result["end_peak"],
             result["end_dbfs"]))


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("command", choices=["summary", "check", "peaks"])
    p.add_argument("capture")
    p.add_argument("--rate", type=int, required=True)
    p.add_argument("--tones", help="expected frequencies of the segments, comma-separated")
    p.add_argument("--tolerance", type=float, default=0.1, help="Hz, default 0.1")
    p.add_argument("--render", help="quellet-render, for the bit-exact comparison")
    p.add_argument("--actions", default="",
                   help="scenario commands of the user's actions in order, ';'-separated; "
                   "commands of one action (landing between the same two blocks) "
                   "','-separated")
    p.add_argument("--close", action="store_true",
                   help="the capture ends with a close request (amplitude 0)")
    p.add_argument("--end-max-dbfs", type=float, help="the stream must end below this level")
    p.add_argument("--min-exact-seconds", type=float, default=0.5,
                   help="bit-exact stretch required from the onset, default 0.5")
    p.add_argument("--from", dest="t_from", type=float)
    p.add_argument("--to", dest="t_to", type=float)
    p.add_argument("--count", type=int, default=2)
    a = p.parse_args()

    x = load(a.capture)
    if a.command == "peaks":
        lo = int((a.t_from or 0) * a.rate)
        hi = int(a.t_to * a.rate) if a.t_to else x.size
        peaks = spectral_peaks(x[lo:hi], a.rate, a.count)
        for f, level in peaks:
            print("%.3f Hz %.2f dBFS" % (f, level))
        if a.tones:
            # Each expected tone must be one of the peaks, and all of them well above the
            # rest of the spectrum (a tone's level is about -9.6 dBFS here).
            wanted = [float(t) for t in a.tones.split(",")]
            for want in wanted:
                if not any(abs(f - want) <= a.tolerance and level > -30 for f, level in peaks):
                    print("FAIL: no peak at %.3f Hz" % want)
                    return 1
            for f, level in peaks:
                if level > -30 and not any(abs(f - w) <= a.tolerance for w in wanted):
                    print("FAIL: a tone at %.3f Hz that should not sound" % f)
                    return 1
        return 0

    failures = []
    rec = None
    if a.command == "check" and a.render and onset(x) is not None:
        actions = [s.strip() for s in a.actions.split(";") if s.strip()]
        if a.close:
            actions.append("amp 0")
        rec = reconstruct(x, a.rate, a.render, actions)
        if rec is None:
            failures.append("the start-up tone matches the rendering for no start block")
    # The tone is measured as the program played it: each dropout of the audio path below it
    # (reported, and judged, with the rendering) filled with what it stood in for.
    heard = x
    if rec is not None:
        schedule, offset, upto, findings, shift, ref = rec
        lines, dropout_failures = judge_dropouts(findings, a.rate, last_nonzero(x) - onset(x))
        if lines:
            heard = mend(x, ref, findings)
            print("\n".join(lines))
            print("(segments and changes below are of the capture with its dropouts mended)")
        failures += dropout_failures
    result, _ = analyse(heard, a.rate)
    print_summary(result)
    if a.command == "summary":
        return 0

    if result["onset"] is None:
        failures.append("no tone in the capture")
    if a.tones:
        want = [float(t) for t in a.tones.split(",")]
        got = [s["hz"] for s in result["segments"]]
        if len(got) != len(want):
            failures.append("%d tone segments, expected %d" % (len(got), len(want)))
        for i, (g, w) in enumerate(zip(got, want)):
            if g is None or abs(g - w) > a.tolerance:
                failures.append("segment %d: %s Hz, expected %.3f" % (i, fmt_hz(g), w))
        for i, c in enumerate(result["changes"]):
            if c["zero_frames"] < 1:
                failures.append("change %d passes no exact-zero frame" % i)
            # Half of the fade-out and half of the fade-in lie below half level.
            if not 0.8 * result["ramp"] <= c["width"] <= 1.25 * result["ramp"] + 2:
                failures.append("change %d: dip of %d frames, a fade of one ramp (%d) expected"
                                % (i, c["width"], result["ramp"]))
    if rec is not None:
        c0 = onset(x)
        print("rendering: %s; block 0 at capture frame %d"
              % (", ".join("%s before block %d" % (c, b) for b, c in schedule), offset))
        first = next((at for _, at, _ in findings), upto)
        print("bit-exact from the onset for %d frames (%.3f s), up to capture frame %d"
              % (first - c0, (first - c0) / a.rate, first))
        if first < upto:
            print("explained by the rendering, dropouts aside, up to capture frame %d" % upto)
        if upto - c0 < a.min_exact_seconds * a.rate:
            failures.append("bit-exact for only %.3f s" % ((upto - c0) / a.rate))
        # Everything the device played must be the rendering: the capture may stop
        # matching only where the stream ended, after the last sound.
        end = last_nonzero(x)
        if upto <= end:
            fault = next((f for f in findings if f[1] == upto and f[0] != "dropout"), None)
            detail = ""
            if fault is not None and fault[0] == "differs":
                detail = " (%d, rendered %d)" % fault[2]
            elif fault is not None and fault[0] == "lost":
                detail = " (%d frames of the rendering lost)" % fault[2]
            failures.append("capture differs from the rendering at frame %d%s" % (upto, detail))
        if len(schedule) < 1 + len(actions):
            failures.append("no block at which '%s' explains the capture"
                            % actions[len(schedule) - 1])
        elif a.close:
            # Where the capture falls silent for good the rendering may still sound: that is
            # the tone the reset of the stream cut off.
            e = end + 1 - offset - shift
            after = np.abs(ref[e : e + end_window(a.rate, result["segments"])])
            cut = int(after.max()) if after.size else 0
            print("after the stream's last sound the rendering goes on at peak %d "
                  "(%.1f dBFS), %.1f ms after the close request's block"
                  % (cut, dbfs(cut), 1000.0 * (e - schedule[-1][0] * BLOCK) / a.rate))
    if a.end_max_dbfs is not None and result["onset"] is not None:
        if result["end_dbfs"] > a.end_max_dbfs:
            failures.append("the stream ends at %.1f dBFS, above %.1f dBFS"
                            % (result["end_dbfs"], a.end_max_dbfs))
    for f in failures:
        print("FAIL: " + f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
