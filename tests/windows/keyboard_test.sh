#!/usr/bin/env bash
# keyboard_test.sh RATE: the program driven from the keyboard under Wine, as a user without a
# mouse would: Tab through the controls from the slider, Space on the octave and note buttons,
# Down in the closed A4 list, Enter on Reset, End on the slider. After each action the
# controls show the selection and the capture carries the tone it selects.
set -u
rate=${1:?sink rate}
here=$(cd "$(dirname "$0")" && pwd)
source "$here/wine_lib.sh"
work=$(mktemp -d "${TMPDIR:-/tmp}/quellet-wine.XXXXXX")
trap 'wl_cleanup; rm -rf "$work"' EXIT
marks=()
expect=()

# step "EXPECTED STATE LINES" HZ@PCT KEY...: the last KEY makes the change; the ones before it
# only move the focus.
step() {
    local want=$1 tone=$2
    shift 2
    local keys=("$@") n=$(($# - 1))
    [ "$n" -gt 0 ] && wl_keys "${keys[@]:0:$n}"
    marks+=("$(wl_frame)")
    expect+=("$tone")
    wl_keys "${keys[$n]}"
    sleep 1.1
    local got
    got=$(wl_probe state "$caption" | grep -v '^slider' | sort | tr '\n' ';')
    got="$got$(wl_probe state "$caption" | grep '^slider' | cut -d' ' -f1-2)"
    if [ "$got" != "$want" ]; then
        fail "after ${keys[*]}: controls show '$got', expected '$want'"
    else
        echo "after ${keys[*]}: $got"
    fi
}

wl_start_x || exit 1
rig_start_pulse "$rate" || exit 1
rig_record_start "$work/capture.raw" || exit 1
wl_start_app
wl_wait_window "$caption" 20 >/dev/null || exit 1
sleep 0.3
marks+=("$(wl_frame)")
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

end=$(wl_frame)
xdotool key alt+F4
wl_wait_app 10 || fail "still running 10 s after the close request"
[ "${APP_RC:-}" = 0 ] || fail "exit status ${APP_RC:-none} after a close request"
rig_record_stop

"$here/wine_analysis.py" tones "$work/capture.raw" --rate "$rate" \
    --marks "$(IFS=,; echo "${marks[*]}")" --expect "$(IFS=,; echo "${expect[*]}")" --end "$end" ||
    fail "wrong tones"
[ "$failures" = 0 ]
