# shellcheck shell=bash source-path=SCRIPTDIR
# e2e_lib.sh: what every end-to-end script shares. Source it from bash after setting
# QUELLET (the program) and, where needed, RENDER (quellet-render).
#
#   e2e_start_x                 start a private Xvfb on a free display, export DISPLAY
#   e2e_start_program NAME      run $QUELLET in the background; E2E_PID=its pid, its output in
#                               $E2E_OUT/NAME.stdout and NAME.stderr
#   e2e_wait_window PID [S]     print the id of PID's main window once it is shown
#   e2e_keys WINDOW KEY...      focus WINDOW and type the keys (xdotool names), one by one
#   e2e_close WINDOW            send the window a close request (WM_DELETE_WINDOW)
#   e2e_wait_exit PID S         wait up to S seconds for PID to end; E2E_RC=its exit code
#                               (empty on time-out)
#   e2e_cpu_ticks PID           user + system clock ticks PID has used (/proc/PID/stat)
#   e2e_fail MESSAGE            print FAIL: MESSAGE, remember the failure
#   e2e_finish                  print the verdict and exit 0 or 1
#
# Every program and server started here is ended by the EXIT trap, also on failure and on a
# time-out's TERM. Artefacts (captures, program output) stay in $E2E_OUT for inspection.

set -u

E2E_HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
E2E_ROOT=$(cd "$E2E_HERE/../.." && pwd)
# Debian's interpreter: it has numpy and Xlib from the archive, whatever else is on PATH.
PY=${QUELLET_E2E_PYTHON:-/usr/bin/python3}
WINDOW_TITLE="Quellet v1.1 (6th of July 2023)"
# shellcheck disable=SC2034  # for the scripts that source this one
TICKS=$(getconf CLK_TCK)

analyze() { "$PY" "$E2E_HERE/analyze.py" "$@"; }
xwin() { "$PY" "$E2E_HERE/xwin.py" "$@"; }

# Without a given place the artefacts go to a directory of our own, removed unless something
# failed.
E2E_OWN_OUT=
if [ -z "${E2E_OUT:-}" ]; then
    E2E_OUT=$(mktemp -d "${TMPDIR:-/tmp}/quellet-e2e.XXXXXX")
    E2E_OWN_OUT=1
fi
mkdir -p "$E2E_OUT"
E2E_XVFB_PID=
E2E_PIDS=()
E2E_FAILED=0
E2E_PID=
E2E_RC=

# shellcheck source=../rig/pulse_rig.sh
. "$E2E_ROOT/tests/rig/pulse_rig.sh"

e2e__state() {
    local stat
    stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 0
    stat=${stat##*) }
    printf '%s' "${stat%% *}"
}

e2e_alive() {
    case "$(e2e__state "$1")" in
        "" | Z | X | x) return 1 ;;
        *) return 0 ;;
    esac
}

e2e_cleanup() {
    local pid i
    for pid in "${E2E_PIDS[@]}"; do
        kill -CONT "$pid" 2>/dev/null
        kill -TERM "$pid" 2>/dev/null
    done
    for pid in "${E2E_PIDS[@]}"; do
        for ((i = 0; i < 40; i++)); do
            e2e_alive "$pid" || break
            sleep 0.05
        done
        e2e_alive "$pid" && kill -KILL "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
    done
    E2E_PIDS=()
    rig_cleanup
    if [ -n "$E2E_XVFB_PID" ]; then
        kill -TERM "$E2E_XVFB_PID" 2>/dev/null
        wait "$E2E_XVFB_PID" 2>/dev/null
        E2E_XVFB_PID=
    fi
    [ -n "$E2E_OWN_OUT" ] && [ "$E2E_FAILED" = 0 ] && rm -rf "$E2E_OUT"
    E2E_OWN_OUT=
}
trap e2e_cleanup EXIT
trap 'e2e_cleanup; exit 130' INT
trap 'echo "e2e: terminated (time limit?)" >&2; e2e_cleanup; exit 143' TERM

e2e_fail() {
    echo "FAIL: $*"
    E2E_FAILED=1
}

e2e_finish() {
    if [ "$E2E_FAILED" = 0 ]; then
        echo "PASS"
        exit 0
    fi
    echo "artefacts in $E2E_OUT"
    exit 1
}

# Stops the script at once: for steps without which nothing else can be checked.
e2e_abort() {
    e2e_fail "$@"
    echo "artefacts in $E2E_OUT"
    exit 1
}

e2e_start_x() {
    local i display=
    : >"$E2E_OUT/display"
    # The server picks a free display itself and writes its number to the descriptor.
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$E2E_OUT/display" \
        >"$E2E_OUT/xvfb.log" 2>&1 </dev/null &
    E2E_XVFB_PID=$!
    for ((i = 0; i < 200; i++)); do
        display=$(head -n 1 "$E2E_OUT/display")
        [ -n "$display" ] && break
        e2e_alive "$E2E_XVFB_PID" || break
        sleep 0.05
    done
    [ -n "$display" ] || e2e_abort "Xvfb did not start: $(tail -n 3 "$E2E_OUT/xvfb.log")"
    export DISPLAY=":$display"
}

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

e2e_now_us() { echo "${EPOCHREALTIME/./}"; }

e2e_wait_exit() {
    local pid=$1 deadline
    deadline=$(($(e2e_now_us) + $(awk -v s="$2" 'BEGIN { printf "%d", s * 1000000 }')))
    E2E_RC=
    while e2e_alive "$pid"; do
        [ "$(e2e_now_us)" -lt "$deadline" ] || return 1
        sleep 0.005
    done
    wait "$pid"
    # shellcheck disable=SC2034  # read by the scripts
    E2E_RC=$?
    return 0
}

e2e_cpu_ticks() {
    local stat
    stat=$(cat "/proc/$1/stat" 2>/dev/null) || { echo 0; return; }
    local fields
    # After the command name: state is field 3, utime and stime are fields 14 and 15.
    read -ra fields <<<"${stat##*) }"
    echo $((fields[11] + fields[12]))
}

e2e_require_tools() {
    local tool
    for tool in Xvfb xdotool pulseaudio parecord pactl; do
        command -v "$tool" >/dev/null || e2e_abort "$tool is not installed"
    done
    "$PY" -c 'import numpy, Xlib' 2>/dev/null || e2e_abort "$PY lacks numpy or Xlib"
    [ -x "$QUELLET" ] || e2e_abort "no program at $QUELLET"
}
