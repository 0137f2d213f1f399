#!/bin/bash
# shellcheck source-path=SCRIPTDIR
# Whole-program benchmark: CPU per minute of tone (the program's and the server's) and resident
# memory of quellet next to sox and to pacat at the program's latency playing the same tone to
# the same server, each stream alone on it; then, recorded from the sink's monitor in a run of
# its own, time from start to first sound and from a key press to the changed tone; and time
# from start to window shown. Prints figures; asserts nothing.
#
#   bench/program/run.sh [BUILD_DIR] [SECONDS] [RATE] [VAR=VALUE...]
# BUILD_DIR defaults to build, SECONDS (the stretch of tone measured, scaled to a minute) to
# 20, RATE to 48000; each VAR=VALUE (e.g. PULSE_LATENCY_MSEC=60) is set for quellet alone.
# BENCH_ROUNDS (default 3) is how many CPU windows each stream gets, in turn; BENCH_PRESSES
# (default 8) how many key presses are timed, BENCH_STARTS (default 5) how many starts.
# Starts its own Xvfb and private sound server and ends them: PulseAudio, or PipeWire with
# RIG_SERVER=pipewire (the server's CPU is then that of all three processes).
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../../build}
seconds=${2:-20}
rate=${3:-48000}
program_env=()
for setting in "${@:4}"; do program_env+=(--program-env "$setting"); done
build=$(cd "$build" && pwd) || exit 2
quellet=$build/ui/qt/quellet
render=$build/tools/quellet-render
# shellcheck source=../../tests/harness/harness.sh
. "$here/../../tests/harness/harness.sh"
harness_require Xvfb xdotool pulseaudio parecord pacat pactl sox
harness_require_py numpy Xlib
[ -x "$quellet" ] || check_abort "no program at $quellet"
[ -x "$render" ] || check_abort "no quellet-render at $render"
display_start_x || check_abort "no X server"
rig_start_server "$rate" || check_abort "no sound server"
servers=()
for pid in "${RIG_SERVER_PIDS[@]}"; do
    servers+=(--server-pid "$pid")
done
"$HARNESS_PY" "$here/measure.py" "$quellet" --render "$render" --rate "$rate" "${servers[@]}" \
    --seconds "$seconds" --rounds "${BENCH_ROUNDS:-3}" --presses "${BENCH_PRESSES:-8}" \
    --starts "${BENCH_STARTS:-5}" "${program_env[@]}"
