#!/bin/bash
# shellcheck source-path=SCRIPTDIR
# Browser benchmark: the web page in headless Chromium next to a plain OscillatorNode page
# sounding the same pitch at the same level, on a private PulseAudio server at RATE (sink and
# default rate): the browser's CPU per minute of tone, the page's weight gzipped, the time from
# the gesture to the first sound at the sink and from a key to the changed tone. Prints
# figures; asserts nothing.
#
#   bench/web/run.sh [PAGE_DIR] [SECONDS] [RATE] [QUELLET_RENDER]
# PAGE_DIR defaults to build/web/page, SECONDS (the stretch of tone measured, scaled to a
# minute) to 20, RATE to 48000, QUELLET_RENDER (which times the key to the changed tone) to
# build/linux/tools/quellet-render when it is there. BENCH_KEYS (default 8) is how many keys
# are timed, BENCH_IDLE_SECONDS (default 5) how long the page is measured before a gesture.
here=$(cd "$(dirname "$0")" && pwd)
page=${1:-$here/../../build/web/page}
seconds=${2:-20}
rate=${3:-48000}
render=${4:-$here/../../build/linux/tools/quellet-render}
[ -x "$render" ] || render=
# shellcheck source=../../tests/harness/harness.sh
. "$here/../../tests/harness/harness.sh"
harness_require pulseaudio parecord pactl
harness_require_py numpy selenium
[ -f "$page/index.html" ] || check_abort "no page at $page (build build/web first)"
harness_artefacts "" web-bench
RIG_DEFAULT_RATE=sink rig_start_server "$rate" || check_abort "no sound server"
rig_record_start "$CHECK_ARTEFACTS/capture.raw" || check_abort "no recording of the monitor"
proc_start "$CHECK_ARTEFACTS" bench "$HARNESS_PY" "$here/browser_bench.py" "$page" \
    --reference "$here/oscillator.html" --capture "$CHECK_ARTEFACTS/capture.raw" \
    --rate "$rate" --seconds "$seconds" --keys "${BENCH_KEYS:-8}" \
    --idle-seconds "${BENCH_IDLE_SECONDS:-5}" --out "$CHECK_ARTEFACTS" ${render:+--render "$render"}
wait "$PROC_PID" || check_fail "browser_bench.py: exit status $?"
cat "$CHECK_ARTEFACTS/bench.stdout"
[ -s "$CHECK_ARTEFACTS/bench.stderr" ] && cat "$CHECK_ARTEFACTS/bench.stderr"
rig_record_stop
[ "$CHECK_FAILURES" = 0 ] || check_finish
