#!/bin/bash
# The stream end to end through a private PulseAudio server whose null sink runs at RATE:
# the rate found, the captured sound against quellet-render's rendering, the close.
#
#   playback_test.sh DRIVER RENDER_TOOL RATE PLAY_MS
#
# PLAY_MS moves the close against the block boundaries: where it lands decides how much of the
# fade-out is still queued when the stream goes.
set -u
driver=$1 render=$2 rate=$3 playMs=$4
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../rig/pulse_rig.sh"

fail() { echo "FAIL: $*"; exit 1; }

rig_start_pulse "$rate" || fail "no test server"
out=$RIG_DIR/driver.out
rig_record_start "$RIG_DIR/capture.raw" || fail "no recording"
timeout $((playMs / 1000 + 20)) "$driver" --play "$playMs" >"$out" 2>&1
status=$?
# Let the monitor deliver the end of the sound before the recorder stops.
sleep 0.3
rig_record_stop
cat "$out"
[ "$status" -eq 0 ] || fail "driver exit status $status"
grep -qx "started=1" "$out" || fail "the stream did not start"
grep -qx "sampleRate=$rate" "$out" || fail "expected sampleRate=$rate"
python3 "$here/pcm_check.py" "$render" "$rate" "$RIG_DIR/capture.raw" || fail "capture differs"
echo "PASS"
