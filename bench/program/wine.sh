#!/bin/bash
# shellcheck source-path=SCRIPTDIR
# The Windows program under Wine: key press to the changed tone, start to first sound and start
# to window, recorded from a private null sink at each rate (measure.py --wine). Prints figures;
# asserts nothing. The reference is the Linux program at 48000 Hz (run.sh).
#
#   bench/program/wine.sh [WINDOWS_BUILD_DIR] [RATE...]
# WINDOWS_BUILD_DIR defaults to build/windows, the rates to 48000 96000 192000. Makes a Wine
# prefix of its own for the run (about 10 s) and removes it at the end. BENCH_PRESSES (default 8)
# is how many key presses are timed at each rate, BENCH_STARTS (default 5) how many starts.
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../../build/windows}" && pwd) || exit 2
shift
rates=("$@")
[ "${#rates[@]}" -gt 0 ] || rates=(48000 96000 192000)
exe=$build/ui/win32/quellet.exe
# shellcheck source=../../tests/harness/harness.sh
. "$here/../../tests/harness/harness.sh"
harness_require wine wineserver Xvfb pulseaudio parec
harness_require_py numpy Xlib
[ -f "$exe" ] || check_abort "no program at $exe"
prefix=$(mktemp -d "${TMPDIR:-/tmp}/quellet-bench-wine.XXXXXX")
harness_at_exit "$here/../../tests/windows/wine_prefix.sh" remove "$prefix"
"$here/../../tests/windows/wine_prefix.sh" create "$prefix" >/dev/null || check_abort "no Wine prefix"
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="winemenubuilder.exe=d"
display_start_x || check_abort "no X server"
for rate in "${rates[@]}"; do
    rig_start_server "$rate" || check_abort "no sound server at $rate Hz"
    wineserver -p 2>/dev/null
    "$HARNESS_PY" "$here/measure.py" "$exe" --wine --rate "$rate" --presses "${BENCH_PRESSES:-8}" \
        --starts "${BENCH_STARTS:-5}"
    timeout 10 wineserver -k 2>/dev/null
    rig_stop
done
