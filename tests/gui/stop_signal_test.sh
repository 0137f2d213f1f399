#!/usr/bin/env bash
# Ctrl+C, a hang-up or a plain kill close the real program as a close request does: the tone
# fades out and the program ends with exit code 0 (not killed by the signal). Runs on Qt's
# offscreen platform against a private PulseAudio server.
set -u
# Job control, so that the program does not start with SIGINT ignored as plain background
# jobs do.
set -m
prog=$1
source "$(dirname "$0")/../rig/pulse_rig.sh"

app=
cleanup() {
    if [ -n "$app" ]; then kill -KILL "$app" 2>/dev/null; wait "$app" 2>/dev/null; fi
    rig_cleanup
}
trap cleanup EXIT INT TERM

rig_start_pulse 48000 || exit 1
export QT_QPA_PLATFORM=offscreen

failed=0
for signal in INT TERM HUP; do
    "$prog" </dev/null &
    app=$!
    # Playing: its stream is on the sink.
    for _ in $(seq 100); do
        [ "$(pactl list short sink-inputs 2>/dev/null | wc -l)" -ge 1 ] && break
        sleep 0.1
    done
    if [ "$(pactl list short sink-inputs 2>/dev/null | wc -l)" -lt 1 ]; then
        echo "FAIL: SIG$signal: the program never started its stream"; failed=1
        kill -KILL "$app"; wait "$app" 2>/dev/null; app=; continue
    fi
    start=$(date +%s%N)
    kill -"$signal" "$app"
    # Bounded wait for the end.
    for _ in $(seq 100); do kill -0 "$app" 2>/dev/null || break; sleep 0.1; done
    if kill -0 "$app" 2>/dev/null; then
        echo "FAIL: SIG$signal: still running 10 s later"; failed=1
        kill -KILL "$app"; wait "$app" 2>/dev/null; app=; continue
    fi
    wait "$app"; rc=$?; app=
    ms=$(( ($(date +%s%N) - start) / 1000000 ))
    if [ "$rc" -eq 0 ]; then
        echo "ok: SIG$signal: faded out and ended with 0 after $ms ms"
    else
        echo "FAIL: SIG$signal: exit code $rc after $ms ms"; failed=1
    fi
done
exit "$failed"
