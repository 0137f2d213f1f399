#!/usr/bin/env bash
# shellcheck source-path=SCRIPTDIR
# reopen_rate_test.sh EXE: the device comes back at another rate. EXE is the program built with
# a stand-in for the device's rate query (fake_device_rate.cpp: Wine's own device keeps
# reporting the rate of the session's first server). It plays C5 on a 48000 Hz server; the
# server goes away, octave 4 is chosen meanwhile, and a 96000 Hz server comes back, the device
# now reporting 96000 Hz. The program must ask the device again once it is lost, open its new
# stream at 96000 Hz with the blocks that rate keeps queued, and play C4 at its pitch there,
# from silence.
set -u
QUELLET_EXE=${1:?the program with the stand-in rate query}
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=wine_lib.sh
. "$here/wine_lib.sh"
# shellcheck source=../harness/restart_lib.sh
. "$here/../harness/restart_lib.sh"

C4=261.626
FIRST_RATE=48000
NEW_RATE=96000
NEW_BLOCKS=4

rate_file=$work/device_rate
echo "$FIRST_RATE" >"$rate_file"

display_start_x || check_abort "no X server"
rig_start_server "$FIRST_RATE" || check_abort "no sound server"
restart_door_open
# Wine maps the whole file system to drive Z:.
QUELLET_FAKE_RATE_FILE="Z:${rate_file//\//\\}" PULSE_SERVER=$RESTART_DOOR QUELLET_AUDIO_TRACE=1 \
    WL_APP_STDERR=$work/trace wl_start_app
wl_wait_window "$caption" 20 >/dev/null || check_abort "no window within 20 s"
sleep 1

echo "$NEW_RATE" >"$rate_file"
rm -f "$RIG_DIR/door"
rig_kill_server
wl_keys Tab Tab Tab space
# The new server at the new rate, in the rig's own directory (its socket stays where it was).
sed -i "s/ rate=$FIRST_RATE / rate=$NEW_RATE /" "$RIG_DIR/server.pa"
RIG_RATE=$NEW_RATE
restart_behind_door "$work/back.raw" || check_abort "no new server or no recording on it"
sleep 6
wl_close_request
echo "the program's trace:"
cat "$work/trace"

# What came after the loss: the stand-in's record of the queries and the streams opened.
after=$(sed -n '/^audio: device lost/,$p' "$work/trace")
[ -n "$after" ] || check_fail "the program did not notice that its device was lost"
grep -q "^fake device: rate $NEW_RATE" <<<"$after" ||
    check_fail "the program did not ask the device for its rate again after the loss"
grep "^audio: stream at" <<<"$after" | tail -n 1 |
    grep -q "^audio: stream at $NEW_RATE Hz, $NEW_BLOCKS blocks queued" ||
    check_fail "the new stream does not run at the device's new rate ($NEW_RATE Hz, $NEW_BLOCKS blocks)"
"$here/wine_analysis.py" resumed "$work/back.raw" --rate "$NEW_RATE" --expect "$C4@33" \
    --from-silence --min-tone-seconds 2 ||
    check_fail "the tone at the new rate is wrong"
check_finish
