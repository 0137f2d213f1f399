#!/usr/bin/env bash
# shellcheck source-path=SCRIPTDIR
# window_test.sh RATE: the program under Wine with a RATE Hz sink. The window comes up with
# its caption, controls and start-up selection; the stream runs at the sink's rate; the
# start-up tone is bit for bit the engine's rendering; Esc and Enter on the slider do nothing;
# a close request (Alt+F4) fades the tone out and ends the program with status 0.
set -u
rate=${1:?sink rate}
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=wine_lib.sh
. "$here/wine_lib.sh"

display_start_x || check_abort "no X server"
rig_start_server "$rate" || check_abort "no sound server"
rig_record_start "$work/capture.raw" || check_abort "no recording of the monitor"
wl_start_app
wl_wait_window "$caption" 20 >/dev/null || check_abort "no window within 20 s"
sleep 0.5

# What the dialog shows, as Wine's dialog manager built it from the template.
wl_probe text "$caption" >"$work/text"
cat >"$work/text.want" <<'TEXT'
-1 Static Amplitude:
200 msctls_trackbar32 Slider1
-1 Static 0%
-1 Static 25%
-1 Static 50%
-1 Static 75%
-1 Static 100%
-1 Static Octave:
500 Button 2
501 Button 3
502 Button 4
503 Button 5
504 Button 6
-1 Static Note:
510 Button C
511 Button C#
512 Button D
513 Button D#
514 Button E
515 Button F
516 Button F#
517 Button G
518 Button G#
519 Button A
520 Button A#
521 Button B
-1 Static A4 tuning:
600 ComboBox 440Hz
522 Button Reset
601 Static C5 523.25 Hz
-1 Static Temperament:
602 ComboBox Equal
-1 Static Key:
603 ComboBox C
-1 Static Sound:
604 ComboBox Sine
TEXT
diff -u "$work/text.want" "$work/text" || check_fail "the dialog's controls differ"

# Slider at 33 of 0..100 with five ticks (both ends and 25, 50, 75), "5" and "C" pressed in,
# "440Hz" of 100 items selected, the first of the Temperament, Key and Sound lists, the readout
# showing the pitch, focus on the slider.
state() { wl_probe state "$caption" | sort; }
state >"$work/state"
printf '%s\n' "focus 200" "list 100 40 440Hz" "pressed 503" "pressed 510" "slider 33 0 100 5" \
    "list 7 0 Equal" "list 12 0 C" "list 4 0 Sine" "label 601 C5 523.25 Hz" \
    | sort >"$work/state.want"
diff -u "$work/state.want" "$work/state" || check_fail "the start-up selection differs"

format=$(timeout 10 pactl list sink-inputs | grep -Eo '[a-z0-9]+ [0-9]+ch [0-9]+Hz')
echo "stream: $format"
[ "$format" = "s16le 1ch ${rate}Hz" ] || check_fail "the stream runs as '$format', not s16le 1ch ${rate}Hz"

sleep 1
# Esc sends IDCANCEL and Enter off a push button IDOK: neither closes nor changes anything.
wl_keys Escape Return
sleep 0.5
wl_gone_window "$caption" && check_fail "Esc or Enter closed the window"
state >"$work/state.after"
diff -u "$work/state" "$work/state.after" || check_fail "Esc or Enter changed the controls"

sleep 0.5
wl_close_request
sleep 0.3
rig_record_stop

"$here/wine_analysis.py" exact "$work/capture.raw" --rate "$rate" \
    --render "$here/render_wine.sh" --close || check_fail "the tone differs from the rendering"
check_finish
