#!/bin/bash
# shellcheck source-path=SCRIPTDIR
# One case of the web page in a browser on a private PulseAudio server whose null sink and
# default rate are RATE: SCRIPT.py (in this folder) drives the browser and judges the case
# CASE; the sink's monitor is recorded for the whole run, for the cases that judge the sound.
# Without a built page: skipped (exit 77), or a failure with QUELLET_REQUIRE_WEB=1.
#
#   web_test.sh SCRIPT CASE PAGE_DIR QUELLET_RENDER [RATE]
#
# WEB_BROWSER=firefox or webkit in the environment runs the case in that engine instead of
# Chromium (tests/harness/engines.py); WebKitGTK gets an Xvfb display of its own.
SCRIPT=$1
CASE=$2
PAGE=$3
RENDER=$4
RATE=${5:-48000}
BROWSER=${WEB_BROWSER:-chromium}
if [ ! -f "$(dirname "$0")/$SCRIPT.py" ]; then
    echo "no case script $SCRIPT.py in $(dirname "$0")"
    exit 2
fi
# shellcheck source=../harness/harness.sh
. "$(dirname "$0")/../harness/harness.sh"
if [ ! -f "$PAGE/index.html" ]; then
    echo "no page at $PAGE: build the web build first (emcmake cmake -S . -B build/web ...)"
    [ "${QUELLET_REQUIRE_WEB:-}" = 1 ] && check_abort "no web page to test"
    exit 77
fi
harness_require pulseaudio parecord pactl
harness_require_py numpy selenium
harness_artefacts "${WEB_OUT:-}" "web-$BROWSER-$CASE"
OUT=$CHECK_ARTEFACTS

[ "$BROWSER" = webkit ] && { display_start_x || check_abort "no X server for WebKitGTK"; }
# A browser whose script was stopped (the time limit) ends with the test: each process that
# names this run's own profile or driver log.
# shellcheck disable=SC2317  # run at exit
end_browser_leftovers() {
    local cmdline pid
    for cmdline in /proc/[0-9]*/cmdline; do
        pid=${cmdline#/proc/}
        pid=${pid%/cmdline}
        if { tr '\0' ' ' <"$cmdline"; } 2>/dev/null |
            grep -qF -e "$OUT/chromium-profile" -e "$OUT/chromedriver.log" \
                -e "$OUT/firefox-profile"; then
            kill -KILL "$pid" 2>/dev/null
        fi
    done
    return 0
}
harness_at_exit end_browser_leftovers

RIG_DEFAULT_RATE=sink rig_start_server "$RATE" || check_abort "no sound server"
rig_record_start "$OUT/capture.raw" || check_abort "no recording of the monitor"
# Its browser ends with it, also when the time limit stops this script.
proc_start "$OUT" "$SCRIPT" "$HARNESS_PY" "$(dirname "$0")/$SCRIPT.py" "$CASE" "$PAGE" \
    --rate "$RATE" --render "$RENDER" --capture "$OUT/capture.raw" --out "$OUT" \
    --browser "$BROWSER"
pid=$PROC_PID
wait "$pid"
rc=$?
cat "$OUT/$SCRIPT.stdout"
[ -s "$OUT/$SCRIPT.stderr" ] && { echo "$SCRIPT.py's standard error:"; cat "$OUT/$SCRIPT.stderr"; }
rig_record_stop
[ "$rc" = 0 ] || check_fail "$SCRIPT.py $CASE in $BROWSER: exit status $rc"
check_finish
