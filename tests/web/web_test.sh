#!/bin/bash
# shellcheck source-path=SCRIPTDIR
# The web page in headless Chromium on a private PulseAudio server whose null sink and default
# rate are RATE (the case `tone` or `walk`), or on one at 48000 Hz (`accessibility`, `layout`,
# which need no capture). The sink's monitor is recorded for the whole run; page_check.py
# drives the browser and judges. Without a built page: skipped (exit 77), or a failure with
# QUELLET_REQUIRE_WEB=1.
#
#   web_test.sh CASE PAGE_DIR QUELLET_RENDER [RATE]
CASE=$1
PAGE=$2
RENDER=$3
RATE=${4:-48000}
# shellcheck source=../harness/harness.sh
. "$(dirname "$0")/../harness/harness.sh"
if [ ! -f "$PAGE/index.html" ]; then
    echo "no page at $PAGE: build the web build first (emcmake cmake -S . -B build/web ...)"
    [ "${QUELLET_REQUIRE_WEB:-}" = 1 ] && check_abort "no web page to test"
    exit 77
fi
harness_require pulseaudio parecord pactl
harness_require_py numpy selenium
harness_artefacts "${WEB_OUT:-}" "web-$CASE"
OUT=$CHECK_ARTEFACTS

RIG_DEFAULT_RATE=sink rig_start_server "$RATE" || check_abort "no sound server"
rig_record_start "$OUT/capture.raw" || check_abort "no recording of the monitor"
# Its browser ends with it, also when the time limit stops this script.
proc_start "$OUT" page_check "$HARNESS_PY" "$(dirname "$0")/page_check.py" "$CASE" "$PAGE" \
    --rate "$RATE" --render "$RENDER" --capture "$OUT/capture.raw" --out "$OUT"
pid=$PROC_PID
wait "$pid"
rc=$?
cat "$OUT/page_check.stdout"
[ -s "$OUT/page_check.stderr" ] && { echo "page_check.py's standard error:"; cat "$OUT/page_check.stderr"; }
rig_record_stop
[ "$rc" = 0 ] || check_fail "page_check.py $CASE: exit status $rc"
check_finish
