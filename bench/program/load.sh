#!/bin/bash
# shellcheck source-path=SCRIPTDIR
# The tone under CPU oversubscription, as an ordinary user: the audio driver and FACTOR busy
# loops per processor all run as nobody at normal priority, on a private server (RIG_SERVER).
# Prints, per factor: seconds of tone, whether the capture is bit for bit the rendering from
# the first sound to the close (no gap, nothing lost or repeated), underflows the stream saw,
# the mixer's scheduling, CPU of the driver and of the server. Asserts nothing.
#
#   bench/program/load.sh [BUILD_DIR] [SECONDS] [FACTOR...]
# BUILD_DIR defaults to build, SECONDS to 120, the factors to 2 4. PULSE_LATENCY_MSEC, if set,
# is given to the driver alone.
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../../build}" && pwd)
seconds=${2:-120}
shift 2 2>/dev/null
factors=("${@:-2}")
[ "$#" -eq 0 ] && factors=(2 4)
driver=$build/tests/audio/audio_driver
render=$build/tools/quellet-render
# shellcheck source=../../tests/harness/harness.sh
. "$here/../../tests/harness/harness.sh"
if [ ! -x "$driver" ] || [ ! -x "$render" ]; then
    check_abort "no audio_driver or quellet-render in $build"
fi
# Root runs them as nobody; anyone else already is an ordinary user.
as_user=()
[ "$(id -u)" -eq 0 ] && as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
latency=${PULSE_LATENCY_MSEC:-}
unset PULSE_LATENCY_MSEC
loops=()
stop_loops() { local p; for p in "${loops[@]}"; do kill "$p" 2>/dev/null; done; loops=(); }
harness_at_exit stop_loops

printf '%-7s %-8s %-10s %-9s %-11s %-18s %-11s %s\n' factor loops tone bit-exact underflows \
    "mixer scheduling" "driver CPU" "server CPU"
for factor in "${factors[@]}"; do
    rig_start_server 48000 || check_abort "no sound server"
    chmod 755 "$RIG_DIR"
    chmod 666 "$RIG_DIR/native"
    rig_record_start "$RIG_DIR/capture.raw" || check_abort "no recording"
    n=$((factor * $(nproc)))
    for ((i = 0; i < n; i++)); do
        "${as_user[@]}" sh -c 'while :; do :; done' &
        loops+=($!)
    done
    server_cpu0=0
    for p in "${RIG_SERVER_PIDS[@]}"; do server_cpu0=$((server_cpu0 + $(proc_cpu_ms "$p"))); done
    env QUELLET_AUDIO_TRACE=1 ${latency:+PULSE_LATENCY_MSEC=$latency} \
        timeout $((seconds + 60)) "${as_user[@]}" "$driver" --play $((seconds * 1000)) \
        >"$RIG_DIR/driver.out" 2>&1 &
    dpid=$!
    sleep 2
    child=$(pgrep -P "$dpid" | head -n 1)
    # The mixer: the driver's thread with the highest real-time priority, else the lowest nice.
    policy=$(for t in /proc/"$child"/task/*/stat; do
        awk '{ sub(/.*\) /, ""); split($0, f, " "); print f[38], -f[17], "policy " f[39] " nice " f[17] }' "$t"
    done 2>/dev/null | sort -n -k1,1 -k2,2 | tail -n 1 | cut -d' ' -f3-)
    driver_cpu=0
    while proc_alive "$child"; do
        driver_cpu=$(proc_cpu_ms "$child")
        sleep 1
    done
    wait "$dpid"
    server_cpu=0
    for p in "${RIG_SERVER_PIDS[@]}"; do server_cpu=$((server_cpu + $(proc_cpu_ms "$p"))); done
    stop_loops
    sleep 0.3
    rig_record_stop
    exact=no
    "$HARNESS_PY" "$HARNESS_DIR/pcm_check.py" "$render" 48000 "$RIG_DIR/capture.raw" \
        >"$RIG_DIR/check.out" 2>&1 && exact=yes
    tone=$("$HARNESS_PY" - "$HARNESS_DIR" "$RIG_DIR/capture.raw" <<'PY'
import sys
sys.path.insert(0, sys.argv[1])
from capture import last_nonzero, load, onset
x = load(sys.argv[2])
a, e = onset(x), last_nonzero(x)
print("-" if a is None else "%.2f s" % ((e - a) / 48000))
PY
)
    printf '%-7s %-8s %-10s %-9s %-11s %-18s %-11s %s\n' "${factor}x" "$n" "$tone" "$exact" \
        "$(grep -c '^audio: underflow' "$RIG_DIR/driver.out")" "$policy" \
        "$(awk -v ms="$driver_cpu" -v s="$seconds" 'BEGIN { printf "%.2f s/min", ms / 1000 * 60 / s }')" \
        "$(awk -v ms="$((server_cpu - server_cpu0))" -v s="$seconds" 'BEGIN { printf "%.2f s/min", ms / 1000 * 60 / s }')"
    [ "$exact" = yes ] || grep -E 'FAIL|differs' "$RIG_DIR/check.out" | head -n 3
    rig_stop
done
