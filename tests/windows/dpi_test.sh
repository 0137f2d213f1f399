#!/usr/bin/env bash
# shellcheck source-path=SCRIPTDIR
# dpi_test.sh: the dialog at the screen resolutions that users set (LogPixels), each a fresh
# start of the program: every caption, button text and list item fits its control in the
# dialog's font at that DPI (none wraps or is cut), and so does a readout of the widest form;
# the dialog lies within the screen.
set -u
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=wine_lib.sh
. "$here/wine_lib.sh"

# The widest readout: a sharp, four digits of hertz, a deviation with a minus.
widest_readout="601=A#6 2240.41 Hz −27.4 cents"
desktop='HKCU\Control Panel\Desktop'

set_dpi() { timeout 30 wine reg add "$desktop" /v LogPixels /t REG_DWORD /d "$1" /f >/dev/null 2>&1; }
# The suite's prefix goes back to the default (96, no value) for the tests after this one.
restore_dpi() { timeout 30 wine reg delete "$desktop" /v LogPixels /f >/dev/null 2>&1; }

display_start_x || check_abort "no X server"
rig_start_server 48000 || check_abort "no sound server"
harness_at_exit restore_dpi
for dpi in 96 144 192; do
    set_dpi "$dpi" || check_abort "cannot set LogPixels to $dpi"
    wl_start_app
    wl_wait_window "$caption" 20 >/dev/null || check_abort "no window within 20 s at $dpi DPI"
    sleep 0.5
    wl_probe fit "$caption" "$widest_readout" >"$work/fit.$dpi"
    got=$(sed -n 's/^dpi //p' "$work/fit.$dpi")
    [ "$got" = "$dpi" ] || check_fail "the screen has $got DPI, not $dpi"
    texts=$(grep -c $'\t' "$work/fit.$dpi")
    clipped=$(grep $'\tclipped$' "$work/fit.$dpi" | tr '\t' ' ' | paste -sd ';')
    [ -z "$clipped" ] || check_fail "at $dpi DPI clipped (id, text, needs, has): $clipped"
    read -r left top right bottom < <(sed -n 's/^window //p' "$work/fit.$dpi")
    read -r width height < <(sed -n 's/^screen //p' "$work/fit.$dpi")
    if [ "${left:--1}" -ge 0 ] && [ "${top:--1}" -ge 0 ] && [ "${right:-99999}" -le "${width:-0}" ] &&
        [ "${bottom:-99999}" -le "${height:-0}" ]; then
        echo "$dpi DPI: $texts texts fit; the dialog $((right - left)) x $((bottom - top)) at" \
            "($left, $top) on a $width x $height screen"
    else
        check_fail "at $dpi DPI the dialog ($left $top $right $bottom) leaves the $width x $height screen"
    fi
    wl_close_request
done
check_finish
