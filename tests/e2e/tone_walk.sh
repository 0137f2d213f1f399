#!/bin/bash
# shellcheck source-path=SCRIPTDIR
# The real program on a private PulseAudio server at RATE under its own Xvfb, driven by the
# keyboard through one of the walks below, then Esc and Enter (both ignored) and a close
# request. The capture of the sink's monitor must be, from the first sound to the last, the
# engine's own rendering of the walk's actions bit for bit; every pitch change must pass
# through exact silence with a fade of one ramp; the close request must end the program with
# exit code 0 and the stream must end faded out (below -60 dBFS). The program's own trace must
# show the two blocks kept queued, no underflow and no late write.
#
#   tone_walk.sh QUELLET QUELLET_RENDER RATE [WALK]
#
# Walks (the focus starts on the slider; Tab then visits the octave buttons 2..6, the note
# buttons C..B, the A4 list and Reset):
#   reference  octave 4 (C4), note A (440 Hz), "441Hz" by Down in the closed list, Reset
#   extremes   octave 6 (C6), note B (B6, the top), octave 2 (B2), note C (C2, the bottom)
#   slider     End (100 %), Page Up (80 %), Home (0 %: a glide, no pitch ramp)
# The closing Esc and Enter land on Reset with the reference already at 440 Hz, on the note
# button already chosen, and on the slider: none of them may change a single sample.
# shellcheck disable=SC2034  # used by the harness's program.sh
QUELLET=$1
RENDER=$2
RATE=$3
WALK=${4:-reference}
# shellcheck source=../harness/harness.sh
. "$(dirname "$0")/../harness/harness.sh"
# Artefacts (captures, program output) stay in $E2E_OUT for inspection; without a given
# E2E_OUT they go to a directory of our own, removed when every check passed.
harness_artefacts "${E2E_OUT:-}" e2e
E2E_OUT=$CHECK_ARTEFACTS
program_require_tools

tabs() { local i; for ((i = 0; i < $1; i++)); do printf '%s ' "${2:-Tab}"; done; }

# Each step: the keys (space separated) and the scenario commands it amounts to.
case $WALK in
reference)
    STEPS=("$(tabs 3) space" "$(tabs 12) space" "$(tabs 3) Down" "Tab space")
    ACTIONS="note 24;note 33;ref 441,note 33;ref 440,note 33"
    TONES=523.251,261.626,440,441,440
    CLOSE=--close
    ;;
extremes)
    STEPS=("$(tabs 5) space" "$(tabs 12) space" "$(tabs 16 shift+Tab) space" "$(tabs 5) space")
    ACTIONS="note 48;note 59;note 11;note 0"
    TONES=523.251,1046.502,1975.533,123.471,65.406
    CLOSE=--close
    ;;
slider)
    STEPS=("End" "Page_Up" "Home")
    ACTIONS="amp 100;amp 80;amp 0"
    TONES=
    CLOSE=  # already silent: the close request's amplitude 0 changes nothing
    ;;
*)
    check_abort "unknown walk '$WALK'"
    ;;
esac

display_start_x || check_abort "no X server"
rig_start_server "$RATE" || check_abort "no sound server"
rig_record_start "$E2E_OUT/capture.raw" || check_abort "no recording of the monitor"

# The program's own account of its stream, on its standard error.
QUELLET_AUDIO_TRACE=1 program_start quellet
pid=$PROGRAM_PID
window=$(program_wait_window "$pid" 10) || check_abort "no window within 10 s"

# Each step leaves the tone alone long enough to measure it.
sleep 1.2
for step in "${STEPS[@]}"; do
    # shellcheck disable=SC2086
    program_keys "$window" $step || check_fail "xdotool: $step"
    sleep 0.8
done
program_keys "$window" Escape Return || check_fail "xdotool: Esc, Enter"
sleep 0.8
proc_alive "$pid" || check_abort "the program ended after Esc and Enter"
xwin gone "$window" 0 && check_abort "the window went away after Esc and Enter"

# The window stays, unresponsive, for the 225 ms of the close fade, then goes.
shown=$(xwin close "$window" 5) || check_fail "the window did not go after the close request"
check_close_fade "$shown" "$pid"
sleep 0.3
rig_record_stop

analyze check "$E2E_OUT/capture.raw" --rate "$RATE" ${TONES:+--tones "$TONES"} \
    --render "$RENDER" --actions "$ACTIONS" ${CLOSE:+"$CLOSE"} \
    --end-max-dbfs -60 --min-exact-seconds 4 || check_fail "the capture is not what was played"
if [ -s "$E2E_OUT/quellet.stderr" ]; then
    echo "program's standard error:"
    cat "$E2E_OUT/quellet.stderr"
fi
check_audio_trace "$E2E_OUT/quellet.stderr" 2
check_finish
