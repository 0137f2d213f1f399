#!/bin/bash
# shellcheck source-path=SCRIPTDIR
# What the screen reader Orca says on the Linux window (SIDE window, TARGET the program) or on
# the web page in Firefox ESR (SIDE page, TARGET the built page's folder), on an X display, a
# session bus and an accessibility bus of the test's own, with a home folder of its own so that
# no user's settings are read or written; orca_check.py drives it and judges. Without Orca, or
# without a built page: skipped (exit 77), or a failure with QUELLET_REQUIRE_SCREEN_READER=1
# (and QUELLET_REQUIRE_WEB=1 for the page), as scripts/test sets them.
#
#   orca_test.sh SIDE TARGET
SIDE=$1
TARGET=$2
# shellcheck source=../harness/harness.sh
. "$(dirname "$0")/../harness/harness.sh"
HERE=$(cd "$(dirname "$0")" && pwd)

if ! command -v orca >/dev/null; then
    echo "orca is not installed (Debian package orca, in scripts/deps/screen-reader.txt)"
    [ "${QUELLET_REQUIRE_SCREEN_READER:-}" = 1 ] && check_abort "no screen reader to test with"
    exit 77
fi
case $SIDE in
window) [ -x "$TARGET" ] || check_abort "no program at $TARGET" ;;
page)
    if [ ! -f "$TARGET/index.html" ]; then
        echo "no page at $TARGET: build the web build first (emcmake cmake -S . -B build/web ...)"
        [ "${QUELLET_REQUIRE_WEB:-}" = 1 ] && check_abort "no web page to test"
        exit 77
    fi
    command -v firefox-esr >/dev/null || check_abort "firefox-esr is not installed"
    ;;
*) check_abort "unknown side '$SIDE' (window or page)" ;;
esac
harness_require xdotool dbus-daemon Xvfb unshare
[ -x /usr/libexec/at-spi-bus-launcher ] || check_abort "at-spi-bus-launcher is not installed"
harness_require_py pyatspi
harness_artefacts "${SCREEN_READER_OUT:-}" "orca-$SIDE"
OUT=$CHECK_ARTEFACTS

# A home of the test's own: Orca's settings, the browser's and the toolkits' caches.
export HOME=$OUT/home XDG_CONFIG_HOME=$OUT/home/.config XDG_DATA_HOME=$OUT/home/.local/share \
    XDG_CACHE_HOME=$OUT/home/.cache XDG_STATE_HOME=$OUT/home/.local/state
rm -rf "$HOME"
mkdir -p "$XDG_CONFIG_HOME/speech-dispatcher" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_STATE_HOME"
# Orca's speech, on, would start the speech server: forbidden here, so that nothing speaks
# and Orca only logs what it would say.
echo DisableAutoSpawn >"$XDG_CONFIG_HOME/speech-dispatcher/speechd.conf"

display_start_x || check_abort "no X server"
# The session bus, with the accessibility bus launched on it as a desktop has them.
bus=$(dbus-daemon --session --fork --print-address=1 --print-pid=3 3>"$OUT/bus.pid" \
    </dev/null) || check_abort "no session bus"
harness_at_exit proc_end "$(cat "$OUT/bus.pid")" TERM
export DBUS_SESSION_BUS_ADDRESS=$bus
proc_start "$OUT" at-spi /usr/libexec/at-spi-bus-launcher --launch-immediately
# The program needs a sound server to start, the page plays into it.
RIG_DEFAULT_RATE=sink rig_start_server 48000 || check_abort "no sound server"

proc_start "$OUT" orca_check "$HARNESS_PY" "$HERE/orca_check.py" "$SIDE" "$TARGET" "$OUT"
pid=$PROC_PID
wait "$pid"
rc=$?
cat "$OUT/orca_check.stdout" "$OUT/orca_check.stderr"
[ "$rc" = 0 ] || check_fail "what Orca says on the $SIDE (its log: $OUT/orca.log)"
check_finish
