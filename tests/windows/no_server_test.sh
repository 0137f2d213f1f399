#!/usr/bin/env bash
# shellcheck source-path=SCRIPTDIR
# no_server_test.sh: with no audio server the program shows its fatal message in a box
# captioned "Error" and no window of its own; Enter dismisses the box and the program ends
# with status 0.
set -u
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=wine_lib.sh
. "$here/wine_lib.sh"

display_start_x || check_abort "no X server"
rig_no_server
wl_start_app
wl_wait_window "Error" 20 >/dev/null || check_abort "no box captioned \"Error\" within 20 s"
sleep 0.3
text=$(wl_probe text "Error")
echo "$text"
grep -qxF -- "-1 Static Fatal error: Couldn't open audio output device!" <<<"$text" ||
    check_fail "the box does not say that the output device could not be opened"
wl_gone_window "$caption" || check_fail "the main window opened without audio"
xdotool key Return
check_exit "$APP_PID" 10 "after Enter on the message" && APP_PID=
check_finish
