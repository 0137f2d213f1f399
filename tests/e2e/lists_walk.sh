#!/bin/bash
# shellcheck source-path=SCRIPTDIR
# The Temperament, Key and Sound lists of the real program, chosen by keys under Xvfb on a
# private sound server at RATE, heard at the sink's monitor: octave 4 and E, then Werckmeister
# III by typing its first letter on the closed list, key G likewise, then the Reed sound. Each
# step's pitch is measured against the frequency from the published deviations, each change of
# the sine must pass through exact silence with a fade of one ramp, and the Reed's spectrum
# must hold its odd overtones (3 and 5 times the pitch) and nothing as strong besides.
#
#   lists_walk.sh QUELLET RATE
# shellcheck disable=SC2034  # used by the harness's program.sh
QUELLET=$1
RATE=$2
# shellcheck source=../harness/harness.sh
. "$(dirname "$0")/../harness/harness.sh"
harness_artefacts "${E2E_OUT:-}" e2e-lists
E2E_OUT=$CHECK_ARTEFACTS
program_require_tools

tabs() { local i; for ((i = 0; i < $1; i++)); do printf 'Tab '; done; }

# E4 = 440 x 2^(-5/12) = 329.628 Hz. Werckmeister III from C in cents (C C# .. B: 0 -9.775
# -7.820 -5.865 -9.775 -1.955 -11.730 -3.910 -7.820 -11.730 -3.910 -7.820), A kept at 440:
# at key C, E is -9.775 - (-11.730) = +1.955 cents, 330.000 Hz; at key G, E is d[9] - d[2] =
# -11.730 - (-7.820) = -3.910 cents, 328.884 Hz.
E4_G=328.884
STEPS=("$(tabs 3) space" "$(tabs 7) space" "$(tabs 10) w" "Tab g" "Tab r")

display_start_x || check_abort "no X server"
rig_start_server "$RATE" || check_abort "no sound server"
rig_record_start "$E2E_OUT/capture.raw" || check_abort "no recording of the monitor"
program_start quellet
pid=$PROGRAM_PID
window=$(program_wait_window "$pid" 10) || check_abort "no window within 10 s"

seconds() { awk -v f="$1" -v r="$RATE" 'BEGIN { printf "%.3f", f / r }'; }
# After each step, a steady second of it: the window where its spectrum is measured.
sleep 1.2
MARKS=()
for step in "${STEPS[@]}"; do
    before_step=$(rig_record_frames)
    # shellcheck disable=SC2086
    program_keys "$window" $step || check_fail "xdotool: $step"
    sleep 0.3
    from=$(rig_record_frames)
    sleep 1
    MARKS+=("$(seconds "$from") $(seconds "$(rig_record_frames)")")
done
xwin close "$window" 5 >/dev/null || check_fail "the window did not go after the close request"
sleep 0.3
rig_record_stop

# Up to the last step, the sine's: every change through exact silence with a fade of one ramp,
# each segment at its pitch.
head -c $((before_step * 2)) "$E2E_OUT/capture.raw" >"$E2E_OUT/sine.raw"
analyze check "$E2E_OUT/sine.raw" --rate "$RATE" --tones 523.251,261.626,329.628,330.000,$E4_G ||
    check_fail "the sine's pitches or the changes between them"
# The sine's one peak where each step put the pitch, then the Reed's three strongest.
i=0
for want in 261.626 329.628 330.000 $E4_G \
    "$E4_G,$(awk -v f=$E4_G 'BEGIN { printf "%.3f,%.3f", 3 * f, 5 * f }')"; do
    read -r from to <<<"${MARKS[$i]}"
    count=1
    [ $i = 4 ] && count=3
    echo "step $((i + 1)) (${STEPS[$i]}), $from..$to s:"
    analyze peaks "$E2E_OUT/capture.raw" --rate "$RATE" --from "$from" --to "$to" \
        --count $count --tolerance 0.05 --tones "$want" ||
        check_fail "step $((i + 1)): not $want Hz"
    i=$((i + 1))
done
check_finish
