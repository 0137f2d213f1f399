#!/bin/bash
# The real program on a private PulseAudio server at RATE under its own Xvfb, driven by the
# keyboard: start-up C5, octave 4 (C4), note A (440 Hz), "441Hz" from the closed list, Reset
# (440 Hz), Esc, then a close request. The capture of the sink's monitor must be, from the
# first sound to the last, the engine's own rendering of those actions bit for bit; every
# pitch change must pass through exact silence with a fade of one ramp; the close request
# must end the program with exit code 0 and the stream must end faded out (below -60 dBFS).
#
#   tone_walk.sh QUELLET QUELLET_RENDER RATE
QUELLET=$1
RENDER=$2
RATE=$3
. "$(dirname "$0")/e2e_lib.sh"
e2e_require_tools

e2e_start_x
rig_start_pulse "$RATE" || e2e_abort "no PulseAudio server"
rig_record_start "$E2E_OUT/capture.raw" || e2e_abort "no recording of the monitor"

e2e_start_program quellet
pid=$E2E_PID
window=$(e2e_wait_window "$pid" 10) || e2e_abort "no window within 10 s"

# Each step leaves the tone alone long enough to measure it; Tab moves the focus only.
sleep 1.2
# Focus starts on the slider; then the octave row 2..6, the note row C..B, the list, Reset.
e2e_keys "$window" Tab Tab Tab space || e2e_fail "xdotool: octave 4"
sleep 0.8
e2e_keys "$window" Tab Tab Tab Tab Tab Tab Tab Tab Tab Tab Tab Tab space || e2e_fail "xdotool: note A"
sleep 0.8
e2e_keys "$window" Tab Tab Tab Down || e2e_fail "xdotool: 441Hz"
sleep 0.8
e2e_keys "$window" Tab space || e2e_fail "xdotool: Reset"
sleep 0.8
e2e_keys "$window" Escape || e2e_fail "xdotool: Esc"
sleep 0.8
e2e_alive "$pid" || e2e_abort "the program ended after Esc"
$XWIN gone "$window" 0 && e2e_abort "the window went away after Esc"

e2e_close "$window" || e2e_fail "close request not delivered"
if e2e_wait_exit "$pid" 5; then
    [ "$E2E_RC" = 0 ] || e2e_fail "exit code $E2E_RC after the close request"
else
    e2e_fail "the program still runs 5 s after the close request"
fi
sleep 0.3
rig_record_stop

# The stream ends where the window's close fade has played out.
$ANALYZE check "$E2E_OUT/capture.raw" --rate "$RATE" \
    --tones 523.251,261.626,440,441,440 \
    --render "$RENDER" --actions "note 24;note 33;ref 441,note 33;ref 440,note 33" --close \
    --end-max-dbfs -60 --min-exact-seconds 4 || e2e_fail "the capture is not what was played"
if [ -s "$E2E_OUT/quellet.stderr" ]; then
    echo "program's standard error:"
    cat "$E2E_OUT/quellet.stderr"
fi
e2e_finish
