# shellcheck shell=bash source-path=SCRIPTDIR disable=SC2034  # DESKTOP_PID: for the tests
# desktop_lib.sh: the real Linux program on a desktop session of the test's own, X11 (Xvfb) or
# Wayland (headless sway), on the harness (tests/harness/harness.sh). Source it from bash after
# setting QUELLET (the program) and SESSION (x11 or wayland).
#
#   desktop_start_session       start the session's display (display_start_x or
#                               display_start_wayland); abort the test when it does not come up
#   desktop_start_a11y_bus      a private session bus with the accessibility bus launched on
#                               it, as a desktop has them for screen readers; exports
#                               DBUS_SESSION_BUS_ADDRESS. Ended at exit.
#   desktop_start_program NAME [VAR=VALUE...]
#                               run $QUELLET in the background with these variables;
#                               DESKTOP_PID=its pid, its output in $DESKTOP_OUT/NAME.stdout and
#                               NAME.stderr. Ended at exit.
#   desktop_keys KEY...         type the keys into the focused window (session.py keys)
#   session ARGS                session.py (window rectangle, close request, screenshot)
#   analyze ARGS                the harness's analyze.py (program.sh)
#
# Artefacts stay in $DESKTOP_OUT (given, or a directory of our own removed when every check
# passed).

DESKTOP_HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=../harness/harness.sh
. "$DESKTOP_HERE/../harness/harness.sh"

session() { "$HARNESS_PY" "$DESKTOP_HERE/session.py" "$@"; }

harness_artefacts "${DESKTOP_OUT:-}" desktop
DESKTOP_OUT=$CHECK_ARTEFACTS
DESKTOP_PIDS=()
DESKTOP_PID=
DESKTOP_BUS_PID=

desktop__end() {
    local pid
    for pid in "${DESKTOP_PIDS[@]}"; do
        proc_end "$pid" TERM
        wait "$pid" 2>/dev/null
    done
    DESKTOP_PIDS=()
    # The bus daemon last: the launcher and the program are its clients.
    [ -n "$DESKTOP_BUS_PID" ] && proc_end "$DESKTOP_BUS_PID" TERM
    DESKTOP_BUS_PID=
    return 0
}
harness_at_exit desktop__end

desktop_start_session() {
    case $SESSION in
    x11) display_start_x || check_abort "no X server" ;;
    wayland)
        harness_require wtype grim swaymsg
        display_start_wayland || check_abort "no Wayland compositor"
        ;;
    *) check_abort "unknown session '$SESSION' (x11 or wayland)" ;;
    esac
    export DISPLAY_SESSION  # for session.py
    [ -x "$QUELLET" ] || check_abort "no program at $QUELLET"
}

desktop_start_a11y_bus() {
    local address
    harness_require dbus-daemon
    [ -x /usr/libexec/at-spi-bus-launcher ] || check_abort "at-spi-bus-launcher is not installed"
    "$HARNESS_PY" -c 'import pyatspi' 2>/dev/null || check_abort "$HARNESS_PY lacks pyatspi"
    address=$(dbus-daemon --session --fork --print-address=1 --print-pid=3 \
        3>"$DESKTOP_OUT/bus.pid" </dev/null) || check_abort "no session bus"
    DESKTOP_BUS_PID=$(cat "$DESKTOP_OUT/bus.pid")
    export DBUS_SESSION_BUS_ADDRESS=$address
    /usr/libexec/at-spi-bus-launcher --launch-immediately >"$DESKTOP_OUT/at-spi.log" 2>&1 \
        </dev/null &
    DESKTOP_PIDS+=("$!")
}

desktop_start_program() {
    local name=$1
    shift
    proc_start "$DESKTOP_OUT" "$name" env "$@" "$QUELLET"
    DESKTOP_PID=$PROC_PID
}

desktop_keys() { session keys "$@"; }
