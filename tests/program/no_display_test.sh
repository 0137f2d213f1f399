#!/usr/bin/env bash
# shellcheck source-path=SCRIPTDIR
# The program where no window system can be reached: a clear message on standard error and
# exit code 1, never Qt's abort (exit code 134 and a core dump).
prog=$1
# shellcheck source=../harness/harness.sh
. "$(dirname "$0")/../harness/harness.sh"
runtime=$(mktemp -d)
harness_at_exit rm -rf "$runtime"

display=$(display_unused_x)

expect_no_display() {
    local what=$1 out rc
    shift
    out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM XDG_RUNTIME_DIR="$runtime" "$@" \
          timeout 20 "$prog" 2>&1 </dev/null)
    rc=$?
    if [ "$rc" -eq 1 ] && grep -q "Fatal error: Couldn't connect to a display" <<<"$out"; then
        echo "ok: $what"
    else
        check_fail "$what: exit code $rc, output:"
        echo "$out"
    fi
}

expect_no_display "no display set"
expect_no_display "X display without a server" DISPLAY=":$display"
expect_no_display "xcb chosen, no server" QT_QPA_PLATFORM=xcb DISPLAY=":$display"
expect_no_display "Wayland socket without a compositor" WAYLAND_DISPLAY=quellet-none
check_finish
