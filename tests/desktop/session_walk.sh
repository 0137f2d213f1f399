#!/bin/bash
# shellcheck source-path=SCRIPTDIR
# The real program on a private sound server at RATE in a desktop session of its own (x11 or
# wayland), driven by the keyboard as a user without a mouse would: octave 4, note A, "441Hz"
# by Down in the closed list, then the list opened and browsed (each item re-tunes) and left
# with Esc (back to 441 Hz), Reset; then Esc and Enter, both ignored, and the desktop's close
# request. The capture of the sink's monitor must be the engine's own rendering of those
# actions bit for bit, every pitch change through exact silence; the close request must end
# the program with status 0 after the 225 ms fade wait, the stream faded out; its own trace must
# show the two blocks kept queued, no underflow and no late write.
#
#   session_walk.sh SESSION QUELLET QUELLET_RENDER RATE
SESSION=$1
QUELLET=$2
RENDER=$3
RATE=$4
# shellcheck source=desktop_lib.sh
. "$(dirname "$0")/desktop_lib.sh"
harness_require parecord pactl

tabs() { local i; for ((i = 0; i < $1; i++)); do printf 'Tab '; done; }
STEP=pause:900
# The focus starts on the slider; Tab visits the octave buttons 2..6, the note buttons C..B,
# the A4 list and Reset. Space opens the list; Esc closes it without a choice. The closing
# Esc and Enter land on Reset with the reference already at 440 Hz.
walk="$(tabs 3) space $STEP $(tabs 12) space $STEP $(tabs 3) Down $STEP space pause:400"
walk+=" Down $STEP Down $STEP Escape $STEP Tab space $STEP Escape Return $STEP"
read -ra KEYS <<<"$walk"
ACTIONS="note 24;note 33;ref 441,note 33;ref 442,note 33;ref 443,note 33;ref 441,note 33;ref 440,note 33"
TONES=523.251,261.626,440,441,442,443,441,440

desktop_start_session
rig_start_server "$RATE" || check_abort "no sound server"
rig_record_start "$DESKTOP_OUT/capture.raw" || check_abort "no recording of the monitor"
desktop_start_program quellet QUELLET_AUDIO_TRACE=1
pid=$DESKTOP_PID
rect=$(session wait "$pid" 10) || check_abort "no window within 10 s"
echo "window at $rect ($SESSION)"
sleep 1.2
desktop_keys "${KEYS[@]}" || check_fail "the keys could not be typed"
proc_alive "$pid" || check_abort "the program ended during the walk (Esc and Enter are ignored)"

# The window stays, unresponsive, for the 225 ms of the close fade, then goes.
shown=$(session close "$pid" 5) || check_fail "the window did not go after the close request"
check_close_fade "$shown" "$pid"
sleep 0.3
rig_record_stop

analyze check "$DESKTOP_OUT/capture.raw" --rate "$RATE" --tones "$TONES" --render "$RENDER" \
    --actions "$ACTIONS" --close --end-max-dbfs -60 --min-exact-seconds 4 ||
    check_fail "the capture is not what was played"
if [ -s "$DESKTOP_OUT/quellet.stderr" ]; then
    echo "program's standard error:"
    cat "$DESKTOP_OUT/quellet.stderr"
fi
check_audio_trace "$DESKTOP_OUT/quellet.stderr" 2
check_finish
