"""The scenario a page reports (window.quellet.scenario(): the render tool's language) read,
rendered by quellet-render and found in a capture; for the page's tests and benchmarks.

    setters(text)               [(block, command)] of its setter lines, each with the number of
                                blocks rendered before it, and the rate of its `rate` line
    render(tool, text, extra)   the scenario rendered, `extra` blocks more, as int32 samples;
                                RuntimeError with quellet-render's message when it refuses it
    align(x, c0, ref)           where the capture x, from its frame c0, follows the rendering
"""

import subprocess

import numpy as np

from capture import BLOCK, onset


def setters(text):
    """[(block, command)] of the scenario's setter lines, each with the number of blocks
    rendered before it; and the rate of its `rate` line."""
    found, blocks, rate = [], 0, None
    for line in text.splitlines():
        words = line.split()
        if not words or words[0].startswith("#"):
            continue
        if words[0] == "rate":
            rate = int(words[1])
        elif words[0] == "render":
            blocks += int(words[1])
        elif words[0] in ("start", "amp", "note", "ref"):
            found.append((blocks, line.strip()))
    return found, rate


def render(tool, text, extra_blocks):
    out = subprocess.run([tool], input=(text.rstrip("\n") + "\nrender %d\n" % extra_blocks)
                         .encode(), stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                         timeout=60)
    if out.returncode != 0:
        raise RuntimeError("quellet-render refused the page's scenario: %s"
                           % out.stderr.decode().strip())
    return np.frombuffer(out.stdout, dtype="<i2").astype(np.int32)


def align(x, c0, ref):
    """The offset (capture frame = rendering frame + offset) at which the capture's first
    64 sounding frames follow the rendering, and the rendering frame they start at."""
    head = x[c0:c0 + 64]
    r0 = onset(ref)
    if r0 is None or head.size < 64:
        return None, None
    span = ref[:r0 + 4 * BLOCK + 64]
    windows = np.lib.stride_tricks.sliding_window_view(span, 64)
    hits = np.flatnonzero(np.all(windows == head, axis=1))
    if hits.size == 0:
        return None, None
    k = int(hits[0])
    return c0 - k, k
