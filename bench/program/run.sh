#!/bin/bash
# shellcheck source-path=SCRIPTDIR
# Whole-program benchmark: CPU per minute of tone and resident memory of quellet next to sox
# playing the same tone to the same server, time from start to window shown, and latency
# from a key press to the changed tone at the sink. Prints figures; asserts nothing.
#
#   bench/program/run.sh [BUILD_DIR] [SECONDS] [RATE]
# BUILD_DIR defaults to build, SECONDS (the stretch of tone measured, scaled to a minute) to
# 20, RATE to 48000. Starts its own Xvfb and private sound server and ends them: PulseAudio,
# or PipeWire with RIG_SERVER=pipewire (the server's CPU is then that of all three processes).
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../../build}
seconds=${2:-20}
rate=${3:-48000}
QUELLET=$(cd "$build" && pwd)/ui/qt/quellet
# shellcheck source=../../tests/e2e/e2e_lib.sh
. "$here/../../tests/e2e/e2e_lib.sh"
e2e_require_tools
command -v sox >/dev/null || e2e_abort "sox is not installed"
e2e_start_x
rig_start_pulse "$rate" || e2e_abort "no PulseAudio server"
servers=()
for pid in "$RIG_PULSE_PID" "${RIG_PIPEWIRE_PID:-}" "${RIG_WIREPLUMBER_PID:-}"; do
    [ -n "$pid" ] && servers+=(--server-pid "$pid")
done
"$PY" "$here/measure.py" "$QUELLET" --rate "$rate" "${servers[@]}" --seconds "$seconds"
