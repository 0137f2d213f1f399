#!/usr/bin/env bash
# msi_test.sh: the Windows installer under Wine, made from this build's quellet.exe by the
# release's own packaging/windows/make-msi.sh. `msiexec /i /qn` installs silently into
# Program Files\Quellet with a Start-menu shortcut and an entry in the list of installed
# programs; the installed exe passes the same start-up checks as the portable one
# (window_test.sh: window, controls, stream at the sink's rate, the tone bit for bit, close);
# `msiexec /x /qn` then leaves the prefix's files and registry as they were before.
set -u
# shellcheck source=../harness/harness.sh
. "$(dirname "$0")/../harness/harness.sh"
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
: "${QUELLET_WINEPREFIX:?}" "${QUELLET_EXE:?}"
export WINEPREFIX=$QUELLET_WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="winemenubuilder.exe=d"
# Installing needs no display.
unset DISPLAY
work=$(mktemp -d "${TMPDIR:-/tmp}/quellet-msi-test.XXXXXX")
cleanup() { timeout 10 wineserver -k 2>/dev/null; rm -rf "$work"; }
harness_at_exit cleanup

"$root/packaging/windows/make-msi.sh" "$QUELLET_EXE" "$work/quellet.msi" || check_abort "make-msi.sh"
msi_win=$(winepath -w "$work/quellet.msi" 2>/dev/null)
product=$(msiinfo export "$work/quellet.msi" Property | tr -d '\r' | sed -n 's/^ProductCode\t//p')
version=$(msiinfo export "$work/quellet.msi" Property | tr -d '\r' | sed -n 's/^ProductVersion\t//p')
uninstall_key="HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$product"
echo "product code $product, version $version"

# What the prefix holds: every path under drive_c, and the registry as Wine stores it (the
# files are written when the session ends). Windows Installer's own cache folder may appear
# with the first install; what it caches must be gone again.
snapshot() {
    timeout 30 wineserver -w
    (cd "$WINEPREFIX/drive_c" && find . | grep -vx './windows/Installer' | LC_ALL=C sort) >"$work/$1.files"
    cat "$WINEPREFIX"/system.reg "$WINEPREFIX"/user.reg | grep -ci quellet >"$work/$1.registry"
}
snapshot before

if timeout 120 wine msiexec /i "$msi_win" /qn; then echo "installed"; else check_fail "msiexec /i: status $?"; fi
timeout 30 wineserver -w
installed="$WINEPREFIX/drive_c/Program Files/Quellet"
cmp -s "$installed/quellet.exe" "$QUELLET_EXE" || check_fail "Program Files\\Quellet\\quellet.exe is not the exe"
for text in README.txt LICENSE.txt; do [ -f "$installed/$text" ] || check_fail "no $text installed"; done
# Wine puts ProgramMenuFolder into the user's Start menu even for a per-machine install.
shortcut=$(find "$WINEPREFIX/drive_c" -path '*/Start Menu/Programs/Quellet.lnk' | head -n 1)
if [ -n "$shortcut" ]; then
    echo "shortcut: ${shortcut#"$WINEPREFIX"/}"
    strings -a -el "$shortcut" | grep -qi 'quellet\.exe' ||
        strings -a "$shortcut" | grep -qi 'quellet\.exe' || check_fail "the shortcut does not point at quellet.exe"
else
    check_fail "no Start-menu shortcut Quellet.lnk"
fi
entry=$(timeout 30 wine reg query "$uninstall_key" 2>/dev/null | tr -d '\r')
for want in "DisplayName +REG_SZ +Quellet\$" "DisplayVersion +REG_SZ +$version\$" \
    "UninstallString +REG_EXPAND_SZ +MsiExec.exe /X$product\$"; do
    grep -Eq "$want" <<<"$entry" || check_fail "the uninstall entry lacks '$want'"
done
timeout 30 wineserver -w

# The installed program, checked as the portable one is.
QUELLET_EXE="$installed/quellet.exe" "$here/window_test.sh" 48000 || check_fail "the installed exe failed the start-up checks"

if timeout 120 wine msiexec /x "$product" /qn; then echo "uninstalled"; else check_fail "msiexec /x: status $?"; fi
snapshot after
diff "$work/before.files" "$work/after.files" || check_fail "files are left behind or missing after msiexec /x"
[ "$(cat "$work/before.registry")" = "$(cat "$work/after.registry")" ] ||
    { grep -i quellet "$WINEPREFIX"/system.reg "$WINEPREFIX"/user.reg | head; check_fail "registry entries are left behind"; }
timeout 30 wine reg query "$uninstall_key" >/dev/null 2>&1 && check_fail "the uninstall entry is still there"
check_finish
