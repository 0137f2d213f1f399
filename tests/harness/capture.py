"""The capture analysis every test and benchmark that listens to the sink shares: a raw s16le
mono capture of the null sink's monitor read, measured, and set against quellet-render's
rendering of the same user actions.

Reading and measuring
    load(path)                      the capture as int32 frames (numpy)
    analyse(x, rate, cut=())        (result, envelope): onset, last non-zero frame ("end"), the
                                    tone segments (start, end, seconds, hz, dbfs), the pitch
                                    changes between them (the dip below half level, its run of
                                    exact zeros) and the level where the stream ends. `cut`
                                    names the ends ("start", "end") where x may begin or end
                                    mid-tone (a stretch cut out of a longer capture, a stream
                                    cut off as it played): see CUT_SECONDS
    onset(x), last_nonzero(x)       first and last non-zero frame, None when silent
    frequency(x, start, end, rate)  the pitch of x[start:end] from its zero crossings
    frequency_of_pieces(x, pieces, rate)
                                    the same over pieces of one tone with gaps between them
    clear_pieces(x, start, end)     x[start:end] cut at its dropouts' silences
    spectral_peaks(x, rate, count)  the strongest peaks: [(hz, dbfs)]
    envelope, runs, zero_runs, steady_level, end_window, ramp_length, dbfs

Against the rendering
    render(tool, rate, schedule, blocks, start=0)
                                    quellet-render's output (int32 frames) for `blocks` blocks,
                                    each (block, command) of `schedule` applied just before
                                    that block, as the program's setters land between blocks;
                                    "start" before block `start` (None: the caller's schedule
                                    says when)
    equal_run(x, xi, ref, ri, limit=None)
                                    how many frames from x[xi] and ref[ri] on are equal
    align_startup(x, rate, tool, candidates)
                                    the (pitch block, amplitude block, offset) among
                                    `candidates` (pairs of blocks) whose rendering of the
                                    start-up tone continues bit for bit into the capture's
                                    onset (dropouts aside); capture frame = rendering frame
                                    + offset
    follow(x, ref, offset, start, end, faults=1)
                                    x[start:end] against the rendering, every difference
                                    explained: dropouts of the audio path below the program,
                                    frames lost, other values, the end of the stream
    first_fault(findings, end)      the capture frame of the first finding that is not a
                                    dropout (`end` when there is none)
    mend(x, ref, findings)          the capture with each dropout replaced by what the
                                    rendering played there: the program's own output
    judge_dropouts(findings, rate, frames)
                                    (report lines, failures) for the dropouts found in
                                    `frames` of tone, by the rules below
    tone_dropouts(x, start, end, rate, hz)
                                    the dropouts of x[start:end], a tone of one pitch, found
                                    without a rendering, as follow() reports them: each
                                    silence's loss read from the tone's phase on its two sides

BLOCK is the mixer's block in frames, FULL_SCALE the largest sample value.

Dropouts. On a loaded machine the audio path below the program (the server's graph, Wine's
audio thread) now and then falls behind: the capture holds a short run of silence in the middle
of the tone, and then the rendering goes on, either where it stopped (nothing lost: a buffer ran
dry and the rest came late) or further on (the silence stood in for a piece of it: the graph
dropped a cycle). Both are reported and, within these bounds, tolerated; each bound is one that
a fault of the program's own exceeds:
- a silence stands in for no more of the rendering than its own length: a graph that drops a
  cycle plays silence in its place. A short silence after which the rendering goes on further
  than that is the program leaving out a piece of its output (a block skipped and its time
  waited: 3 ms of silence in place of 4096 frames);
- a silence in place of a piece of the tone is shorter than a block: the program writes whole
  blocks of 4096 frames, so one it left out or wrote silent would be a block at least;
- a buffer runs dry at most once in DROPOUT_DRY_BLOCKS blocks of tone (a pacing fault runs dry
  block after block) and for less than DROPOUT_DRY_SECONDS each (longer, and the tone stalls:
  the program or the machine hung). On two processors that a busy host took for 15 ms in every
  150 ms, PipeWire's graph ran dry up to once in six blocks, Wine's audio thread once in four,
  for up to 46 ms;
- dropouts at a fixed interval of whole blocks of the rendering, DROPOUT_PERIODIC of them in a
  row or more and most of those found, are the program's, whatever their length: the machine
  falls behind at random, while a mixer that writes late or skips one block in N does it every
  N blocks, at the same point of its block (within DROPOUT_GRID frames).
Where there is no rendering to follow (a path that converts), tone_dropouts() reads what a
silence stood in for from the phase of the tone after it against the tone before it. That is
known only up to whole periods: it is taken as nothing lost or as the silence's own length
where either fits within DROPOUT_PHASE_FRAMES, otherwise as the smallest loss that fits (so a
silence shorter than a period that stands in for more than itself is found; a longer one is
judged by the other rules, and by the program's own trace).
"""

import math
import subprocess

import numpy as np

FULL_SCALE = 32767.0
BLOCK = 4096

# Where the tone begins or ends mid-cycle, a jump to or from silence, the envelope of its
# analytic signal rings: a few frames there rise above half level on their own, beside a dip,
# and would read as a stretch of tone. analyse() takes a stretch shorter than this at a cut end
# for that ringing (seen: under 0.1 ms, at a 33 % tone cut out at the start of a block, and at
# a browser's cut as it quit).
CUT_SECONDS = 0.005
DROPOUT_DRY_BLOCKS = 4
DROPOUT_DRY_SECONDS = 0.2
DROPOUT_PERIODIC = 3
DROPOUT_GRID = 8
# tone_dropouts(): how far the phase after a silence may lie from a candidate loss, in frames,
# and how many frames of tone on each side it is read from.
DROPOUT_PHASE_FRAMES = 3
DROPOUT_PHASE_FIT = 1024
# Frames of the rendering that must follow a dropout (or the frames up to the next one) to
# explain it, and how far on the rendering may go on after it.
DROPOUT_MATCH = 256
DROPOUT_SEARCH = 4 * BLOCK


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
    # At least as much silence after x as x is long: the transform is circular, and the
    # ringing where a stream is cut off would wrap round onto x's first frames.
    size = 1 << (2 * n - 1).bit_length()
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
    return frequency_of_pieces(x, [(start, end)], rate)


def frequency_of_pieces(x, pieces, rate):
    """frequency() over several pieces of one tone whose phase runs on across the gaps between
    them (cycles a graph dropped in place): their crossings lie on one grid of periods."""
    times, periods = [], []
    for lo, hi in pieces:
        seg = x[lo:hi].astype(np.float64)
        if seg.size < 4:
            continue
        i = np.flatnonzero((seg[:-1] < 0) & (seg[1:] >= 0))
        t = (lo - pieces[0][0]) + i + (-seg[i]) / (seg[i + 1] - seg[i])
        times.append(t)
        periods.append(np.diff(t))
    t = np.concatenate(times) if times else np.zeros(0)
    gaps = np.concatenate(periods) if periods else np.zeros(0)
    if t.size < 3 or gaps.size == 0:
        return None
    period = float(np.median(gaps))
    k = np.round((t - t[0]) / period)
    slope, _ = np.polyfit(k, t, 1)
    return rate / slope


def clear_pieces(x, start, end):
    """x[start:end] cut at each run of two exact zeros or more (a dropout: the tone itself
    never rests on zero): the pieces between them, empty ones included, in order."""
    cuts = [(z0, z1) for z0, z1 in zero_runs(x, start, end) if z1 - z0 >= 2]
    bounds = [start] + [b for c in cuts for b in c] + [end]
    return list(zip(bounds[::2], bounds[1::2]))


def steady_level(env, start, end):
    return float(np.median(env[start:end])) if end > start else 0.0


def end_window(rate, segments):
    last = segments[-1]["hz"] if segments and segments[-1]["hz"] else None
    return max(rate // 400, int(math.ceil(rate / last)) if last else 0)


def analyse(x, rate, cut=()):
    """Onset, tone segments, pitch changes between them and the stream's end; at the ends
    named in `cut`, a stretch shorter than CUT_SECONDS beside a longer one is the envelope's
    ringing at the cut, not a stretch of tone."""
    env = envelope(x)
    ramp = ramp_length(rate)
    result = {"rate": rate, "frames": int(x.size), "ramp": ramp}
    result["onset"] = onset(x)
    result["end"] = last_nonzero(x)
    if result["onset"] is None:
        result.update(segments=[], changes=[], end_dbfs=None, cut_slivers=[])
        return result, env
    reference = float(np.percentile(env[result["onset"] : result["end"] + 1], 95))
    loud = env >= 0.5 * reference
    loud_runs = runs(loud)
    short = int(CUT_SECONDS * rate)
    whole = loud_runs
    while "start" in cut and len(loud_runs) > 1 and loud_runs[0][1] - loud_runs[0][0] < short \
            and loud_runs[0][0] <= result["onset"] + short:
        loud_runs = loud_runs[1:]
    while "end" in cut and len(loud_runs) > 1 and loud_runs[-1][1] - loud_runs[-1][0] < short \
            and loud_runs[-1][1] >= result["end"] - short:
        loud_runs = loud_runs[:-1]
    result["cut_slivers"] = [(a, b, dbfs(float(env[a:b].max()))) for a, b in whole
                             if (a, b) not in loud_runs]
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


def render(tool, rate, schedule, blocks, start=0):
    events = [] if start is None else [(start, "start")]
    events += sorted(schedule, key=lambda s: s[0])
    lines = ["rate %d" % rate]
    done = 0
    for block, command in sorted(events, key=lambda s: s[0]):
        if block > done:
            lines.append("render %d" % (block - done))
            done = block
        lines.extend(c.strip() for c in command.split(","))
    if blocks > done:
        lines.append("render %d" % (blocks - done))
    out = subprocess.run([tool], input=("\n".join(lines) + "\n").encode(),
                         stdout=subprocess.PIPE, check=True, timeout=60).stdout
    return np.frombuffer(out, dtype="<i2").astype(np.int32)


def equal_run(x, xi, ref, ri, limit=None):
    n = min(x.size - xi, ref.size - ri)
    if limit is not None:
        n = min(n, limit)
    if n <= 0 or ri < 0:
        return 0
    d = np.flatnonzero(x[xi : xi + n] != ref[ri : ri + n])
    return int(d[0]) if d.size else n


def align_startup(x, rate, tool, candidates):
    c0 = onset(x)
    need = min(BLOCK, x.size - c0)
    for pitch_block, amp_block in candidates:
        ref = render(tool, rate, [(amp_block, "amp 33")], amp_block + 4, start=pitch_block)
        r0 = onset(ref)
        if r0 is None:
            continue
        # A dropout may come early, even across the end of the stretch compared: it must not
        # hide the tone's start.
        findings, _ = follow(x, ref, c0 - r0, c0, min(x.size, c0 + 2 * need))
        if first_fault(findings, x.size) >= c0 + need:
            return pitch_block, amp_block, c0 - r0
    return None


def _find_continuation(x, xi, ref, ri, reach, end):
    """The smallest k in 0..reach from which ref[ri + k:] continues x[xi:end] for
    DROPOUT_MATCH frames (or up to the end, or up to the next silence). None when none."""
    head = x[xi : min(end, xi + 64)]
    span = ref[ri : ri + reach + head.size]
    if head.size == 0 or span.size < head.size or ri < 0:
        return None
    windows = np.lib.stride_tricks.sliding_window_view(span, head.size)
    want = min(DROPOUT_MATCH, end - xi)
    for k in np.flatnonzero(np.all(windows == head, axis=1)).tolist():
        run = equal_run(x[:end], xi, ref, ri + k, want)
        if run >= want or (run >= head.size and x[xi + run] == 0):
            return k
    return None


def follow(x, ref, offset, start, end, faults=1):
    """Compares x[start:end] with ref (capture frame = rendering frame + offset + shift, shift
    growing by each dropout's silence and shrinking by what it or a loss skipped) and explains
    each difference. Returns (findings, shift), findings being (kind, capture frame, detail):

        ("dropout", at, (zeros, lost, ri))  `zeros` silent frames where the rendering, from
                                            its frame ri, lost `lost` frames (0: nothing)
        ("lost", at, frames)                `frames` of the rendering skipped, no silence
        ("differs", at, (got, want))        a sample of another value
        ("silent", at, ri)                  silent from `at` to the end, the rendering at ri

    Stops at the end, at "silent", or after `faults` findings other than dropouts."""
    findings = []
    shift = 0
    i = start
    bad = 0
    while i < end:
        i += equal_run(x[:end], i, ref, i - offset - shift)
        ri = i - offset - shift
        if i >= end or ri >= ref.size:
            break
        if not np.any(x[i:end]):
            findings.append(("silent", i, ri))
            break
        zeros = int(np.argmax(x[i:end] != 0))
        if zeros:
            k = _find_continuation(x, i + zeros, ref, ri, zeros + DROPOUT_SEARCH, end)
            if k is not None:
                findings.append(("dropout", i, (zeros, k, ri)))
                shift += zeros - k
                i += zeros
                continue
        else:
            k = _find_continuation(x, i, ref, ri + 1, DROPOUT_SEARCH, end)
            if k is not None:
                findings.append(("lost", i, k + 1))
                shift -= k + 1
                bad += 1
                if bad >= faults:
                    break
                continue
        findings.append(("differs", i, (int(x[i]), int(ref[ri]))))
        i += 1
        bad += 1
        if bad >= faults:
            break
    return findings, shift


def first_fault(findings, end):
    return next((at for kind, at, _ in findings if kind != "dropout"), end)


def mend(x, ref, findings):
    pieces = []
    last = 0
    for kind, at, detail in findings:
        if kind == "dropout":
            zeros, lost, ri = detail
            pieces += [x[last:at], ref[ri : ri + lost]]
            last = at + zeros
    pieces.append(x[last:])
    return np.concatenate(pieces)


def judge_dropouts(findings, rate, frames):
    drops = [(at, d[0], d[1], d[2]) for kind, at, d in findings if kind == "dropout"]
    lines = ["dropout: %d frames (%.1f ms) of silence at capture frame %d (%.3f s), %s"
             % (zeros, 1000.0 * zeros / rate, at, at / rate,
                "nothing lost" if lost == 0 else "in place of %d frames" % lost)
             for at, zeros, lost, _ in drops]
    failures = []
    for at, zeros, lost, _ in drops:
        if lost > zeros:
            failures.append("%d frames of silence at %.3f s stood in for %d frames of the "
                            "rendering, more than their own length: a piece of the program's "
                            "output left out" % (zeros, at / rate, lost))
            break
    cut = max((zeros for _, zeros, lost, _ in drops if lost), default=0)
    if cut >= BLOCK:
        failures.append("%d frames of the tone (%.1f ms) silenced, a block or more"
                        % (cut, 1000.0 * cut / rate))
    stall = max((zeros for _, zeros, lost, _ in drops if not lost), default=0)
    if stall >= DROPOUT_DRY_SECONDS * rate:
        failures.append("the tone stalled for %.1f ms" % (1000.0 * stall / rate))
    dry = sum(1 for _, _, lost, _ in drops if lost == 0)
    allowed = max(1, frames // (DROPOUT_DRY_BLOCKS * BLOCK))
    if dry > allowed:
        failures.append("the stream ran dry %d times in %d blocks of tone, at most %d tolerated"
                        % (dry, frames // BLOCK, allowed))
    # Where each came in the program's output; and, as the phase tells a loss only up to whole
    # periods, also where it came had each lost nothing (the tone's frames before it) and had
    # each stood in for its own length (the capture's frames).
    silent = np.cumsum([0] + [zeros for _, zeros, _, _ in drops])
    chains = [(periodic_chain(points), points) for points in (
        [ri for _, _, _, ri in drops],
        [at - before for (at, _, _, _), before in zip(drops, silent)],
        [at for at, _, _, _ in drops])]
    chain, points = max(chains, key=lambda c: len(c[0]))
    if len(chain) >= DROPOUT_PERIODIC and 2 * len(chain) > len(drops):
        failures.append("%d dropouts at a fixed interval of %d blocks (the first at %.3f s): the "
                        "program's own, not the machine's"
                        % (len(chain), round((points[chain[1]] - points[chain[0]]) / BLOCK),
                           drops[chain[0]][0] / rate))
    return lines, failures


def periodic_chain(points):
    """The longest run among `points` (ascending) at one fixed interval of whole blocks, each
    within DROPOUT_GRID frames of its place on that grid and none of the places missed: their
    indices."""
    best = []
    for i, p in enumerate(points):
        for j in range(i + 1, len(points)):
            blocks = int(round((points[j] - p) / BLOCK))
            if blocks < 1 or abs(points[j] - p - blocks * BLOCK) > DROPOUT_GRID:
                continue
            chain = [i, j]
            while True:
                want = p + len(chain) * blocks * BLOCK
                nxt = next((k for k, r in enumerate(points) if abs(r - want) <= DROPOUT_GRID), None)
                if nxt is None:
                    break
                chain.append(nxt)
            if len(chain) > len(best):
                best = chain
    return best


def _phase(x, lo, hi, w, origin):
    """The phase at `origin` of the sine of angular frequency w that best fits x[lo:hi]."""
    t = np.arange(lo, hi) - origin
    basis = np.stack([np.sin(w * t), np.cos(w * t)], axis=1)
    (a, b), *_ = np.linalg.lstsq(basis, x[lo:hi].astype(np.float64), rcond=None)
    return math.atan2(b, a)


def tone_dropouts(x, start, end, rate, hz):
    """Each run of two exact zeros or more in x[start:end] with the tone audible on both sides
    (the tone itself never rests on zero), as ("dropout", at, (zeros, lost, ri)): `lost` from
    the phase of the tone after the silence against the tone before it (see Dropouts), ri the
    frame of the program's output it came at, counted from `start`."""
    if end <= start:
        return []
    audible = 0.01 * float(np.abs(x[start:end]).max())

    def heard(lo, hi):
        return hi > lo and float(np.abs(x[max(0, lo) : hi]).max()) > audible

    silences = [(z0, z1) for z0, z1 in zero_runs(x, start, end)
                if z1 - z0 >= 2 and heard(z0 - 32, z0) and heard(z1, z1 + 32)]
    w = 2 * math.pi * hz / rate
    period = rate / hz
    findings = []
    shift = 0
    for n, (z0, z1) in enumerate(silences):
        zeros = z1 - z0
        lo = max(start, z0 - DROPOUT_PHASE_FIT, silences[n - 1][1] if n else start)
        hi = min(end, z1 + DROPOUT_PHASE_FIT, silences[n + 1][0] if n + 1 < len(silences) else end)
        lost = zeros  # too little tone on a side to read its phase: taken as in place
        if z0 - lo >= 8 and hi - z1 >= 8:
            turn = _phase(x, z1, hi, w, z0) - _phase(x, lo, z0, w, z0)
            least = (zeros + turn / w) % period

            def off(value):
                d = (least - value) % period
                return min(d, period - d)

            if off(0) <= DROPOUT_PHASE_FRAMES or off(zeros) <= DROPOUT_PHASE_FRAMES:
                lost = 0 if off(0) < off(zeros) else zeros
            else:
                lost = int(round(least))
        findings.append(("dropout", z0, (zeros, lost, z0 - start - shift)))
        shift += zeros - lost
    return findings
