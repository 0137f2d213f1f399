#!/usr/bin/env bash
# shellcheck source-path=SCRIPTDIR
# Installs the build into a scratch prefix and checks what a desktop needs: the program, a
# valid menu entry that starts it by name, and the icon in the hicolor theme.
build=$1
# shellcheck source=../harness/harness.sh
. "$(dirname "$0")/../harness/harness.sh"
prefix=$(mktemp -d)
harness_at_exit rm -rf "$prefix" "$prefix.log"

if ! timeout 120 cmake --install "$build" --prefix "$prefix" >"$prefix.log" 2>&1; then
    cat "$prefix.log"
    check_abort "cmake --install"
fi

need() {
    if [ -e "$prefix/$1" ]; then echo "ok: $1"; else check_fail "$1 not installed"; fi
}
need bin/quellet
need share/applications/quellet.desktop
for size in 16 24 32 48 64 128 256; do
    need "share/icons/hicolor/${size}x${size}/apps/quellet.png"
    # The file must be the size its folder says.
    file "$prefix/share/icons/hicolor/${size}x${size}/apps/quellet.png" 2>/dev/null |
        grep -q "PNG image data, $size x $size" || check_fail "icon ${size}x${size} has another size"
done
need share/icons/hicolor/scalable/apps/quellet.svg

desktop=$prefix/share/applications/quellet.desktop
if [ -e "$desktop" ]; then
    desktop-file-validate "$desktop" || check_fail "desktop-file-validate"
    for line in "Name=$(identity_value QUELLET_NAME)" "Exec=quellet" "Icon=quellet" "Categories=AudioVideo;Audio;Music;"; do
        grep -qxF "$line" "$desktop" || check_fail "no line $line"
    done
fi
check_finish
