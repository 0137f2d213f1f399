#!/usr/bin/python3
"""Reads a raw s16le mono capture of the program's tone (the null sink's monitor) and tells
what was heard: where the tone starts, its segments with frequency and level, the pitch
changes between them with their run of exact silence, and the level at which the stream
ended. It can also rebuild the whole capture bit for bit with quellet-render, given the user
actions in the order they were made.

    analyze.py summary CAPTURE --rate R
    analyze.py check CAPTURE --rate R [--tones F,F,...] [--render PATH --actions A;A;...]
                     [--close] [--end-max-dbfs DB] [--min-exact-seconds S]
    analyze.py peaks CAPTURE --rate R --from S --to S [--count N] [--tones F,F,...]

`check` prints its findings and exits 1 when one of the given expectations fails.
"""

import argparse
import math
import subprocess
import sys

import numpy as np

FULL_SCALE = 32767.0
BLOCK = 4096


def load(path):
    data = open(path, "rb").read()
    data = data[: len(data) // 2 * 2]
    return np.frombuffer(data, dtype="<i2").astype(np.int32)


def ramp_length(rate):
    # One sixty-fourth of a second, halves away from zero.
    return int(math.floor(rate * 0.015625 + 0.5))


def dbfs(value):
    return -math.inf if value <= 0 else 20.0 * math.log10(value / FULL_SCALE)


def onset(x):
    nz = np.flatnonzero(x)
    return int(nz[0]) if nz.size else None


def last_nonzero(x):
    nz = np.flatnonzero(x)
    return int(nz[-1]) if nz.size else None


def envelope(x):
    """Magnitude of the analytic signal: the tone's amplitude at every frame."""
    n = x.size
    if n == 0:
        return np.zeros(0)
    size = 1 << (n - 1).bit_length()
    spectrum = np.fft.fft(x.astype(np.float64), size)
    h = np.zeros(size)
    h[0] = 1.0
    h[1 : size // 2] = 2.0
    h[size // 2] = 1.0
    return np.abs(np.fft.ifft(spectrum * h)[:n])


def runs(mask):
    """(start, end) of each run of True, end exclusive."""
    if mask.size == 0:
        return []
    d = np.diff(np.concatenate(([0], mask.astype(np.int8), [0])))
    return list(zip(np.flatnonzero(d == 1).tolist(), np.flatnonzero(d == -1).tolist()))


def zero_runs(x, start, end):
    return [(start + a, start + b) for a, b in runs(x[start:end] == 0)]


def frequency(x, start, end, rate):
    """Frequency from the upward zero crossings of x[start:end], each placed by linear
    interpolation, with a least-squares line through their times. None below two cycles."""
    seg = x[start:end].astype(np.float64)
    if seg.size < 4:
        return None
    i = np.flatnonzero((seg[:-1] < 0) & (seg[1:] >= 0))
    if i.size < 3:
        return None
    t = i + (-seg[i]) / (seg[i + 1] - seg[i])
    period = float(np.median(np.diff(t)))
    k = np.round((t - t[0]) / period)
    slope, _ = np.polyfit(k, t, 1)
    return rate / slope


def steady_level(env, start, end):
    return float(np.median(env[start:end])) if end > start else 0.0


def end_window(rate, segments):
    last = segments[-1]["hz"] if segments and segments[-1]["hz"] else None
    return max(rate // 400, int(math.ceil(rate / last)) if last else 0)


def analyse(x, rate):
    """Onset, tone segments, pitch changes between them and the stream's end."""
    env = envelope(x)
    ramp = ramp_length(rate)
    result = {"rate": rate, "frames": int(x.size), "ramp": ramp}
    result["onset"] = onset(x)
    result["end"] = last_nonzero(x)
    if result["onset"] is None:
        result.update(segments=[], changes=[], end_dbfs=None)
        return result, env
    reference = float(np.percentile(env[result["onset"] : result["end"] + 1], 95))
    loud = env >= 0.5 * reference
    loud_runs = runs(loud)
    segments = []
    for a, b in loud_runs:
        # The inner part, clear of the fades and the start-up glide, carries the pitch.
        ia, ib = a + ramp, b - ramp
        if ib - ia < 2 * ramp:
            ia, ib = a, b
        f = frequency(x, ia, ib, rate)
        segments.append(
            {"start": a, "end": b, "seconds": (b - a) / rate, "hz": f,
             "dbfs": dbfs(steady_level(env, ia, ib))})
    changes = []
    for (a0, b0), (a1, b1) in zip(loud_runs, loud_runs[1:]):
        zr = zero_runs(x, b0, a1)
        longest = max(zr, key=lambda r: r[1] - r[0]) if zr else None
        # Between two segments the tone must pass through exact silence; the width of the dip
        # below half level tells a fade of one ramp from a cut or a slow glide.
        changes.append(
            {"from": b0, "to": a1, "width": a1 - b0,
             "zero_start": longest[0] if longest else None,
             "zero_frames": (longest[1] - longest[0]) if longest else 0,
             "min_abs": int(np.min(np.abs(x[b0:a1]))) if a1 > b0 else None})
    result["segments"] = segments
    result["changes"] = changes
    # The level where the stream ends: the peak of the last stretch before the last non-zero
    # frame, long enough to hold a whole cycle of the last tone (at least 2.5 ms).
    window = end_window(rate, segments)
    e = result["end"]
    tail = np.abs(x[max(0, e + 1 - window) : e + 1])
    result["end_peak"] = int(tail.max())
    result["end_dbfs"] = dbfs(float(tail.max()))
    return result, env


# --- bit-exact reconstruction with quellet-render --------------------------------------

def render(tool, rate, schedule, blocks):
    """Renders `blocks` blocks at `rate`, applying each (block, command) of `schedule` just
    before that block, as the program's setters land between blocks."""
    lines = ["rate %d" % rate, "start"]
    done = 0
    for block, command in sorted(schedule, key=lambda s: s[0]):
        if block > done:
            lines.append("render %d" % (block - done))
            done = block
        lines.extend(c.strip() for c in command.split(","))
    if blocks > done:
        lines.append("render %d" % (blocks - done))
    out = subprocess.run([tool], input=("\n".join(lines) + "\n").encode(),
                         stdout=subprocess.PIPE, check=True).stdout
    return np.frombuffer(out, dtype="<i2").astype(np.int32)


def matched_frames(x, ref, offset):
    """Frames of x that equal ref from capture frame `offset` - with ref frame 0 at capture
    frame `offset` - counted from x's onset until the first difference."""
    c0 = onset(x)
    start = c0
    n = min(x.size - start, ref.size - (start - offset))
    if n <= 0 or start - offset < 0:
        return 0
    diff = np.flatnonzero(x[start : start + n] != ref[start - offset : start - offset + n])
    return int(diff[0]) if diff.size else n


def reconstruct(x, rate, tool, actions):
    """Finds the block at which each action reached the engine and compares the capture
    with the rendering bit for bit. Returns (schedule, offset, matched frames, rendering),
    or None when not even the start-up tone matches."""
    c0 = onset(x)
    total = int(math.ceil(x.size / BLOCK)) + 2
    # The window sets the start-up amplitude at an unknown block: the onset fixes the block
    # grid once that block is known.
    schedule = offset = None
    for k in range(0, c0 // BLOCK + 2):
        ref = render(tool, rate, [(k, "amp 33")], k + 3)
        r0 = onset(ref)
        if r0 is not None and matched_frames(x, ref, c0 - r0) >= min(BLOCK, x.size - c0):
            schedule, offset = [(k, "amp 33")], c0 - r0
            break
    if schedule is None:
        return None
    ref = render(tool, rate, schedule, total)
    matched = matched_frames(x, ref, offset)
    for command in actions:
        # Every action lands between two blocks and changes the samples from the first
        # frames of the next one on, so the first difference tells its block.
        first = c0 + matched
        if first >= x.size:
            break
        guess = (first - offset) // BLOCK
        best = None
        for j in range(max(schedule[-1][0], guess - 2), guess + 2):
            r = render(tool, rate, schedule + [(j, command)], total)
            m = matched_frames(x, r, offset)
            if m > matched and (best is None or m > best[1]):
                best = (j, m, r)
        if best is None:
            break
        schedule.append((best[0], command))
        matched, ref = best[1], best[2]
    return schedule, offset, matched, ref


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

    result, _ = analyse(x, a.rate)
    print_summary(result)
    if a.command == "summary":
        return 0

    failures = []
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
    if a.render and result["onset"] is not None:
        actions = [s.strip() for s in a.actions.split(";") if s.strip()]
        if a.close:
            actions.append("amp 0")
        rec = reconstruct(x, a.rate, a.render, actions)
        if rec is None:
            failures.append("the start-up tone matches the rendering for no start block")
        else:
            schedule, offset, matched, ref = rec
            print("rendering: %s; block 0 at capture frame %d"
                  % (", ".join("%s before block %d" % (c, b) for b, c in schedule), offset))
            upto = result["onset"] + matched
            print("bit-exact from the onset for %d frames (%.3f s), up to capture frame %d"
                  % (matched, matched / a.rate, upto))
            if matched < a.min_exact_seconds * a.rate:
                failures.append("bit-exact for only %.3f s" % (matched / a.rate))
            # Everything the device played must be the rendering: the capture may stop
            # matching only where the stream ended, after the last sound.
            if upto <= result["end"]:
                failures.append("capture differs from the rendering at frame %d (%d, rendered %d)"
                                % (upto, x[upto], ref[upto - offset]))
            if len(schedule) < 1 + len(actions):
                failures.append("no block at which '%s' explains the capture"
                                % actions[len(schedule) - 1])
            else:
                if a.close:
                    # Where the capture falls silent for good the rendering may still sound:
                    # that is the tone the reset of the stream cut off.
                    e = result["end"] + 1 - offset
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


def spectral_peaks(x, rate, count):
    """The `count` strongest spectral peaks (Hann window, parabolic interpolation of the
    log magnitude), strongest first, with the sine level each stands for."""
    n = x.size
    w = np.hanning(n)
    pad = 4  # finer bins for the interpolation
    spectrum = np.abs(np.fft.rfft(x * w, pad * n))
    mag = np.log(spectrum + 1e-12)
    peaks = []
    order = np.argsort(spectrum)[::-1]
    taken = np.zeros(spectrum.size, dtype=bool)
    for i in order:
        if len(peaks) == count:
            break
        if i == 0 or i >= spectrum.size - 1 or taken[i]:
            continue
        taken[max(0, i - 8 * pad) : i + 8 * pad + 1] = True
        a, b, c = mag[i - 1], mag[i], mag[i + 1]
        d = 0.5 * (a - c) / (a - 2 * b + c)
        level = 2.0 * math.exp(b - 0.25 * (a - c) * d) / w.sum()
        peaks.append(((i + d) * rate / (pad * n), dbfs(level)))
    return peaks


if __name__ == "__main__":
    sys.exit(main())
