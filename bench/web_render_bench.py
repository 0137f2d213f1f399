#!/usr/bin/env python3
"""Times the web build's renderers beside the native one on the same scenario (start-up, then
minutes of tone at 48000 Hz) and prints the median time per frame of each and its ratios to
the native renderer and to the page's module:

  native       the native quellet-render, whole process (CPU time), output to /dev/null
  node         the web build's quellet-render.js under node, whole process (CPU time; node's start
               included, about 80 ms), one wasm call per block as the worklet makes them
  page module  page/engine_module.wasm under node, quelletRender in a loop as the worklet
               calls it, timed inside the process (the cost the audio thread pays)

Runs alternate, so that drift in the machine's speed hits all alike. Asserts nothing.

    web_render_bench.py NATIVE-QUELLET-RENDER WEB-BUILD-DIR [MINUTES-OF-AUDIO] [RUNS] [NODE]
"""
import os
import resource
import statistics
import subprocess
import sys

native = sys.argv[1]
web_dir = sys.argv[2]
minutes = float(sys.argv[3]) if len(sys.argv) > 3 else 10.0
runs = int(sys.argv[4]) if len(sys.argv) > 4 else 5
node = sys.argv[5] if len(sys.argv) > 5 else "node"
web = os.path.join(web_dir, "tools", "quellet-render.js")
module = os.path.join(web_dir, "page", "engine_module.wasm")
for path in (native, web, module):
    if not os.path.isfile(path):
        sys.exit(f"web_render_bench: {path} is missing (build build/linux and build/web first)")

rate = 48000
blocks = int(minutes * 60 * rate / 4096)
frames = blocks * 4096
scenario = f"rate {rate}\nstart\nrender 1\namp 33\nrender {blocks - 1}\n".encode()

# The worklet's calls, timed around the loop only; prints the seconds.
MODULE_LOOP = r"""
const fs = require('fs');
const [path, rate, blocks] = process.argv.slice(1);
const m = new WebAssembly.Instance(new WebAssembly.Module(fs.readFileSync(path)), {}).exports;
if (m._initialize) m._initialize();
m.quelletStart(Number(rate));
const start = process.hrtime.bigint();
m.quelletRender();
m.quelletCommand(0, 33);
for (let i = 1; i < Number(blocks); i++) m.quelletRender();
console.log(Number(process.hrtime.bigint() - start) / 1e9);
"""


def whole_process(cmd):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    with open(os.devnull, "wb") as null:
        subprocess.run(cmd, input=scenario, stdout=null, stderr=subprocess.DEVNULL, check=True)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)


def in_process():
    out = subprocess.run([node, "-e", MODULE_LOOP, module, str(rate), str(blocks)],
                         capture_output=True, text=True, check=True).stdout
    return float(out)


kinds = {
    "native": lambda: whole_process([native]),
    "node": lambda: whole_process([node, web]),
    "page module": in_process,
}
for run in kinds.values():  # warm-up
    run()
times = {name: [] for name in kinds}
for _ in range(runs):
    for name, run in kinds.items():
        times[name].append(run())

print(f"{frames} frames ({frames / rate / 60:.1f} min of audio at {rate} Hz), median of {runs} "
      "alternating runs")
print(f"  {'':12} {'s':>8} {'ns/frame':>9} {'x native':>9} {'x module':>9}  "
      f"{'per 4096-frame block':>20}")
base = statistics.median(times["native"])
page = statistics.median(times["page module"])
for name, values in times.items():
    t = statistics.median(values)
    print(f"  {name:12} {t:8.3f} {t / frames * 1e9:9.2f} {t / base:9.2f} {t / page:9.2f}  "
          f"{t / blocks * 1e6:17.1f} us")
block_ms = 4096 / rate * 1e3
print(f"  (a block plays for {block_ms:.1f} ms at {rate} Hz)")
