# shellcheck shell=bash source-path=SCRIPTDIR disable=SC2034  # E2E_PID: for the tests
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

harness_artefacts "${E2E_OUT:-}" e2e
E2E_OUT=$CHECK_ARTEFACTS
E2E_PID=

e2e_start_program() {
    proc_start "$E2E_OUT" "$1" "$QUELLET"
    E2E_PID=$PROC_PID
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
