# shellcheck shell=bash source-path=SCRIPTDIR
# e2e_lib.sh: the real Linux program on the harness (tests/harness/harness.sh: verdict,
# processes, display, sound-server rig). Source it from bash after setting QUELLET (the
# program) and, where needed, RENDER (quellet-render).
#
#   e2e_require_tools           abort unless Xvfb, xdotool, the sound server's tools, numpy,
#                               Xlib and $QUELLET are there
#   e2e_start_program NAME      run $QUELLET in the background; E2E_PID=its pid, its output in
#                               $E2E_OUT/NAME.stdout and NAME.stderr
#   e2e_wait_window PID [S]     print the id of PID's main window once it is shown
#   e2e_keys WINDOW KEY...      focus WINDOW and type the keys (xdotool names), one by one
#   e2e_close WINDOW            send the window a close request (WM_DELETE_WINDOW)
#   analyze ARGS, xwin ARGS     analyze.py and xwin.py with the harness's interpreter
#
# WINDOW_TITLE is the caption from cmake/identity.cmake. Every program started here is ended
# at exit, also on failure and on a time-out's TERM. Artefacts (captures, program output) stay
# in $E2E_OUT for inspection; without a given E2E_OUT they go to a directory of our own,
# removed when every check passed.

E2E_HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=../harness/harness.sh
. "$E2E_HERE/../harness/harness.sh"

WINDOW_TITLE=$(identity_value QUELLET_CAPTION) || exit 1

analyze() { "$HARNESS_PY" "$E2E_HERE/analyze.py" "$@"; }
xwin() { "$HARNESS_PY" "$E2E_HERE/xwin.py" "$@"; }

E2E_OWN_OUT=
if [ -z "${E2E_OUT:-}" ]; then
    E2E_OUT=$(mktemp -d "${TMPDIR:-/tmp}/quellet-e2e.XXXXXX")
    E2E_OWN_OUT=1
fi
mkdir -p "$E2E_OUT"
CHECK_ARTEFACTS=$E2E_OUT
E2E_PIDS=()
E2E_PID=

e2e__remove_own_out() {
    [ -n "$E2E_OWN_OUT" ] && [ "$CHECK_FAILURES" = 0 ] && rm -rf "$E2E_OUT"
    E2E_OWN_OUT=
}

e2e__end_programs() {
    local pid
    for pid in "${E2E_PIDS[@]}"; do
        proc_end "$pid" TERM
        wait "$pid" 2>/dev/null
    done
    E2E_PIDS=()
}

harness_at_exit e2e__remove_own_out
harness_at_exit e2e__end_programs

e2e_start_program() {
    local name=$1
    "$QUELLET" >"$E2E_OUT/$name.stdout" 2>"$E2E_OUT/$name.stderr" </dev/null &
    E2E_PID=$!
    E2E_PIDS+=("$E2E_PID")
}

e2e_wait_window() {
    xwin wait "$WINDOW_TITLE" "${2:-10}" --pid "$1"
}

e2e_keys() {
    local window=$1 key
    shift
    xdotool windowfocus "$window" || return 1
    for key in "$@"; do
        xdotool key --delay 0 "$key" || return 1
        sleep 0.05
    done
}

e2e_close() {
    xwin close "$1"
}

e2e_require_tools() {
    harness_require Xvfb xdotool pulseaudio parecord pactl
    harness_require_py numpy Xlib
    [ -x "$QUELLET" ] || check_abort "no program at $QUELLET"
}
