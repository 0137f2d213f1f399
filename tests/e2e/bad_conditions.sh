#!/bin/bash
# shellcheck source-path=SCRIPTDIR
# The real program under bad conditions, one case per run:
#
#   no_server      no audio server at all: "Fatal error: Couldn't open audio output device!"
#                  on standard error and in a box captioned "Error" (dismissed with Enter),
#                  no main window, exit code 0
#   frozen_at_start  the server is stopped with SIGSTOP before the program starts: the same
#                  message and box after a bounded wait, exit code 0
#   server_killed  the server is killed while the tone plays, or
#   server_frozen  stopped with SIGSTOP: no busy loop (CPU over 2 s), and a close request
#                  still ends the program within 1 s after its 225 ms fade wait, exit code 0
#   graph_killed, graph_frozen, session_manager_killed
#                  the same for the faults only PipeWire has (RIG_SERVER=pipewire): its graph
#                  daemon killed or frozen behind a live pipewire-pulse, or WirePlumber killed
#   two_instances  two programs on one server play side by side: one changes pitch and
#                  closes while the other plays on untouched; both exit with code 0, and
#                  each one's own trace shows two blocks kept queued, no underflow, no late write
#
#   bad_conditions.sh QUELLET CASE [RATE]
# shellcheck disable=SC2034  # used by the harness's program.sh
QUELLET=$1
CASE=$2
RATE=${3:-48000}
# shellcheck source=../harness/harness.sh
. "$(dirname "$0")/../harness/harness.sh"
# Artefacts (captures, program output) stay in $E2E_OUT for inspection; without a given
# E2E_OUT they go to a directory of our own, removed when every check passed.
harness_artefacts "${E2E_OUT:-}" e2e
E2E_OUT=$CHECK_ARTEFACTS
program_require_tools
display_start_x || check_abort "no X server"

# Seconds since the capture began, for choosing stretches of it.
since_capture() { awk -v a="$CAPTURE_T0" -v b="$(now_us)" 'BEGIN { printf "%.3f", (b - a) / 1e6 }'; }

start_with_tone() {
    rig_start_server "$RATE" || check_abort "no sound server"
    rig_record_start "$E2E_OUT/capture.raw" || check_abort "no recording of the monitor"
    CAPTURE_T0=$(now_us)
    program_start "${1:-quellet}"
    window=$(program_wait_window "$PROGRAM_PID" 10) || check_abort "no window within 10 s"
    sleep 1
}

# Exit code and time from a close request to the end of the program.
close_and_expect_exit() {
    local pid=$1 window=$2 limit=$3 t0
    t0=$(now_us)
    program_close "$window" || check_fail "close request not delivered"
    CLOSE_MS=
    if check_exit "$pid" "$limit" "after the close request"; then
        CLOSE_MS=$((($(now_us) - t0) / 1000))
        echo "the program ended $CLOSE_MS ms after the close request, exit code $PROC_RC"
    fi
}

# Share of one processor the program used over SECONDS.
cpu_share() {
    awk -v ms="$(proc_cpu_during "$1" "$2")" -v s="$2" 'BEGIN { printf "%.1f", ms / 10 / s }'
}

# The start fails: the message once on standard error and in a box captioned "Error" (within
# LIMIT seconds), no main window; Enter dismisses the box and the program exits with 0.
expect_fatal_box() {
    local limit=$1 pid box count t0 message="Fatal error: Couldn't open audio output device!"
    t0=$(now_us)
    program_start quellet
    pid=$PROGRAM_PID
    box=$(xwin wait "Error" "$limit" --pid "$pid") ||
        check_abort "no box captioned \"Error\" within $limit s"
    echo "the box appeared $((($(now_us) - t0) / 1000)) ms after the start"
    xwin list | grep -F "$WINDOW_TITLE" | grep -q shown && check_fail "the main window is shown"
    { xdotool windowfocus "$box" && xdotool key Return; } || check_fail "xdotool: Enter"
    check_exit "$pid" 5 "after the box was dismissed"
    count=$(grep -cxF "$message" "$E2E_OUT/quellet.stderr")
    [ "$count" = 1 ] || check_fail "standard error has the message $count times, once expected"
    echo "standard error:"
    cat "$E2E_OUT/quellet.stderr"
}

# A fault of the server while the tone plays: the program must neither end nor spin (a
# spinning mixer or event loop takes a whole processor), and a close request must still end
# it with exit code 0 within 1 s after its 225 ms fade wait.
fault_mid_tone() {
    local fault=$1 what=$2 pid share
    if ! declare -F "$fault" >/dev/null; then
        check_abort "$fault: this fault needs the PipeWire rig (RIG_SERVER=pipewire)"
    fi
    start_with_tone
    pid=$PROGRAM_PID
    "$fault"
    sleep 0.5
    proc_alive "$pid" || check_abort "the program ended with $what"
    share=$(cpu_share "$pid" 2)
    echo "CPU with $what: $share % of one processor over 2 s"
    awk -v s="$share" 'BEGIN { exit !(s < 20) }' || check_fail "busy loop: $share % CPU"
    close_and_expect_exit "$pid" "$window" 5
    [ -n "$CLOSE_MS" ] && [ "$CLOSE_MS" -gt 1225 ] &&
        check_fail "closing took $CLOSE_MS ms: more than 1 s after the 225 ms wait"
}

case $CASE in
no_server)
    rig_no_server
    expect_fatal_box 10
    ;;

frozen_at_start)
    # A frozen server never answers: the start must give up within its own bound.
    rig_start_server "$RATE" || check_abort "no sound server"
    rig_freeze_server
    expect_fatal_box 15
    rig_thaw_server
    ;;

server_killed) fault_mid_tone rig_kill_server "the server killed" ;;
server_frozen) fault_mid_tone rig_freeze_server "the server frozen" ;;
graph_killed) fault_mid_tone rig_kill_graph "the graph daemon killed" ;;
graph_frozen) fault_mid_tone rig_freeze_graph "the graph daemon frozen" ;;
session_manager_killed) fault_mid_tone rig_kill_session_manager "the session manager killed" ;;

two_instances)
    # Each program's own account of its stream, on its standard error.
    export QUELLET_AUDIO_TRACE=1
    start_with_tone first
    first=$PROGRAM_PID
    first_window=$window
    program_start second
    second=$PROGRAM_PID
    second_window=$(program_wait_window "$second" 10) || check_abort "no second window within 10 s"
    sleep 1
    streams=$(timeout 5 pactl list short sink-inputs | wc -l)
    [ "$streams" = 2 ] || check_fail "$streams streams on the server, 2 expected"
    # The first goes to octave 4 (C4); the second stays on C5.
    program_keys "$first_window" Tab Tab Tab space || check_fail "xdotool: octave 4"
    sleep 0.6
    both_from=$(since_capture)
    sleep 1.2
    both_to=$(since_capture)
    close_and_expect_exit "$first" "$first_window" 5
    sleep 0.6
    alone_from=$(since_capture)
    sleep 1.2
    alone_to=$(since_capture)
    proc_alive "$second" || check_fail "the second program ended with the first"
    close_and_expect_exit "$second" "$second_window" 5
    sleep 0.3
    rig_record_stop
    echo "both playing ($both_from..$both_to s):"
    analyze peaks "$E2E_OUT/capture.raw" --rate "$RATE" --from "$both_from" --to "$both_to" \
        --tones 261.626,523.251 || check_fail "not C4 and C5 side by side"
    echo "the second alone ($alone_from..$alone_to s):"
    analyze peaks "$E2E_OUT/capture.raw" --rate "$RATE" --from "$alone_from" --to "$alone_to" \
        --tones 523.251 || check_fail "the second program's C5 did not play on alone"
    check_audio_trace "$E2E_OUT/first.stderr" 2
    check_audio_trace "$E2E_OUT/second.stderr" 2
    ;;

*)
    check_abort "unknown case '$CASE'"
    ;;
esac
check_finish
