#!/usr/bin/env bash
# shellcheck source-path=SCRIPTDIR
# high_rate_test.sh RATE BLOCKS: 30 s of the start-up tone under Wine on a RATE Hz sink, with
# the program keeping BLOCKS blocks queued (as many as hold the 171 ms that two hold at
# 48000 Hz): bit for bit the engine's rendering from the first sound to the close, without a
# single gap, and the device never without a block of ours (the program's own trace: no
# underflow). At 192000 Hz two blocks are only 43 ms, and a late wake-up of the mixer then
# leaves the device without data.
#
# Wine's server saves the registry every 30 s, and every process of the session stalls while
# it does: at these rates Wine's audio path then leaves a silence of 0.2-15 ms, nothing lost,
# however much the program keeps queued (seen in 10 of 16 runs at 96000 and 192000 Hz, each
# 0.1-0.2 s after a save, 30 or 60 s after the server's start, and never elsewhere). A gap that
# begins within a second after a save is reported and not counted.
set -u
rate=${1:?sink rate} blocks=${2:?blocks kept}
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=wine_lib.sh
. "$here/wine_lib.sh"
SECONDS_OF_TONE=30

display_start_x || check_abort "no X server"
rig_start_server "$rate" || check_abort "no sound server"
rig_record_start "$work/capture.raw" || check_abort "no recording of the monitor"
recording=$(now_us)
QUELLET_AUDIO_TRACE=1 WL_APP_STDERR=$work/trace wl_start_app
wl_wait_window "$caption" 20 >/dev/null || check_abort "no window within 20 s"
sleep "$SECONDS_OF_TONE"
wl_close_request
sleep 0.3
rig_record_stop
cat "$work/trace"
grep -q "^audio: stream at $rate Hz," "$work/trace" || check_fail "the stream does not run at $rate Hz"
grep -q "^audio: mixer wrote [0-9]* blocks, 0 underflows, kept max=$blocks blocks queued" \
    "$work/trace" || check_fail "the device did not hold $blocks of the program's blocks throughout"

"$here/wine_analysis.py" exact "$work/capture.raw" --rate "$rate" --render "$here/render_wine.sh" \
    --close --min-tone-seconds $((SECONDS_OF_TONE - 1)) --max-dropouts 0 \
    --stalls "$(wl_server_saves "$recording" $((SECONDS_OF_TONE + 10)))" ||
    check_fail "the tone differs from the rendering or has gaps"
check_finish
