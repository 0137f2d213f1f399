#!/usr/bin/env bash
# shellcheck source-path=SCRIPTDIR
# keyboard_test.sh RATE: the program driven from the keyboard under Wine, as a user without a
# mouse would: Tab through the controls from the slider, Space on the octave and note buttons,
# Down in the closed A4 list, Enter on Reset, End on the slider, an item's first letter in the
# closed Temperament, Key and Sound lists. After each action the controls and the readout show
# the selection and the capture carries the tone it selects: a tempered pitch, a voice's
# harmonics, a change of temperament or voice through exact silence.
set -u
rate=${1:?sink rate}
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=wine_lib.sh
. "$here/wine_lib.sh"
marks=()
expect=()

# step "EXPECTED STATE LINES" HZ@PCT KEY...: the last KEY makes the change; the ones before it
# only move the focus.
step() {
    local want=$1 tone=$2
    shift 2
    local keys=("$@") n=$(($# - 1))
    [ "$n" -gt 0 ] && wl_keys "${keys[@]:0:$n}"
    marks+=("$(rig_record_frames)")
    expect+=("$tone")
    wl_keys "${keys[$n]}"
    sleep 1.1
    local got
    got=$(wl_probe state "$caption" | grep -v '^slider' | sort | tr '\n' ';')
    got=${got/"$lists"/...;}
    got="$got$(wl_probe state "$caption" | grep '^slider' | cut -d' ' -f1-2)"
    if [ "$got" != "$want" ]; then
        check_fail "after ${keys[*]}: controls show '$got', expected '$want'"
    else
        echo "after ${keys[*]}: $got"
    fi
}

display_start_x || check_abort "no X server"
rig_start_server "$rate" || check_abort "no sound server"
rig_record_start "$work/capture.raw" || check_abort "no recording of the monitor"
wl_start_app
wl_wait_window "$caption" 20 >/dev/null || check_abort "no window within 20 s"
sleep 0.3
marks+=("$(rig_record_frames)")
expect+=("523.251@33")
sleep 1.1

# The Temperament, Key and Sound lists at their first items ("..." in the steps below).
lists="list 12 0 C;list 4 0 Sine;list 7 0 Equal;"

step "focus 500;label 601 C2 65.41 Hz;list 100 40 440Hz;...;pressed 500;pressed 510;slider 33" \
    "65.406@33" Tab space
step "focus 519;label 601 A2 110.00 Hz;list 100 40 440Hz;...;pressed 500;pressed 519;slider 33" \
    "110@33" Tab Tab Tab Tab Tab Tab Tab Tab Tab Tab Tab Tab Tab Tab space
step "focus 600;label 601 A2 110.25 Hz;list 100 41 441Hz;...;pressed 500;pressed 519;slider 33" \
    "110.25@33" Tab Tab Tab Down
step "focus 522;label 601 A2 110.00 Hz;list 100 40 440Hz;...;pressed 500;pressed 519;slider 33" \
    "110@33" Tab Return
# From the last tab stop (the Sound list) Tab wraps to the slider.
step "focus 200;label 601 A2 110.00 Hz;list 100 40 440Hz;...;pressed 500;pressed 519;slider 100" \
    "110@100" Tab Tab Tab Tab End
step "focus 504;label 601 A6 1760.00 Hz;list 100 40 440Hz;...;pressed 504;pressed 519;slider 100" \
    "1760@100" Tab Tab Tab Tab Tab space
step "focus 521;label 601 B6 1975.53 Hz;list 100 40 440Hz;...;pressed 504;pressed 521;slider 100" \
    "1975.533@100" Tab Tab Tab Tab Tab Tab Tab Tab Tab Tab Tab Tab space
# Werckmeister III on C, A kept: B is a pure tone (9/8) above A. On G, A-B is the fifths D-A
# (a quarter of the Pythagorean comma narrow) and A-E (pure) less an octave.
step "focus 602;label 601 B6 1980.00 Hz +3.9 cents;list 100 40 440Hz;list 12 0 C;list 4 0 Sine;list 7 3 Werckmeister III;pressed 504;pressed 521;slider 100" \
    "~1980@100" Tab Tab Tab w
step "focus 603;label 601 B6 1973.30 Hz −2.0 cents;list 100 40 440Hz;list 12 7 G;list 4 0 Sine;list 7 3 Werckmeister III;pressed 504;pressed 521;slider 100" \
    "1973.304@100" Tab g
# The reed voice: the odd harmonics at 1/k, up to the ninth (all below 0.45 of the rate).
step "focus 604;label 601 B6 1973.30 Hz −2.0 cents;list 100 40 440Hz;list 12 7 G;list 4 2 Reed;list 7 3 Werckmeister III;pressed 504;pressed 521;slider 100" \
    "~1973.304@100:2=off/3=-9.54/4=off/5=-13.98/7=-16.90/9=-19.08" Tab r

end=$(rig_record_frames)
# Off the list first: under Wine a closed drop-down list keeps Alt+F4 from the dialog.
wl_keys Tab
wl_close_request
rig_record_stop

"$here/wine_analysis.py" tones "$work/capture.raw" --rate "$rate" \
    --marks "$(IFS=,; echo "${marks[*]}")" --expect "$(IFS=,; echo "${expect[*]}")" --end "$end" ||
    check_fail "wrong tones"
check_finish
