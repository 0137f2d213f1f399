#!/usr/bin/python3
"""Checks what the Windows program played under Wine, from a raw s16le mono capture of the
null sink's monitor, with the harness's capture analysis (tests/harness/capture.py).

    wine_analysis.py exact CAPTURE --rate R --render TOOL [--close] [--min-tone-seconds S]
                     [--max-dropouts N [--stalls T,T,...]]
        The start-up tone (and, with --close, the fade after the close request) against
        quellet-render, frame by frame. Every difference is reported: a dropout of Wine's
        audio path (silence, then the rendering goes on), frames lost, or a sample of other
        value (with both values). Fails when less than S seconds (default 1) of tone were
        captured, when any sample differs in value, when frames were lost without a dropout,
        when the dropouts are longer or more than the harness tolerates (capture.py), or,
        with --close, when the stream ends while the rendering is still above -60 dBFS, or
        when there were more than N dropouts. A dropout that begins within STALL_SECONDS
        after one of the times T (capture seconds) is not counted: Wine's server stalled
        every process of the session then (it saves the registry every 30 s), whatever the
        program had queued.
    wine_analysis.py tones CAPTURE --rate R --marks F,F,... --expect TONE,TONE,... [--end F]
        Frequency and level of the tone after each mark (a capture frame at which a user
        action was made) up to the next mark, or the end frame F (the close request). TONE is
        [~]HZ@PCT[:K=DB/K=DB/...]: HZ within 0.05 Hz and PCT (per cent of full scale) within 1;
        with "~" the tone (above 1 kHz) came in through one fade to exact silence after the
        mark; with
        harmonics K (2 the octave) the pitch is the fundamental's spectral peak, the level the
        peak's, and harmonic K is DB below the fundamental within HARMONIC_DB, or, for DB
        "off", more than HARMONIC_OFF_DB below.
    wine_analysis.py resumed CAPTURE --rate R --expect HZ@PCT [--from F] [--from-silence]
                     [--min-tone-seconds S]
        The tone after frame F (0): the first sound after it, then at least S seconds (1) of
        tone at HZ within 0.05 Hz and PCT within 1, measured from SETTLE_SECONDS after that
        sound to the end. With --from-silence the tone must begin from silence, through the
        glide: its first millisecond below RESUME_JUMP of its steady level.
"""

import argparse
import math
import os
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "harness"))
import capture  # noqa: E402
from capture import BLOCK  # noqa: E402

CUT_LIMIT_DBFS = -60.0
# Differences from the rendering told one by one before the walk gives up (dropouts of Wine's
# audio path, judged as capture.py says, are not counted).
FAULTS_REPORTED = 50
# Time after an action before its tone is measured: hand-off, two blocks in flight, Wine's
# own buffering, the fades of a pitch change and the glide of an amplitude change.
SETTLE_SECONDS = 0.4
# How long after a registry save of Wine's server its stall can still silence the stream: the
# save itself (10-20 ms), Wine's audio buffering after it and the slack of our estimate of the
# server's start (the silences came 0.1 to 0.2 s after it).
STALL_SECONDS = 1.0
# A tone that comes back through the glide (a time constant of 12.5 ms) is at about a tenth of
# its level after 1 ms; one that jumps back is at its full level at once.
RESUME_JUMP = 0.25
# A harmonic of a voice against its table; one left out against the dither's floor.
HARMONIC_DB = 0.5
HARMONIC_OFF_DB = 50.0
# How a change through silence looks in the 1 ms peaks: the least is the bottom, below
# FADE_BOTTOM of the tone's peak (a ramp of 15.6 ms down and one up leave about 6 % in the
# 1 ms around the silence), and FADE_PROBE_MS either side of it the ramps are about half way
# (a cut or a dropout would be at full level before it, a jump at full level after).
FADE_BOTTOM = 0.15
FADE_PROBE_MS = 8
FADE_HALF = (0.2, 0.8)
# Where the fade is looked for after the mark: the action's way to the mixer and Wine's
# buffering (SETTLE_SECONDS) and a little more.
FADE_SEARCH_SECONDS = 0.6


def render(tool, rate, pitch_block, amp_block, close_block, blocks):
    """quellet-render with the start pitch landing before block `pitch_block`, the start-up
    amplitude before `amp_block` and, unless None, the close's amplitude 0 before
    `close_block`."""
    schedule = [(amp_block, "amp 33")]
    if close_block is not None:
        schedule.append((close_block, "amp 0"))
    return capture.render(tool, rate, schedule, blocks, start=pitch_block)


def align_startup(x, rate, tool):
    """(pitch block, amplitude block, offset); the mixer may already render block 0 when the
    start pitch is installed."""
    c0 = capture.onset(x)
    return capture.align_startup(x, rate, tool, ((p, a) for p in (0, 1)
                                                 for a in range(p, c0 // BLOCK + 2)))


def peak_dbfs(y):
    return capture.dbfs(float(np.max(np.abs(y)))) if y.size else -math.inf


def exact(a):
    x = capture.load(a.capture)
    rate = a.rate
    c0 = capture.onset(x)
    if c0 is None:
        print("FAIL: the capture is silent")
        return 1
    found = align_startup(x, rate, a.render)
    if found is None:
        print("FAIL: the start-up tone matches the rendering for no start block")
        return 1
    pitch_block, amp_block, offset = found
    print("start pitch before block %d, start-up amplitude before block %d; block 0 at "
          "capture frame %d" % (pitch_block, amp_block, offset))
    total = (x.size - offset) // BLOCK + 2
    close_block = None
    ref = render(a.render, rate, pitch_block, amp_block, None, total)
    findings, shift = capture.follow(x, ref, offset, c0, x.size, FAULTS_REPORTED)
    if a.close:
        # The close request lands at an unknown block, shortly before the first frame that
        # the rendering without it fails to explain; the right block explains everything.
        trouble = next((f for f in findings if f[0] in ("differs", "silent")), None)
        if trouble is not None:
            near = (trouble[1] - offset - shift) // BLOCK
            best = None
            for j in range(max(amp_block + 1, near - 3), near + 2):
                r = render(a.render, rate, pitch_block, amp_block, j, total)
                fj, sj = capture.follow(x, r, offset, c0, x.size, FAULTS_REPORTED)
                bad = next((f[1] for f in fj if f[0] == "differs"), x.size)
                if best is None or bad > best[0]:
                    best = (bad, j, r, fj, sj)
            _, close_block, ref, findings, shift = best
            print("close request before block %d" % close_block)
    failures = []
    first = next((f[1] for f in findings if f[0] != "silent"), x.size)
    print("bit-exact from the onset (capture frame %d) for %d frames (%.3f s)"
          % (c0, first - c0, (first - c0) / rate))
    unexplained = next((f[1] for f in findings if f[0] in ("lost", "differs")), x.size)
    if unexplained > first:
        print("every sound explained up to capture frame %d (%.3f s)"
              % (unexplained, unexplained / rate))
    tone_end = next((f[1] for f in findings if f[0] == "silent"), x.size)
    lines, dropout_failures = capture.judge_dropouts(findings, rate, tone_end - c0)
    for line in lines:
        print(line)
    failures += dropout_failures
    stalls = [float(t) for t in a.stalls.split(",") if t] if a.stalls else []
    dropouts = [at for kind, at, _ in findings if kind == "dropout"]
    stalled = [at for at in dropouts if any(0 <= at / rate - t < STALL_SECONDS for t in stalls)]
    if stalled:
        print("%d of the dropouts within %g s after a registry save of Wine's server (at %s s)"
              % (len(stalled), STALL_SECONDS, ", ".join("%.1f" % t for t in stalls)))
    counted = len(dropouts) - len(stalled)
    if a.max_dropouts is not None and counted > a.max_dropouts:
        failures.append("%d dropouts in the tone, at most %d allowed" % (counted, a.max_dropouts))
    if tone_end - c0 < a.min_tone_seconds * rate:
        failures.append("only %.3f s of tone" % ((tone_end - c0) / rate))
    for kind, at, detail in findings:
        t = at / rate
        if kind == "lost":
            print("difference: %d frames lost at capture frame %d (%.3f s)" % (detail, at, t))
            failures.append("frames were lost")
        elif kind == "differs":
            got, want = detail
            print("difference: capture frame %d (%.3f s) is %d, the rendering %d (by %d)"
                  % (at, t, got, want, got - want))
            failures.append("sample values differ from the rendering")
        elif kind == "silent":
            level = peak_dbfs(ref[detail : detail + max(1, rate // 400)])
            print("the stream ends at capture frame %d (%.3f s) where the rendering is at "
                  "%.1f dBFS" % (at, t, level))
            if a.close and level > CUT_LIMIT_DBFS:
                failures.append("the close cut the tone at %.1f dBFS" % level)
            elif not a.close:
                failures.append("the tone stopped while the program ran")
    if a.close:
        end = capture.last_nonzero(x)
        window = max(1, rate // 400)
        print("last sound at capture frame %d (%.3f s), %.1f ms after the close block; peak "
              "of its last %d frames %.1f dBFS"
              % (end, end / rate, 1000.0 * (end - offset - shift - close_block * BLOCK) / rate,
                 window, peak_dbfs(x[max(0, end + 1 - window) : end + 1])))
    for f in dict.fromkeys(failures):
        print("FAIL: " + f)
    return 1 if failures else 0


def parse_tone(text):
    """([~]HZ@PCT[:K=DB/...]) -> (through silence, hz, pct, {k: db or None})."""
    faded = text.startswith("~")
    tone, _, spec = text.lstrip("~").partition(":")
    hz, pct = (float(v) for v in tone.split("@"))
    harmonics = {}
    for item in spec.split("/") if spec else []:
        k, db = item.split("=")
        harmonics[int(k)] = None if db == "off" else float(db)
    return faded, hz, pct, harmonics


def fade_through_silence(x, mark, end, peak, rate):
    """None when the tone after `mark` (up to `end`) went down by a ramp to exact silence and
    came up again by one, or else what it did instead."""
    ms = rate // 1000
    n = (end - mark) // ms
    if n <= 2 * FADE_PROBE_MS:
        return "too short a stretch to look for the fade"
    peaks = np.abs(x[mark : mark + n * ms]).reshape(n, ms).max(axis=1) / peak
    bottom = FADE_PROBE_MS + int(np.argmin(peaks[FADE_PROBE_MS : n - FADE_PROBE_MS]))
    if peaks[bottom] >= FADE_BOTTOM:
        return "no fade to silence (the least 1 ms peak %.0f %%)" % (100 * peaks[bottom])
    before, after = peaks[bottom - FADE_PROBE_MS], peaks[bottom + FADE_PROBE_MS]
    at = (mark + bottom * ms) / rate
    if not FADE_HALF[0] < before < FADE_HALF[1] or not FADE_HALF[0] < after < FADE_HALF[1]:
        return ("no ramp at the silence at %.3f s (%.0f %% %d ms before, %.0f %% after)"
                % (at, 100 * before, FADE_PROBE_MS, 100 * after))
    if not np.any(x[mark + (bottom - 1) * ms : mark + (bottom + 2) * ms] == 0):
        return "the fade at %.3f s does not reach exact silence" % at
    print("  through exact silence at %.3f s, %.0f %% %d ms before and %.0f %% after"
          % (at, 100 * before, FADE_PROBE_MS, 100 * after))
    return None


def harmonic_faults(seg, rate, hz, harmonics):
    """What differs between the harmonics of `seg` and the table `harmonics`, one text each."""
    peaks = capture.spectral_peaks(seg, rate, 24)

    def level(k):
        near = [db for f, db in peaks if abs(f - k * hz) < 0.01 * hz]
        return max(near) if near else -math.inf
    fundamental = level(1)
    faults, heard = [], []
    for k, want in sorted(harmonics.items()):
        got = level(k) - fundamental
        heard.append("%d: %.2f dB" % (k, got))
        if want is None and got > -HARMONIC_OFF_DB:
            faults.append("harmonic %d at %.2f dB, expected none" % (k, got))
        elif want is not None and abs(got - want) > HARMONIC_DB:
            faults.append("harmonic %d at %.2f dB, expected %.2f" % (k, got, want))
    print("  harmonics against the fundamental: " + ", ".join(heard))
    return faults


def tones(a):
    x = capture.load(a.capture)
    rate = a.rate
    marks = [int(m) for m in a.marks.split(",")]
    expect = [parse_tone(e) for e in a.expect.split(",")]
    if len(marks) != len(expect):
        print("FAIL: %d marks for %d expected tones" % (len(marks), len(expect)))
        return 1
    failures = []
    for i, (mark, (faded, hz, pct, harmonics)) in enumerate(zip(marks, expect)):
        lo = mark + int(SETTLE_SECONDS * rate)
        hi = marks[i + 1] if i + 1 < len(marks) else (a.end or x.size)
        # A dropout of Wine's audio path (two or more exact zeros: the tone itself never
        # rests on zero) would shift the zero crossings after it: the pitch is measured on
        # the longest stretch without one, the level on the tone's frames only.
        pieces = capture.clear_pieces(x, lo, hi)
        gaps = len(pieces) - 1
        p0, p1 = max(pieces, key=lambda p: p[1] - p[0])
        f = capture.frequency(x, p0, p1, rate) if p1 > p0 else None
        if harmonics and p1 > p0:
            # A voice's overtones move its zero crossings: the pitch is the fundamental's.
            f = min(capture.spectral_peaks(x[p0:p1].astype(np.float64), rate, 4),
                    key=lambda peak: abs(peak[0] - hz))[0]
        seg = np.concatenate([x[a0:a1] for a0, a1 in pieces]).astype(np.float64)
        level = 100.0 * math.sqrt(2.0 * float(np.mean(seg * seg))) / capture.FULL_SCALE \
            if seg.size else 0.0
        if harmonics and seg.size:
            level = 100.0 * float(np.max(np.abs(seg))) / capture.FULL_SCALE
        ok = f is not None and abs(f - hz) <= 0.05 and abs(level - pct) <= 1.0
        print("after mark %d (%.3f s): %s Hz at %.2f %% (expected %.3f Hz at %g %%)%s%s"
              % (i, mark / rate, "-" if f is None else "%.3f" % f, level, hz, pct,
                 "; %d dropouts, pitch from %.3f s of tone" % (gaps, (p1 - p0) / rate)
                 if gaps else "", "" if ok else "  <- wrong"))
        if not ok:
            failures.append("tone %d" % i)
        if harmonics and p1 > p0:
            for fault in harmonic_faults(x[p0:p1].astype(np.float64), rate, hz, harmonics):
                failures.append("tone %d: %s" % (i, fault))
        if faded and seg.size:
            fault = fade_through_silence(x, mark, min(hi, mark + int(FADE_SEARCH_SECONDS * rate)),
                                         float(np.max(np.abs(seg))), rate)
            if fault:
                failures.append("tone %d: %s" % (i, fault))
    for f in failures:
        print("FAIL: " + f)
    return 1 if failures else 0


def resumed(a):
    x = capture.load(a.capture)
    rate = a.rate
    hz, pct = (float(v) for v in a.expect.split("@"))
    nz = np.flatnonzero(x[a.start :])
    if nz.size == 0:
        print("FAIL: no sound after capture frame %d" % a.start)
        return 1
    first = a.start + int(nz[0])
    lo = first + int(SETTLE_SECONDS * rate)
    failures = []
    print("first sound at capture frame %d (%.3f s)" % (first, first / rate))
    if x.size - lo < a.min_tone_seconds * rate:
        print("FAIL: only %.3f s of tone after the first sound" % ((x.size - first) / rate))
        return 1
    pieces = capture.clear_pieces(x, lo, x.size)
    p0, p1 = max(pieces, key=lambda p: p[1] - p[0])
    f = capture.frequency(x, p0, p1, rate)
    seg = x[p0:p1].astype(np.float64)
    level = 100.0 * math.sqrt(2.0 * float(np.mean(seg * seg))) / capture.FULL_SCALE
    print("tone %s Hz at %.2f %% over %.3f s (expected %.3f Hz at %g %%)%s"
          % ("-" if f is None else "%.3f" % f, level, (p1 - p0) / rate, hz, pct,
             "; %d dropouts" % (len(pieces) - 1) if len(pieces) > 1 else ""))
    if f is None or abs(f - hz) > 0.05 or abs(level - pct) > 1.0:
        failures.append("the tone is not %g Hz at %g %%" % (hz, pct))
    if a.from_silence:
        steady = float(np.max(np.abs(x[p0:p1])))
        head = float(np.max(np.abs(x[first : first + max(1, rate // 1000)])))
        print("first millisecond at %.1f %% of the steady level" % (100.0 * head / steady))
        if head > RESUME_JUMP * steady:
            failures.append("the tone came back with a jump, not from silence")
    for f in failures:
        print("FAIL: " + f)
    return 1 if failures else 0


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("command", choices=["exact", "tones", "resumed"])
    p.add_argument("capture")
    p.add_argument("--rate", type=int, required=True)
    p.add_argument("--render")
    p.add_argument("--close", action="store_true")
    p.add_argument("--min-tone-seconds", type=float, default=1.0)
    p.add_argument("--max-dropouts", type=int)
    p.add_argument("--stalls")
    p.add_argument("--marks")
    p.add_argument("--expect")
    p.add_argument("--end", type=int)
    p.add_argument("--from", dest="start", type=int, default=0)
    p.add_argument("--from-silence", action="store_true")
    a = p.parse_args()
    return {"exact": exact, "tones": tones, "resumed": resumed}[a.command](a)


if __name__ == "__main__":
    sys.exit(main())
