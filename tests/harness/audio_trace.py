#!/usr/bin/python3
"""The stream as the program itself saw it: the trace its Linux backend prints on standard error
with QUELLET_AUDIO_TRACE=1 (audio/audio_output_pulse.cpp says its form), read beside the
capture. The capture tells what came out of the sink; the trace tells whether what went wrong
there was ours: the underflows our stream saw, how many blocks the mixer kept queued, whether it
wrote late.

    audio_trace.py TRACE --kept N [--underflows N|any] [--late N|any]

TRACE is the program's standard error (other output mixed in is skipped). N, the blocks the
mixer must keep queued, comes from the test's configuration: 2 with the buffer the program asks
for on either server, more where the user asked for a longer one. A fault of ours fails:
- not one closing summary ("mixer kept max=A min=B blocks queued, writes=W, late=K"): the mixer
  did not end, or the trace is off;
- the mixer kept at most another number of blocks than N (measured right after each write), or
  the pacing computed another number from the buffer the server granted last. The fewest a
  write left queued is reported, not judged: a server that suspends a sink drops what it had
  taken, a graph of two-block cycles takes two at once;
- more underflows, or more late writes (more than one write-request interval after the pacing
  found the mixer due), than the test allows (none unless it says so).
Prints what it read and each failure ("FAIL: ..."); exit status 0 when none, 1 otherwise.
"""

import argparse
import re
import sys

SUMMARY = re.compile(r"audio: mixer kept max=(\d+) min=(\d+) blocks queued, "
                     r"writes=(\d+), late=(\d+)")
GRANTED = re.compile(r"audio: granted tlength=(\d+) minreq=(\d+) prebuf=(\d+) maxlength=(\d+): "
                     r"(\d+) blocks, (\w+) pacing")
UNDERFLOW = re.compile(r"audio: underflow")
LATE = re.compile(r"audio: late write, (\d+) ms after due")


def allowed(text):
    return None if text == "any" else int(text)


def judge(text, kept, underflows=0, late=0):
    """(report lines, failures) for the trace `text`; underflows and late None for any."""
    lines, failures = [], []
    summaries = [tuple(int(v) for v in m.groups()) for m in SUMMARY.finditer(text)]
    grants = [(int(m.group(5)), m.group(6)) for m in GRANTED.finditer(text)]
    seen_underflows = len(UNDERFLOW.findall(text))
    late_ms = [int(m.group(1)) for m in LATE.finditer(text)]
    lines.append("trace: %d grants (%s), %d underflows, %d late writes%s"
                 % (len(grants), ", ".join("%d blocks %s" % g for g in grants) or "none",
                    seen_underflows, len(late_ms),
                    " (%s ms after due)" % ", ".join(map(str, late_ms)) if late_ms else ""))
    for most, least, writes, late_writes in summaries:
        lines.append("trace: mixer kept max=%d min=%d blocks queued, writes=%d, late=%d"
                     % (most, least, writes, late_writes))
    if len(summaries) != 1:
        failures.append("%d closing summaries of the mixer in the trace, one expected"
                        % len(summaries))
    if grants and grants[-1][0] != kept:
        failures.append("the pacing keeps %d blocks queued with the last buffer granted, %d "
                        "expected" % (grants[-1][0], kept))
    for most, _, _, _ in summaries:
        if most != kept:
            failures.append("the mixer kept at most %d blocks queued, %d expected" % (most, kept))
    if underflows is not None and seen_underflows > underflows:
        failures.append("the stream underflowed %d times, %d allowed"
                        % (seen_underflows, underflows))
    late_total = max([len(late_ms)] + [s[3] for s in summaries])
    if late is not None and late_total > late:
        failures.append("the mixer wrote late %d times, %d allowed" % (late_total, late))
    return lines, failures


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("trace")
    ap.add_argument("--kept", type=int, required=True)
    ap.add_argument("--underflows", type=allowed, default=0)
    ap.add_argument("--late", type=allowed, default=0)
    a = ap.parse_args()
    with open(a.trace, errors="replace") as f:
        text = f.read()
    lines, failures = judge(text, a.kept, a.underflows, a.late)
    for line in lines:
        print(line)
    for f in failures:
        print("FAIL: " + f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
