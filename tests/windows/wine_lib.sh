# shellcheck shell=bash
# wine_lib.sh: runs the Windows program under Wine on a private X server and a private
# PulseAudio server, for the tests. Source it from bash after setting
#
#   QUELLET_WINEPREFIX   the suite's prefix (made by wine_prefix.sh create)
#   QUELLET_EXE          quellet.exe
#   QUELLET_PROBE        wine_probe.exe
#
#   wl_start_x                 start Xvfb on a free display and export DISPLAY
#   wl_start_app               start quellet.exe under wine in the background (APP_PID)
#   wl_wait_window NAME [S]    wait up to S seconds (10) until a window named exactly NAME
#                              is shown (xdotool); prints its X id
#   wl_gone_window NAME        true when no window named NAME is shown
#   wl_wait_app [S]            wait up to S seconds (10) for the program to end; APP_RC is
#                              its exit status. False when it is still running.
#   wl_probe ARGS...           wine_probe.exe ARGS inside the same Wine session
#   wl_keys KEY...             xdotool key, with a short pause after each key
#   wl_frame                   the frame the recording has reached (RIG_RECORD_FILE)
#   wl_close_request           Alt+F4, then wait up to 10 s for the program to end with
#                              status 0; a failure otherwise
#   fail TEXT                  report a failed check; the test ends with [ "$failures" = 0 ]
#   wl_cleanup                 kill the program and the Wine session, stop Xvfb and the
#                              PulseAudio rig; installed on EXIT, INT and TERM
#
# Every wait here is bounded.

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=../rig/pulse_rig.sh
source "$here/../rig/pulse_rig.sh"

: "${QUELLET_WINEPREFIX:?}" "${QUELLET_EXE:?}"
export WINEPREFIX=$QUELLET_WINEPREFIX
export WINEDEBUG=-all
export WINEDLLOVERRIDES="winemenubuilder.exe=d"

APP_PID=
# shellcheck disable=SC2034  # read by the scripts that source this file
APP_RC=
XVFB_PID=

caption="Quellet v1.1 (6th of July 2023)"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

wl_start_x() {
    local fifo display
    fifo=$(mktemp -u "${TMPDIR:-/tmp}/quellet-xvfb.XXXXXX")
    mkfifo "$fifo"
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$fifo" >/dev/null 2>&1 &
    XVFB_PID=$!
    display=$(timeout 10 head -n 1 "$fifo")
    rm -f "$fifo"
    [ -n "$display" ] || { echo "wine_lib: Xvfb did not start" >&2; return 1; }
    export DISPLAY=":$display"
}

wl_start_app() {
    wine "$QUELLET_EXE" </dev/null >/dev/null 2>&1 &
    APP_PID=$!
}

# xdotool takes a regular expression: match NAME literally and whole.
wl__name_pattern() {
    printf '^%s$' "$(printf '%s' "$1" | sed 's/[][().*+?^$|\\{}]/\\&/g')"
}

wl_wait_window() {
    local name=$1 limit=${2:-10} i id
    for ((i = 0; i < limit * 10; i++)); do
        id=$(xdotool search --onlyvisible --name "$(wl__name_pattern "$name")" 2>/dev/null | head -n 1)
        [ -n "$id" ] && { printf '%s\n' "$id"; return 0; }
        sleep 0.1
    done
    echo "wine_lib: no window \"$name\" within $limit s" >&2
    return 1
}

wl_gone_window() {
    [ -z "$(xdotool search --onlyvisible --name "$(wl__name_pattern "$1")" 2>/dev/null)" ]
}

wl_wait_app() {
    local limit=${1:-10} i
    [ -n "$APP_PID" ] || return 0
    for ((i = 0; i < limit * 20; i++)); do
        if ! kill -0 "$APP_PID" 2>/dev/null; then
            wait "$APP_PID"
            # shellcheck disable=SC2034
            APP_RC=$?
            APP_PID=
            return 0
        fi
        sleep 0.05
    done
    return 1
}

wl_probe() {
    timeout 20 wine "$QUELLET_PROBE" "$@" 2>/dev/null | tr -d '\r'
}

wl_keys() {
    local key
    for key in "$@"; do
        xdotool key "$key"
        sleep 0.15
    done
}

wl_frame() {
    echo $(($(stat -c %s "$RIG_RECORD_FILE") / 2))
}

wl_close_request() {
    xdotool key alt+F4
    if wl_wait_app 10; then
        [ "$APP_RC" = 0 ] || fail "exit status $APP_RC after a close request"
    else
        fail "still running 10 s after the close request"
    fi
}

wl_cleanup() {
    if [ -n "$APP_PID" ]; then
        kill "$APP_PID" 2>/dev/null
        APP_PID=
    fi
    # Ends every process of this Wine session, the program included, and the wineserver.
    timeout 10 wineserver -k 2>/dev/null
    timeout 10 wineserver -w 2>/dev/null
    if [ -n "$XVFB_PID" ]; then
        kill "$XVFB_PID" 2>/dev/null
        wait "$XVFB_PID" 2>/dev/null
        XVFB_PID=
    fi
    rig_cleanup
}

trap wl_cleanup EXIT
trap 'wl_cleanup; exit 130' INT
trap 'wl_cleanup; exit 143' TERM
