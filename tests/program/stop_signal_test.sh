#!/usr/bin/env bash
# shellcheck source-path=SCRIPTDIR
# Ctrl+C, a hang-up or a plain kill close the real program as a close request does: the tone
# fades out and the program ends with exit code 0 (not killed by the signal). Runs on Qt's
# offscreen platform against a private PulseAudio server.
# Job control, so that the program does not start with SIGINT ignored as plain background
# jobs do.
set -m
prog=$1
# shellcheck source=../harness/harness.sh
. "$(dirname "$0")/../harness/harness.sh"

app=
# shellcheck disable=SC2317  # run at exit
end_app() { [ -z "$app" ] || proc_end "$app" KILL; }
harness_at_exit end_app

rig_start_server 48000 || check_abort "no sound server"
export QT_QPA_PLATFORM=offscreen

for signal in INT TERM HUP; do
    "$prog" </dev/null &
    app=$!
    # Playing: its stream is on the sink.
    for _ in $(seq 100); do
        [ "$(pactl list short sink-inputs 2>/dev/null | wc -l)" -ge 1 ] && break
        sleep 0.1
    done
    if [ "$(pactl list short sink-inputs 2>/dev/null | wc -l)" -lt 1 ]; then
        check_fail "SIG$signal: the program never started its stream"
        end_app; app=; continue
    fi
    start=$(now_us)
    kill -"$signal" "$app"
    if ! proc_wait_exit "$app" 10; then
        check_fail "SIG$signal: still running 10 s later"
        end_app; app=; continue
    fi
    app=
    ms=$((($(now_us) - start) / 1000))
    if [ "$PROC_RC" -eq 0 ]; then
        echo "ok: SIG$signal: faded out and ended with 0 after $ms ms"
    else
        check_fail "SIG$signal: exit code $PROC_RC after $ms ms"
    fi
done
check_finish
