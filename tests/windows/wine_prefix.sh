#!/usr/bin/env bash
# wine_prefix.sh create|remove DIR: the suite's one Wine prefix. `create` makes a fresh 64-bit
# prefix (about 10 s) in which windows are not handed to a window manager (without one, each
# window's destruction would otherwise wait 2 s); `remove` deletes it.
set -u
command=${1:?create or remove} dir=${2:?prefix directory}
export WINEPREFIX=$dir WINEARCH=win64 WINEDEBUG=-all
export WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree=d;mshtml=d"
case "$command" in
create)
    rm -rf "$dir"
    # No X server for the set-up: nothing here needs one.
    unset DISPLAY
    trap 'timeout 10 wineserver -k 2>/dev/null' EXIT
    timeout 120 wineboot -i >/dev/null 2>&1 || { echo "wine_prefix: wineboot failed" >&2; exit 1; }
    timeout 60 wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1 ||
        { echo "wine_prefix: cannot write the registry" >&2; exit 1; }
    # The registry reaches the disk when the session ends.
    timeout 60 wineserver -w
    grep -q '"Managed"="N"' "$dir/user.reg" || { echo "wine_prefix: Managed=N not stored" >&2; exit 1; }
    echo "wine prefix ready: $dir ($(du -sh "$dir" | cut -f1))"
    ;;
remove)
    timeout 10 wineserver -k 2>/dev/null
    rm -rf "$dir"
    ;;
*)
    echo "usage: wine_prefix.sh create|remove DIR" >&2
    exit 2
    ;;
esac
