#!/usr/bin/env bash
# no_server_test.sh: with no audio server the program shows its fatal message in a box
# captioned "Error" and no window of its own; Enter dismisses the box and the program ends
# with status 0.
set -u
here=$(cd "$(dirname "$0")" && pwd)
source "$here/wine_lib.sh"

wl_start_x || exit 1
rig_no_server
wl_start_app
wl_wait_window "Error" 20 >/dev/null || exit 1
sleep 0.3
text=$(wl_probe text "Error")
echo "$text"
grep -qxF -- "-1 Static Fatal error: Couldn't open audio output device!" <<<"$text" ||
    fail "the box does not say that the output device could not be opened"
wl_gone_window "$caption" || fail "the main window opened without audio"
xdotool key Return
if wl_wait_app 10; then
    [ "$APP_RC" = 0 ] || fail "exit status $APP_RC after the fatal message"
else
    fail "still running 10 s after Enter on the message"
fi
[ "$failures" = 0 ]
