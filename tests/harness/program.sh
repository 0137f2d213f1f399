# shellcheck shell=bash disable=SC2034  # PROGRAM_PID, WINDOW_TITLE: for the tests
# program.sh: the real Linux program ($QUELLET, set by the test) in the background on the X
# display of display.sh, its window driven with xdotool and the Xlib helper xwin.py. Sourced by
# harness.sh.
#
#   program_require_tools       abort unless Xvfb, xdotool, the sound server's tools, numpy,
#                               Xlib and $QUELLET are there
#   program_start NAME          run $QUELLET in the background (variables given before the
#                               call reach it); PROGRAM_PID=its pid, its output in
#                               $CHECK_ARTEFACTS/NAME.stdout and NAME.stderr (harness_artefacts
#                               first). Ended at exit, also on failure and on a time-out's TERM.
#   program_wait_window PID [S] print the id of PID's main window once it is shown (10 s)
#   program_keys WINDOW KEY...  focus WINDOW and type the keys (xdotool names), one by one
#   program_close WINDOW        send the window a close request (WM_DELETE_WINDOW)
#   xwin ARGS, analyze ARGS     xwin.py (the X windows) and analyze.py (what a capture of the
#                               program's tone holds) with the harness's interpreter
#
# WINDOW_TITLE is the caption from cmake/identity.cmake.

WINDOW_TITLE=$(identity_value QUELLET_CAPTION) || exit 1
PROGRAM_PID=

xwin() { "$HARNESS_PY" "$HARNESS_DIR/xwin.py" "$@"; }
analyze() { "$HARNESS_PY" "$HARNESS_DIR/analyze.py" "$@"; }

program_require_tools() {
    harness_require Xvfb xdotool pulseaudio parecord pactl
    harness_require_py numpy Xlib
    [ -x "$QUELLET" ] || check_abort "no program at $QUELLET"
}

program_start() {
    [ -n "$CHECK_ARTEFACTS" ] || check_abort "program_start before harness_artefacts"
    proc_start "$CHECK_ARTEFACTS" "$1" "$QUELLET"
    PROGRAM_PID=$PROC_PID
}

program_wait_window() {
    xwin wait "$WINDOW_TITLE" "${2:-10}" --pid "$1"
}

program_keys() {
    local window=$1 key
    shift
    xdotool windowfocus "$window" || return 1
    for key in "$@"; do
        xdotool key --delay 0 "$key" || return 1
        sleep 0.05
    done
}

program_close() {
    xwin close "$1"
}
