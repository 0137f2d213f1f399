# shellcheck shell=bash source-path=SCRIPTDIR disable=SC2034  # the variables are the harness's interface
# harness.sh: what every scripted test shares. Source it from bash first; it sources the rest
# of the harness (proc.sh, display.sh, rig.sh, program.sh) and installs the one exit trap.
#
# The verdict: a test counts its failed checks and ends with one verdict.
#   check_fail TEXT          print "FAIL: TEXT" and count it; the test goes on
#   check_abort TEXT         check_fail, then finish at once: for a step without which nothing
#                            else can be checked (no server, no window ...)
#   check_finish             print PASS and exit 0, or the number of failures and exit 1
#   check_exit PID S WHEN    wait up to S seconds for PID (a child) to end; a failure unless
#                            it ends with status 0. WHEN ends the failure's text ("after the
#                            close request"). True when it ended (PROC_RC is its status).
#   check_close_fade MS PID  after a close request: the window stayed MS ms (empty when it did
#                            not go), at least the 225 ms of the close fade, and PID then ends
#                            with status 0 within 5 s
#   check_audio_trace FILE KEPT [OPTION...]
#                            the program's own account of its stream in FILE (its standard
#                            error, with QUELLET_AUDIO_TRACE=1 set), judged by audio_trace.py:
#                            KEPT blocks kept queued, none underflowed or written late unless
#                            the OPTIONs (--underflows N|any, --late N|any) allow it
#   CHECK_FAILURES           failures so far
#   CHECK_ARTEFACTS          where set, a failed verdict names this directory ("artefacts in")
#   harness_artefacts DIR NAME
#                            the test's artefacts (captures, program output) go to DIR, or
#                            with DIR empty to a new directory of our own (quellet-NAME.XXXXXX)
#                            that is removed at exit when every check passed; sets
#                            CHECK_ARTEFACTS to it
#
# Clean-up: every helper that starts something registers how to end it.
#   harness_at_exit CMD ARG...
#                            run CMD with its ARGs (a function or a program) when the script
#                            ends, by exit, INT (status 130) or TERM (status 143, the time-out
#                            of ctest); the last registered runs first, each once
#
# What a test needs:
#   harness_require TOOL...  abort unless each TOOL is a command here
#   harness_require_py MODULE...
#                            abort unless $HARNESS_PY can import each MODULE
#
# The program's identity, from cmake/identity.cmake (lines `set(NAME "value")`), read by the
# release scripts' own reader (scripts/lib/identity.sh):
#   identity_value NAME      print the value of NAME, e.g. `identity_value QUELLET_CAPTION`;
#                            fails with a message when the file has no such line
#
# Variables: HARNESS_DIR (this folder), HARNESS_ROOT (the source tree), HARNESS_PY (Debian's
# python3, which has numpy and Xlib from the archive whatever else is on PATH; override with
# QUELLET_PYTHON).
#
# Every wait in the harness is bounded in time.
#
# A new test, in short:
#   prog=$1
#   . "$(dirname "$0")/../harness/harness.sh"
#   display_start_x || check_abort "no X server"
#   rig_start_server 48000 || check_abort "no sound server"
#   rig_record_start "$RIG_DIR/capture.raw" || check_abort "no recording of the monitor"
#   "$prog" & ...                        (harness_at_exit whatever it starts)
#   [ "$got" = "$want" ] || check_fail "got $got, expected $want"
#   rig_record_stop
#   "$HARNESS_PY" check.py "$RIG_DIR/capture.raw" || check_fail "wrong sound"
#   check_finish
# with check.py importing capture (and identity) from this folder, as analyze.py here does.

set -u

HARNESS_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
HARNESS_ROOT=$(cd "$HARNESS_DIR/../.." && pwd)
HARNESS_PY=${QUELLET_PYTHON:-/usr/bin/python3}
CHECK_FAILURES=0
CHECK_ARTEFACTS=${CHECK_ARTEFACTS:-}
HARNESS__AT_EXIT=()

check_fail() {
    echo "FAIL: $*"
    CHECK_FAILURES=$((CHECK_FAILURES + 1))
}

check_audio_trace() {
    local file=$1 kept=$2
    shift 2
    "$HARNESS_PY" "$HARNESS_DIR/audio_trace.py" "$file" --kept "$kept" "$@" ||
        check_fail "the program's own trace shows a fault of its stream"
}

check_finish() {
    if [ "$CHECK_FAILURES" = 0 ]; then
        echo "PASS"
        exit 0
    fi
    echo "$CHECK_FAILURES check(s) failed"
    [ -n "$CHECK_ARTEFACTS" ] && echo "artefacts in $CHECK_ARTEFACTS"
    exit 1
}

check_exit() {
    if ! proc_wait_exit "$1" "$2"; then
        check_fail "still running $2 s $3"
        return 1
    fi
    [ "$PROC_RC" = 0 ] || check_fail "exit status $PROC_RC $3"
    return 0
}

check_close_fade() {
    local shown=$1 pid=$2
    echo "the window stayed ${shown:-?} ms after the close request"
    [ -n "$shown" ] && [ "$shown" -lt 220 ] && check_fail "the window went before the 225 ms fade wait"
    check_exit "$pid" 5 "after the close request"
}

harness_artefacts() {
    if [ -n "$1" ]; then
        CHECK_ARTEFACTS=$1
    else
        CHECK_ARTEFACTS=$(mktemp -d "${TMPDIR:-/tmp}/quellet-$2.XXXXXX") || exit 1
        harness_at_exit harness__remove_artefacts "$CHECK_ARTEFACTS"
    fi
    mkdir -p "$CHECK_ARTEFACTS"
}

harness__remove_artefacts() {
    [ "$CHECK_FAILURES" = 0 ] && rm -rf "$1"
    return 0
}

check_abort() {
    check_fail "$@"
    check_finish
}

harness_at_exit() {
    local command
    command=$(printf '%q ' "$@")
    HARNESS__AT_EXIT+=("$command")
}

harness__run_at_exit() {
    local i
    for ((i = ${#HARNESS__AT_EXIT[@]} - 1; i >= 0; i--)); do
        eval "${HARNESS__AT_EXIT[i]}"
    done
    HARNESS__AT_EXIT=()
}

trap harness__run_at_exit EXIT
trap 'harness__run_at_exit; exit 130' INT
trap 'echo "terminated (time limit?)" >&2; harness__run_at_exit; exit 143' TERM

harness_require() {
    local tool
    for tool in "$@"; do
        command -v "$tool" >/dev/null || check_abort "$tool is not installed"
    done
}

harness_require_py() {
    local module
    for module in "$@"; do
        "$HARNESS_PY" -c "import $module" 2>/dev/null || check_abort "$HARNESS_PY lacks $module"
    done
}

# shellcheck source=../../scripts/lib/identity.sh
. "$HARNESS_ROOT/scripts/lib/identity.sh"
# shellcheck source=proc.sh
. "$HARNESS_DIR/proc.sh"
# shellcheck source=display.sh
. "$HARNESS_DIR/display.sh"
# shellcheck source=rig.sh
. "$HARNESS_DIR/rig.sh"
# shellcheck source=program.sh
. "$HARNESS_DIR/program.sh"
