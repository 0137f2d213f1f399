# shellcheck shell=bash source-path=SCRIPTDIR disable=SC2034  # APP_RC, caption, work: for the tests
# wine_lib.sh: the Windows program under Wine, on the harness (tests/harness/harness.sh:
# verdict, processes, display, sound-server rig). Source it from bash after setting
#
#   QUELLET_WINEPREFIX   the suite's prefix (made by wine_prefix.sh create)
#   QUELLET_EXE          quellet.exe
#   QUELLET_PROBE        wine_probe.exe
#
#   wl_start_app               start quellet.exe under wine in the background (APP_PID); its
#                              standard error into the file WL_APP_STDERR names, if set
#   wl_wait_window NAME [S]    wait up to S seconds (10) until a window named exactly NAME
#                              is shown (xdotool); prints its X id
#   wl_gone_window NAME        true when no window named NAME is shown
#   wl_wait_app [S]            wait up to S seconds (10) for the program to end; APP_RC is
#                              its exit status. False when it is still running.
#   wl_probe ARGS...           wine_probe.exe ARGS inside the same Wine session
#   wl_keys KEY...             xdotool key, with a short pause after each key
#   wl_close_request           Alt+F4, then wait up to 10 s for the program to end with
#                              status 0 (the time it took is shown); a failure otherwise
#   wl_server_saves FROM S     the wineserver's registry saves in the S seconds after the
#                              moment FROM (now_us), comma-separated, in seconds from FROM
#
# caption is the window's caption from cmake/identity.cmake; work a scratch directory (for
# captures and the like), removed at exit. At exit the program and the
# whole Wine session are ended, before the display and the rig.

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=../harness/harness.sh
. "$here/../harness/harness.sh"

: "${QUELLET_WINEPREFIX:?}" "${QUELLET_EXE:?}"
export WINEPREFIX=$QUELLET_WINEPREFIX
export WINEDEBUG=-all
export WINEDLLOVERRIDES="winemenubuilder.exe=d"

# One wineserver for the whole test. By default it ends as soon as its last client does, and
# a wine process started at that moment (the probe, the renderer of the analysis) then fails
# now and then on a busy machine (2 of 60 renderer runs on two loaded processors; none of 60
# with the server kept). wl_cleanup ends it. WL_SERVER_STARTED (now_us) is when it started:
# it saves the registry every 30 s from then, and its clients stall while it does.
WL_SERVER_STARTED=$(now_us)
wineserver -p 2>/dev/null

APP_PID=
APP_RC=
caption=$(identity_value QUELLET_CAPTION) || exit 1
work=$(mktemp -d "${TMPDIR:-/tmp}/quellet-wine.XXXXXX")
harness_at_exit rm -rf "$work"

wl_start_app() {
    wine "$QUELLET_EXE" </dev/null >/dev/null 2>"${WL_APP_STDERR:-/dev/null}" &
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
    [ -n "$APP_PID" ] || return 0
    proc_wait_exit "$APP_PID" "${1:-10}" || return 1
    APP_RC=$PROC_RC
    APP_PID=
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

wl_close_request() {
    local started
    started=$(now_us)
    xdotool key alt+F4
    if check_exit "$APP_PID" 10 "after a close request"; then
        APP_RC=$PROC_RC
        APP_PID=
        echo "exit status $APP_RC, $((($(now_us) - started) / 1000)) ms after the close request"
    fi
}

wl_server_saves() {
    local from=$1 seconds=$2 at out=
    for ((at = WL_SERVER_STARTED + WL_SAVE_PERIOD_US; at < from + seconds * 1000000; at += WL_SAVE_PERIOD_US)); do
        [ "$at" -gt "$from" ] && out+="${out:+,}$(awk -v us="$((at - from))" 'BEGIN { printf "%.3f", us / 1e6 }')"
    done
    echo "$out"
}
WL_SAVE_PERIOD_US=30000000

wl_cleanup() {
    if [ -n "$APP_PID" ]; then
        kill "$APP_PID" 2>/dev/null
        APP_PID=
    fi
    # Ends every process of this Wine session, the program included, and the wineserver.
    timeout 10 wineserver -k 2>/dev/null
    timeout 10 wineserver -w 2>/dev/null
}

harness_at_exit wl_cleanup
