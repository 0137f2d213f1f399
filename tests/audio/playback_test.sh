#!/bin/bash
# shellcheck source-path=SCRIPTDIR
# The stream end to end through a private sound server whose null sink runs at RATE: the rate
# found, the captured sound against quellet-render's rendering, the close.
#
#   playback_test.sh DRIVER RENDER_TOOL RATE PLAY_MS
#
# PLAY_MS moves the close against the block boundaries: where it lands decides how much of the
# fade-out is still queued when the stream goes. The driver's own trace must show the two blocks
# the pacing keeps queued with the buffer it asks for, no underflow and no late write.
driver=$1 render=$2 rate=$3 playMs=$4
# shellcheck source=driver_lib.sh
. "$(dirname "$0")/driver_lib.sh"
export QUELLET_AUDIO_TRACE=1

rig_start_server "$rate" || check_abort "no test server"
rig_record_start "$RIG_DIR/capture.raw" || check_abort "no recording"
driver_run "$RIG_DIR/driver.out" $((playMs / 1000 + 20)) --play "$playMs"
# Let the monitor deliver the end of the sound before the recorder stops.
sleep 0.3
rig_record_stop
cat "$out"
grep -qx "started=1" "$out" || check_abort "the stream did not start"
grep -qx "sampleRate=$rate" "$out" || check_fail "expected sampleRate=$rate"
"$HARNESS_PY" "$HARNESS_DIR/pcm_check.py" "$render" "$rate" "$RIG_DIR/capture.raw" ||
    check_fail "capture differs"
check_audio_trace "$out" 2
check_finish
