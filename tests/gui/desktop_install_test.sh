#!/usr/bin/env bash
# Installs the build into a scratch prefix and checks what a desktop needs: the program, a
# valid menu entry that starts it by name, and the icon in the hicolor theme.
set -u
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

if ! timeout 120 cmake --install "$build" --prefix "$prefix" >"$prefix.log" 2>&1; then
    cat "$prefix.log"; rm -f "$prefix.log"
    echo "FAIL: cmake --install"
    exit 1
fi
rm -f "$prefix.log"

failed=0
need() {
    if [ -e "$prefix/$1" ]; then echo "ok: $1"; else echo "FAIL: $1 not installed"; failed=1; fi
}
need bin/quellet
need share/applications/quellet.desktop
for size in 16 24 32 48 64 128 256; do
    need "share/icons/hicolor/${size}x${size}/apps/quellet.png"
    # The file must be the size its folder says.
    file "$prefix/share/icons/hicolor/${size}x${size}/apps/quellet.png" 2>/dev/null |
        grep -q "PNG image data, $size x $size" || { echo "FAIL: icon ${size}x${size} has another size"; failed=1; }
done
need share/icons/hicolor/scalable/apps/quellet.svg

desktop=$prefix/share/applications/quellet.desktop
if [ -e "$desktop" ]; then
    desktop-file-validate "$desktop" || { echo "FAIL: desktop-file-validate"; failed=1; }
    for line in "Name=Quellet" "Exec=quellet" "Icon=quellet" "Categories=AudioVideo;Audio;Music;"; do
        grep -qxF "$line" "$desktop" || { echo "FAIL: no line $line"; failed=1; }
    done
fi
exit "$failed"
