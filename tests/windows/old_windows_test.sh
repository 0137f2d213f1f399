#!/usr/bin/env bash
# shellcheck source-path=SCRIPTDIR
# old_windows_test.sh: on a Windows older than 6.0 the device's mix rate is not asked for and
# the stream runs at 44100 Hz, here with a 96000 Hz sink. Wine reports Windows XP x64 to
# quellet.exe for the length of the test.
set -u
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=wine_lib.sh
. "$here/wine_lib.sh"
key='HKCU\Software\Wine\AppDefaults\quellet.exe'
# shellcheck disable=SC2317  # run at exit
restore() { timeout 30 wine reg delete "$key" /f >/dev/null 2>&1; }
harness_at_exit restore

timeout 30 wine reg add "$key" /v Version /d winxp64 /f >/dev/null 2>&1 ||
    check_abort "cannot set the Windows version"
display_start_x || check_abort "no X server"
rig_start_server 96000 || check_abort "no sound server"
wl_start_app
wl_wait_window "$caption" 20 >/dev/null || check_abort "no window within 20 s"
sleep 0.5
format=$(timeout 10 pactl list sink-inputs | grep -Eo '[a-z0-9]+ [0-9]+ch [0-9]+Hz')
echo "stream: $format"
[ "$format" = "s16le 1ch 44100Hz" ] || check_fail "the stream runs as '$format', not s16le 1ch 44100Hz"
wl_close_request
check_finish
