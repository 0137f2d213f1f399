#!/bin/bash
# shellcheck source-path=SCRIPTDIR
# Whole-program benchmark: CPU per minute of tone and resident memory of quellet next to sox
# playing the same tone to the same server, time from start to window shown, and latency
# from a key press to the changed tone at the sink. Prints figures; asserts nothing.
#
#   bench/program/run.sh [BUILD_DIR] [SECONDS] [RATE] [VAR=VALUE...]
# BUILD_DIR defaults to build, SECONDS (the stretch of tone measured, scaled to a minute) to
# 20, RATE to 48000; each VAR=VALUE (e.g. PULSE_LATENCY_MSEC=60) is set for quellet alone.
# Starts its own Xvfb and private sound server and ends them: PulseAudio, or PipeWire with
# RIG_SERVER=pipewire (the server's CPU is then that of all three processes).
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../../build}
seconds=${2:-20}
rate=${3:-48000}
program_env=()
for setting in "${@:4}"; do program_env+=(--program-env "$setting"); done
quellet=$(cd "$build" && pwd)/ui/qt/quellet
# shellcheck source=../../tests/harness/harness.sh
. "$here/../../tests/harness/harness.sh"
harness_require Xvfb xdotool pulseaudio parecord pactl sox
harness_require_py numpy Xlib
[ -x "$quellet" ] || check_abort "no program at $quellet"
display_start_x || check_abort "no X server"
rig_start_server "$rate" || check_abort "no sound server"
servers=()
for pid in "${RIG_SERVER_PIDS[@]}"; do
    servers+=(--server-pid "$pid")
done
"$HARNESS_PY" "$here/measure.py" "$quellet" --rate "$rate" "${servers[@]}" --seconds "$seconds" "${program_env[@]}"
