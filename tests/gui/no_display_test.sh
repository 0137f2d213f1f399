#!/usr/bin/env bash
# The program where no window system can be reached: a clear message on standard error and
# exit code 1, never Qt's abort (exit code 134 and a core dump).
set -u
prog=$1
runtime=$(mktemp -d)
trap 'rm -rf "$runtime"' EXIT

# A display number that no X server on this machine uses.
display=90
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do
    display=$((display + 1))
done

failed=0
expect_no_display() {
    local what=$1 out rc
    shift
    out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM XDG_RUNTIME_DIR="$runtime" "$@" \
          timeout 20 "$prog" 2>&1 </dev/null)
    rc=$?
    if [ "$rc" -eq 1 ] && grep -q "Fatal error: Couldn't connect to a display" <<<"$out"; then
        echo "ok: $what"
    else
        echo "FAIL: $what: exit code $rc, output:"
        echo "$out"
        failed=1
    fi
}

expect_no_display "no display set"
expect_no_display "X display without a server" DISPLAY=":$display"
expect_no_display "xcb chosen, no server" QT_QPA_PLATFORM=xcb DISPLAY=":$display"
expect_no_display "Wayland socket without a compositor" WAYLAND_DISPLAY=quellet-none
exit "$failed"
