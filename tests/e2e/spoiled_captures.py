#!/usr/bin/python3
"""The capture checks of the end-to-end tests must catch what goes wrong between the engine
and the loudspeaker. Each case below builds a capture from quellet-render's output, spoils it
the way a faulty stream or window would, and expects `analyze.py check` to say so; or the way
a busy audio path does, and expects it reported and tolerated. The same dropouts go through the
continuity check on a steady tone, and spoiled traces of the program through the trace check.

    spoiled_captures.py QUELLET_RENDER
"""

import os
import subprocess
import sys
import tempfile

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "harness"))
import audio_trace  # noqa: E402
import capture  # noqa: E402

RATE = 48000
BLOCK = capture.BLOCK
ACTIONS = "note 24;note 33;ref 441,note 33;ref 440,note 33"
TONES = "523.251,261.626,440,441,440"
# The reference walk as the window plays it: (block, command), then the close at block 80.
WALK = [(2, "amp 33"), (20, "note 24"), (35, "note 33"), (50, "ref 441,note 33"),
        (65, "ref 440,note 33"), (80, "amp 0")]
LEAD = 20000  # silence before the stream starts


def played(tool, schedule=WALK, end_block=88, cut=None):
    """The capture of a stream that plays `schedule` and ends at `end_block` (or `cut`
    frames into the rendering), with silence before and after."""
    ref = capture.render(tool, RATE, schedule, end_block)
    if cut is not None:
        ref = ref[:cut]
    return np.concatenate([np.zeros(LEAD, np.int32), ref, np.zeros(20000, np.int32)])


def first_dip(x):
    result, _ = capture.analyse(x, RATE)
    c = result["changes"][0]
    return c["from"], c["to"]


def dropped(x, drops):
    """x with dropouts of the audio path, each (frame of the rendering, frames of silence,
    frames of the rendering the silence stood in for)."""
    pieces, last = [], 0
    for at, zeros, lost in sorted(drops):
        pieces += [x[last : LEAD + at], np.zeros(zeros, np.int32)]
        last = LEAD + at + lost
    pieces.append(x[last:])
    return np.concatenate(pieces)


def placed(x, drops):
    """The dropouts with TONE + n made frame n of the tone in x."""
    tone0 = capture.onset(x) - LEAD
    return [(tone0 + at - TONE if at < 0 else at, zeros, lost) for at, zeros, lost in drops]


# Dropouts of the audio path, on the walk (analyze.py, against the rendering) and on a steady
# tone (continuity_check.py, by the tone's phase): reported and tolerated while the machine
# could have made them, failed where the program did. A case is its dropouts (frame of the
# rendering, frames of silence, frames it stood in for; TONE: the first frame of tone) and what
# each check must say: None passes clean, "+TEXT" passes reporting TEXT, "TEXT" fails with TEXT.
# The phase tells the loss of a silence only up to whole periods (1.9 ms here).
TONE = -(1 << 40)
DROPOUTS = [
    ("underflow: 3 frames of silence, nothing lost", [(30 * BLOCK + 17, 3, 0)],
     "+dropout: 3 frames", "+nothing lost"),
    ("a graph cycle of 1024 frames replaced by silence", [(30 * BLOCK + 17, 1024, 1024)],
     "+in place of 1024 frames", "+in place of 1024 frames"),
    ("a dropout in the start-up glide", [(TONE + 700, 50, 0)], "+dropout: 50 frames",
     "+dropout: 50"),
    ("a dropout as the first block of tone ends", [(TONE + BLOCK - 1, 171, 0)],
     "+dropout: 171 frames", "+dropout: 171"),
    ("twelve graph cycles dropped at random",
     [((10 + 5 * k) * BLOCK + 397 * k * k, 512, 512) for k in range(12)],
     "+in place of 512 frames", "+in place of 512 frames"),
    ("dry now and then", [(12 * BLOCK + 5, 900, 0), (41 * BLOCK + 2000, 300, 0)],
     "+nothing lost", "+nothing lost"),
    ("the tone stalled for 250 ms", [(30 * BLOCK + 17, RATE // 4, 0)],
     "the tone stalled for 250.0 ms", "the tone stalled for 250.0 ms"),
    ("a block of silence in place of the tone", [(30 * BLOCK, BLOCK, BLOCK)],
     "4096 frames of the tone", "4096 frames of the tone"),
    # A pacing fault: dry once a block for a stretch of the walk.
    ("the stream ran dry block after block", [((10 + k) * BLOCK + k, 10, 0) for k in range(30)],
     "ran dry 30 times", "ran dry 30 times"),
    ("a block skipped, 3 ms of silence in its place", [(30 * BLOCK, 144, BLOCK)],
     "more than their own length", "+dropout: 144 frames"),
    ("a block skipped, 1 ms of silence in its place", [(30 * BLOCK, 40, BLOCK)],
     "more than their own length", "more than their own length"),
    ("250 frames lost behind 40 of silence", [(30 * BLOCK + 999, 40, 250)],
     "more than their own length", "more than their own length"),
    # 200 frames are two periods and 17 frames: the phase reads 17 lost, less than the silence.
    ("200 frames lost behind 40 of silence", [(30 * BLOCK + 999, 40, 200)],
     "more than their own length", "+in place of 17 frames"),
    ("one block in 16 skipped and its time waited",
     [((8 + 16 * k) * BLOCK, 150 + 9 * k, BLOCK) for k in range(5)],
     "more than their own length", "fixed interval of 15 blocks"),
    ("one block in 20 written 120 ms late",
     [((5 + 20 * k) * BLOCK, 2000 + 250 * k, 0) for k in range(4)],
     "fixed interval of 20 blocks", "fixed interval of 20 blocks"),
    ("twelve graph cycles dropped every 5 blocks",
     [((10 + 5 * k) * BLOCK, 512, 512) for k in range(12)], "fixed interval of 5 blocks",
     "fixed interval of 5 blocks"),
    ("3 frames left out of every tenth block",
     [((10 + 10 * k) * BLOCK + 100, 3, 3) for k in range(7)], "fixed interval of 10 blocks",
     "fixed interval of 10 blocks"),
]


def cases(tool):
    clean = played(tool)
    yield "clean walk", clean, None

    for name, drops, expect, _ in DROPOUTS:
        yield name, dropped(clean, placed(clean, drops)), expect
    at = LEAD + 30 * BLOCK + 17
    spoiled = np.insert(clean, at, [0] * 20)
    spoiled[at + 20 + 3000] += 1
    yield "a dropout, then a sample off by one", spoiled, "differs from the rendering"

    lost = np.delete(clean, LEAD + 30 * BLOCK + 17)
    yield "one frame lost", lost, "differs from the rendering"

    off = clean.copy()
    off[LEAD + 40 * BLOCK + 100] += 1
    yield "one sample off by one", off, "differs from the rendering"

    a, b = first_dip(clean)
    unsilent = clean.copy()
    unsilent[a:b][unsilent[a:b] == 0] = 1
    yield "pitch change without exact silence", unsilent, "passes no exact-zero frame"

    # The pitch switched at a single silent frame, with no fade on either side.
    ramp = capture.ramp_length(RATE)
    zero = capture.analyse(clean, RATE)[0]["changes"][0]["zero_start"]
    steady = played(tool, [s for s in WALK if s[1] != "note 24"])
    hard = clean.copy()
    hard[zero - ramp : zero] = steady[zero - ramp : zero]
    k = np.arange(1, ramp + 1)
    hard[zero + 1 : zero + 1 + ramp] = np.round(clean[zero + 1 : zero + 1 + ramp] * ramp / k)
    yield "pitch switched without a fade", hard, "4 tone segments"

    # The new pitch came in without the ramp at all.
    jump = clean.copy()
    sw = LEAD + 20 * BLOCK
    other = capture.render(tool, RATE, [(0, "note 24"), (2, "amp 33")], 36)
    jump[sw : sw + 15 * BLOCK] = other[sw - LEAD : sw - LEAD + 15 * BLOCK]
    yield "pitch jumped without passing silence", jump, "fade of one ramp"

    cut = played(tool, cut=80 * BLOCK + RATE * 30 // 1000)
    yield "stream reset 30 ms into the close fade", cut, "above -60.0 dBFS"

    wrong = played(tool, [(2, "amp 33"), (20, "note 24"), (35, "note 33"),
                          (50, "ref 442,note 33"), (65, "ref 440,note 33"), (80, "amp 0")])
    yield "442 Hz where 441 was chosen", wrong, "segment 3"

    extra = played(tool, WALK[:5] + [(72, "note 36"), (80, "amp 0")])
    yield "a key that should do nothing changed the pitch", extra, "6 tone segments"

    silent = np.zeros(5 * RATE, np.int32)
    yield "no sound at all", silent, "no tone"


# The program's own trace beside the capture (tests/harness/audio_trace.py), spoiled as a faulty
# mixer would leave it: (name, trace, its allowances, what it must say as above).
GRANT = "audio: granted tlength=16384 minreq=4096 prebuf=12290 maxlength=4194304: %d blocks, " \
    "request pacing (1 ms)\n"
SUMMARY = "audio: mixer kept max=%d min=%d blocks queued, writes=%d, late=%d (1227 ms)\n"
CLEAN = GRANT % 2 + "audio: mixer priority SCHED_FIFO 3 (1 ms)\n" + SUMMARY % (2, 2, 16, 0)
TRACES = [
    ("clean trace", CLEAN, {}, "+kept max=2"),
    ("the driver's output mixed in",
     CLEAN.replace("3 (1 ms)", "3sampleRate=48000\nstarted=1\n (1 ms)"), {}, "+kept max=2"),
    ("no closing summary: the mixer never ended", GRANT % 2, {}, "0 closing summaries"),
    ("one block kept queued", GRANT % 2 + SUMMARY % (1, 1, 16, 0), {}, "kept at most 1 blocks"),
    ("three blocks kept where two are due", GRANT % 2 + SUMMARY % (3, 2, 16, 0), {},
     "kept at most 3 blocks"),
    ("the pacing computed three blocks", GRANT % 3 + SUMMARY % (2, 2, 16, 0), {},
     "keeps 3 blocks queued"),
    ("an underflow", CLEAN + "audio: underflow (700 ms)\n", {}, "underflowed 1 times"),
    ("an underflow where the row allows any", CLEAN + "audio: underflow (700 ms)\n",
     {"underflows": None}, "+1 underflows"),
    ("a late write", GRANT % 2 + "audio: late write, 120 ms after due (limit 42 ms) (900 ms)\n"
     + SUMMARY % (2, 1, 16, 1), {}, "wrote late 1 times"),
]


def frequency_precision(tool):
    """The pitch from a few thousand frames, to well within 0.1 Hz."""
    worst = 0.0
    for rate in (44100, 48000, 96000):
        for note, hz in ((33, 440.0), (0, 65.40639132514966), (59, 1975.533205024496)):
            x = capture.render(tool, rate, [(0, "amp 33"), (0, "note %d" % note)], 4)
            f = capture.frequency(x, 2 * BLOCK, 2 * BLOCK + 3000, rate) if hz > 100 else \
                capture.frequency(x, BLOCK, 4 * BLOCK, rate)
            worst = max(worst, abs(f - hz))
    return worst


def cut_stretches(tool):
    """A stretch of a 33 % tone cut out from the start of the block where it went to full
    level, as the browser walk cuts it, and ending mid-tone: one stretch of tone, whatever
    the phase at the cut. [(rate, where, stretches)] of those that read otherwise."""
    wrong = []
    for rate in (44100, 48000, 96000):
        for block in range(5, 40):
            x = capture.render(tool, rate, [(0, "amp 33"), (block, "amp 100")], block + 10)
            result, _ = capture.analyse(x[block * BLOCK:], rate, cut=("start", "end"))
            got = [(round(s["seconds"], 3), s["hz"]) for s in result["segments"]]
            if len(got) != 1 or got[0][1] is None or abs(got[0][1] - 523.2511) > 0.01:
                wrong.append((rate, "block %d" % block, got))
        # The same tone cut off as it plays (a browser quitting), after silence: whatever the
        # capture's length, the ringing at the cut must not wrap round onto its first frames.
        tone = capture.render(tool, rate, [(0, "amp 33")], 70)
        for shift in range(0, 96, 8):
            x = np.concatenate([np.zeros(LEAD, np.int32), tone])[:(1 << 18) - shift]
            result, _ = capture.analyse(x, rate, cut=("end",))
            got = [(round(s["seconds"], 3), s["hz"]) for s in result["segments"]]
            if len(got) != 1 or got[0][1] is None or abs(got[0][1] - 523.2511) > 0.01:
                wrong.append((rate, "cut off at frame %d" % x.size, got))
    return wrong


def verdict(name, run, expect):
    """Prints the case's outcome; True when the check said what `expect` wants."""
    verdicts = [line for line in run.stdout.splitlines() if line.startswith("FAIL")]
    if expect is None or expect.startswith("+"):
        # Passes, telling what it tolerated.
        ok = run.returncode == 0 and not verdicts and (expect is None or expect[1:] in run.stdout)
    else:
        ok = run.returncode == 1 and any(expect in v for v in verdicts)
    print("%-52s %s" % (name, "ok" if ok else "NOT CAUGHT"))
    for v in verdicts:
        print("    " + v)
    if not ok:
        print(run.stdout + run.stderr)
    return ok


def main():
    tool = sys.argv[1]
    failures = 0
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "capture.raw")
        for name, x, expect in cases(tool):
            x.astype("<i2").tofile(path)
            run = subprocess.run(
                [sys.executable, os.path.join(HERE, "..", "harness", "analyze.py"), "check", path,
                 "--rate", str(RATE), "--tones", TONES, "--render", tool,
                 "--actions", ACTIONS, "--close", "--end-max-dbfs", "-60"],
                capture_output=True, text=True)
            failures += not verdict(name, run, expect)
        # The same dropouts on a steady tone, where no rendering is followed.
        steady = played(tool, [(2, "amp 33"), (80, "amp 0")])
        for name, drops, _, expect in [("steady tone", [], None, None)] + DROPOUTS:
            dropped(steady, placed(steady, drops)).astype("<i2").tofile(path)
            run = subprocess.run(
                [sys.executable, os.path.join(HERE, "..", "harness", "continuity_check.py"), path,
                 str(RATE), "523.2511", "-9.63"], capture_output=True, text=True)
            failures += not verdict("tone: " + name, run, expect)
    for name, text, allowances, expect in TRACES:
        lines, found = audio_trace.judge(text, 2, **allowances)
        out = "\n".join(lines + ["FAIL: " + f for f in found]) + "\n"
        run = subprocess.CompletedProcess([], 1 if found else 0, out, "")
        failures += not verdict("trace: " + name, run, expect)
    worst = frequency_precision(tool)
    print("frequency from 3000 frames (12288 for 65 Hz): worst error %.4f Hz" % worst)
    if worst > 0.01:
        failures += 1
        print("FAIL: frequency estimate off by %.4f Hz" % worst)
    wrong = cut_stretches(tool)
    print("a 33 %% tone cut out at the block where it goes to full level (105 blocks at three "
          "rates), and cut off as it plays (36 ends): %d read as more or less than one stretch"
          % len(wrong))
    for rate, where, got in wrong:
        failures += 1
        print("FAIL: %d Hz, cut at %s: stretches %r" % (rate, where, got))
    print("PASS" if failures == 0 else "%d case(s) wrong" % failures)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
