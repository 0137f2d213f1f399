#!/usr/bin/env python3
"""Checks that a capture of a sink's monitor holds one continuous tone, for paths where the
server converts (another rate, a move between sinks, a restart) and bit-for-bit comparison
cannot apply.

    continuity_check.py CAPTURE RATE HZ DBFS [--start smooth|cut] [--end fade|cut] [--events N]
                        [--graph-drops FRAMES]

CAPTURE is raw s16le mono at RATE. From the first to the last sound there must be one stretch
of tone at HZ (within 0.1 %) and DBFS (within 0.3 dB): no dip below half its level, and no
discontinuity, found by the second difference of the samples, which for a sine of peak A is at
most A (2 pi HZ / RATE)^2 (plus the kink where a glide of the level starts) and which a lost,
repeated or cut-in piece exceeds many times over.
--start smooth (the default): the tone rises from silence without a click (the program's own
glide); cut: it may begin at full level mid-wave (a stream moved in from another sink).
--end fade (the default): it ends in the close's fade, below -60 dBFS; cut: it may stop at
full level (moved away, or the server killed).

--events N: the server reconfigured its graph N times while the tone played (another quantum,
another rate) and may lose or repeat a few frames each time: up to N discontinuities, 50 ms
apart at least, each reported, and no more than N + 1 stretches of tone, those shorter than
50 ms not measured.

Dropouts of the audio path below the program (a short silence, after which the tone goes on
where it stopped or in its own place) are found from the tone's phase and judged as every
capture check judges them (tests/harness/capture.py); the stretches on both sides of one count
as one, and a stretch's pitch and level come from its pieces clear of them.
--graph-drops FRAMES: the graph runs cycles of FRAMES frames and may drop one now and then; the
cycle after a dropped one may come out of place too, so the discontinuities within two cycles
of a dropout are the dropout's.

Prints the figures: seconds of tone, pitch, level, the largest second difference against its
limit, the end level. Exit status 0 when every check passes, 1 otherwise.
"""

import argparse
import math
import os
import sys

import numpy as np

from capture import (FULL_SCALE, analyse, clear_pieces, dbfs, frequency,
                     frequency_of_pieces, judge_dropouts, load, tone_dropouts)

END_LIMIT_DBFS = -60.0
# Dither (a difference of two draws in -0.5..0.5) and the truncation each add up to a sample
# to the second difference; a resampler's rounding a little more.
STEP_SLACK = 8.0
# The amplitude glide's coefficient is 80 / rate: its first step is that share of the level.
GLIDE_RATE = 80.0
# At a cut start or end the samples may jump for this long (a resampler spreads the step over
# its filter's length).
CUT_SECONDS = 0.005
# With --events, stretches shorter than this count as stretches but are not measured.
SLIVER_SECONDS = 0.05


def envelope_ring(rate):
    """Frames the envelope rings for around a silence's edges (5 ms)."""
    return max(1, rate // 200)


def measure_clear(x, seg, env, rate):
    """Pitch and level of a stretch from its pieces clear of dropped cycles: the silence of one
    adds zero crossings and pulls the envelope down around it. The pitch from the longest
    piece, or where none is long enough from the zero crossings of all of them. The stretch
    as it was where no drop lies in it, or too little is clear to measure."""
    edge = envelope_ring(rate)
    split = clear_pieces(x, seg["start"], seg["end"])
    if len(split) == 1:
        return seg
    pieces = [(lo + edge, hi - edge) for lo, hi in split if hi - lo > 4 * edge]
    if sum(hi - lo for lo, hi in pieces) < SLIVER_SECONDS * rate:
        return seg
    level = float(np.median(np.concatenate([env[lo:hi] for lo, hi in pieces])))
    lo, hi = max(pieces, key=lambda p: p[1] - p[0])
    if hi - lo >= SLIVER_SECONDS * rate:
        # One piece long enough: the finest reading (a drop that ran dry shifts the phase of
        # what follows it).
        return dict(seg, hz=frequency(x, lo, hi, rate), dbfs=dbfs(level))
    hz = frequency_of_pieces(x, pieces, rate)
    return seg if hz is None else dict(seg, hz=hz, dbfs=dbfs(level))


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("capture")
    ap.add_argument("rate", type=int)
    ap.add_argument("hz", type=float)
    ap.add_argument("dbfs", type=float)
    ap.add_argument("--start", choices=("smooth", "cut"), default="smooth")
    ap.add_argument("--end", choices=("fade", "cut"), default="fade")
    ap.add_argument("--events", type=int, default=0)
    ap.add_argument("--graph-drops", type=int, default=0, metavar="FRAMES")
    args = ap.parse_args()
    x = load(args.capture)
    # A tone cut in or off at full level leaves a sliver of a stretch at that edge (the envelope
    # rings there): not a stretch of its own.
    result, env = analyse(x, args.rate, cut=[end for end, how in (("start", args.start),
                                                                  ("end", args.end))
                                             if how == "cut"])
    if result["onset"] is None:
        print("FAIL: %s is silent (%d frames)" % (os.path.basename(args.capture), x.size))
        return 1
    a, e = result["onset"], result["end"]
    cut = int(CUT_SECONDS * args.rate)
    segments = result["segments"]
    # Dropouts of the audio path below the program, judged as every capture check judges them
    # (tests/harness/capture.py); the stretches on both sides of one count as one.
    findings = tone_dropouts(x, a, e + 1, args.rate, args.hz)
    lines, dropout_failures = judge_dropouts(findings, args.rate, e - a)
    drops = [(at, at + d[0]) for _, at, d in findings]
    ring = envelope_ring(args.rate)
    merged = []
    for seg in segments:
        gap = (merged[-1]["end"], seg["start"]) if merged else None
        if gap and any(gap[0] - ring <= z0 and z1 <= gap[1] + ring
                       and gap[1] - gap[0] <= z1 - z0 + 2 * ring for z0, z1 in drops):
            longer = max(merged[-1], seg, key=lambda t: t["end"] - t["start"])
            merged[-1] = dict(longer, start=merged[-1]["start"], end=seg["end"],
                              seconds=(seg["end"] - merged[-1]["start"]) / args.rate)
        else:
            merged.append(seg)
    segments = [measure_clear(x, s, env, args.rate) for s in merged]
    ok = True
    print("%s: %d frames, sound from %.3f s to %.3f s"
          % (os.path.basename(args.capture), x.size, a / args.rate, e / args.rate))
    for s in segments:
        print("  tone %.3f s at %.3f Hz, %.2f dBFS (from %.3f s)"
              % (s["seconds"], s["hz"] or 0, s["dbfs"], s["start"] / args.rate))
    if not 1 <= len(segments) <= 1 + args.events:
        print("FAIL: %d stretches of tone, one continuous expected" % len(segments))
        ok = False
    for s in segments:
        # Between two of a graph's dropped cycles a sliver too short to measure may stand.
        if args.events and s["end"] - s["start"] < SLIVER_SECONDS * args.rate:
            continue
        if s["hz"] is None or abs(s["hz"] / args.hz - 1) > 0.001:
            print("FAIL: pitch %s Hz, %.3f expected" % (s["hz"], args.hz))
            ok = False
        if abs(s["dbfs"] - args.dbfs) > 0.3:
            print("FAIL: level %.2f dBFS, %.2f expected" % (s["dbfs"], args.dbfs))
            ok = False

    # Discontinuities, over the whole sound (with the silence around it).
    lo = max(1, a - 1 + (cut if args.start == "cut" else 0))
    if args.end == "cut":
        hi = e + 2 - cut
    else:
        # Once the close's fade is below the end limit, what comes is inaudible by that limit
        # (the stream may end there).
        audible = np.flatnonzero(np.abs(x) >= FULL_SCALE * 10 ** (END_LIMIT_DBFS / 20))
        hi = int(audible[-1]) + 2 if audible.size else e + 2
    hi = min(x.size - 1, hi)
    xf = x.astype(np.float64)
    d2 = (np.abs(xf[lo + 1 : hi + 1] - 2 * xf[lo:hi] + xf[lo - 1 : hi - 1]) if hi > lo
          else np.zeros(1))
    peak = float(np.abs(x[a : e + 1]).max())
    w = 2 * math.pi * args.hz / args.rate
    # The sine's own curvature, plus the kink where the amplitude starts to glide (a step of at
    # most peak * GLIDE_RATE / rate between two frames), plus the dither.
    limit = 1.5 * peak * w * w + peak * GLIDE_RATE / args.rate + STEP_SLACK
    worst = int(np.argmax(d2))
    print("largest second difference %.0f at %.3f s (limit %.0f)"
          % (d2[worst], (lo + worst) / args.rate, limit))
    for line in lines:
        print(line)
    for f in dropout_failures:
        print("FAIL: " + f)
        ok = False
    # A dropout's own edges are no discontinuity; where the graph drops cycles, the cycle after
    # a dropped one may come out of place too (seen on a busy machine: 256 frames of silence,
    # 256 of tone, then a jump): the discontinuities within two cycles of a drop are the drop's.
    margin = 2 + 2 * args.graph_drops

    def in_drop(i):
        return any(b0 - margin <= lo + i <= b1 + margin for b0, b1 in drops)

    jumps = []
    for i in [j for j in np.flatnonzero(d2 > limit).tolist() if not in_drop(j)]:
        if not jumps or i - jumps[-1] > args.rate // 20:
            jumps.append(i)
    for i in jumps[: args.events]:
        print("graph change: a discontinuity at %.3f s" % ((lo + i) / args.rate))
    if len(jumps) > args.events:
        print("FAIL: a discontinuity (a click, a lost or repeated piece) at %.3f s"
              % ((lo + jumps[args.events]) / args.rate))
        ok = False
    if args.start == "smooth":
        first = float(np.abs(x[a : a + max(1, args.rate // 1000)]).max())
        print("first millisecond of sound peaks at %.0f (%.1f dBFS)" % (first, dbfs(first)))
        if first > 0.25 * peak:
            print("FAIL: the tone starts at %.0f, not from silence" % first)
            ok = False
    if args.end == "fade":
        print("end level %.1f dBFS (limit %.0f)" % (result["end_dbfs"], END_LIMIT_DBFS))
        if result["end_dbfs"] > END_LIMIT_DBFS:
            print("FAIL: the stream was cut while the tone still sounded")
            ok = False
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
