#!/usr/bin/env bash
# old_windows_test.sh: on a Windows older than 6.0 the device's mix rate is not asked for and
# the stream runs at 44100 Hz, here with a 96000 Hz sink. Wine reports Windows XP x64 to
# quellet.exe for the length of the test.
set -u
here=$(cd "$(dirname "$0")" && pwd)
source "$here/wine_lib.sh"
key='HKCU\Software\Wine\AppDefaults\quellet.exe'
restore() {
    timeout 30 wine reg delete "$key" /f >/dev/null 2>&1
    wl_cleanup
}
trap restore EXIT

timeout 30 wine reg add "$key" /v Version /d winxp64 /f >/dev/null 2>&1 ||
    { echo "cannot set the Windows version"; exit 1; }
wl_start_x || exit 1
rig_start_pulse 96000 || exit 1
wl_start_app
wl_wait_window "$caption" 20 >/dev/null || exit 1
sleep 0.5
format=$(timeout 10 pactl list sink-inputs | grep -Eo '[a-z0-9]+ [0-9]+ch [0-9]+Hz')
echo "stream: $format"
[ "$format" = "s16le 1ch 44100Hz" ] || fail "the stream runs as '$format', not s16le 1ch 44100Hz"
wl_close_request
[ "$failures" = 0 ]
