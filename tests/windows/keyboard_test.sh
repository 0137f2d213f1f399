#!/usr/bin/env bash
# shellcheck source-path=SCRIPTDIR
# keyboard_test.sh RATE: the program driven from the keyboard under Wine, as a user without a
# mouse would: Tab through the controls from the slider, Space on the octave and note buttons,
# Down in the closed A4 list, Enter on Reset, End on the slider. After each action the
# controls show the selection and the capture carries the tone it selects.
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

step "focus 500;list 100 40 440Hz;pressed 500;pressed 510;slider 33" "65.406@33" Tab space
step "focus 519;list 100 40 440Hz;pressed 500;pressed 519;slider 33" "110@33" \
    Tab Tab Tab Tab Tab Tab Tab Tab Tab Tab Tab Tab Tab Tab space
step "focus 600;list 100 41 441Hz;pressed 500;pressed 519;slider 33" "110.25@33" Tab Tab Tab Down
step "focus 522;list 100 40 440Hz;pressed 500;pressed 519;slider 33" "110@33" Tab Return
# From the last tab stop Tab wraps to the slider.
step "focus 200;list 100 40 440Hz;pressed 500;pressed 519;slider 100" "110@100" Tab End
step "focus 504;list 100 40 440Hz;pressed 504;pressed 519;slider 100" "1760@100" \
    Tab Tab Tab Tab Tab space
step "focus 521;list 100 40 440Hz;pressed 504;pressed 521;slider 100" "1975.533@100" \
    Tab Tab Tab Tab Tab Tab Tab Tab Tab Tab Tab Tab space

end=$(rig_record_frames)
wl_close_request
rig_record_stop

"$here/wine_analysis.py" tones "$work/capture.raw" --rate "$rate" \
    --marks "$(IFS=,; echo "${marks[*]}")" --expect "$(IFS=,; echo "${expect[*]}")" --end "$end" ||
    check_fail "wrong tones"
check_finish
