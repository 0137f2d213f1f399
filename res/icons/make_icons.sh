#!/bin/sh
# Rebuilds the PNGs and the Windows icon from quellet.svg (librsvg2-bin, icoutils), and the
# web app's maskable PNGs from quellet-maskable.svg. zopflipng (zopfli) recompresses each PNG
# losslessly, the same pixels in about a fifth fewer bytes: most of what the page's first
# visit transfers is its icons.
set -eu
cd "$(dirname "$0")"
smaller() {
    zopflipng -y -m --filters=01234mepb "$1" "$1" >/dev/null
}
for size in 16 20 24 32 40 48 64 128 192 256 512; do
    rsvg-convert -w "$size" -h "$size" quellet.svg -o "quellet-$size.png"
    smaller "quellet-$size.png"
done
# For launchers that cut icons to their own shape (Android), and iOS's home screen, which
# puts a transparent corner on black: the full-square artwork.
for size in 180 192 512; do
    rsvg-convert -w "$size" -h "$size" quellet-maskable.svg -o "quellet-maskable-$size.png"
    smaller "quellet-maskable-$size.png"
done
# The Windows icon group: six 32-bit images, largest first.
icotool -c -o ../quellet.ico quellet-48.png quellet-40.png quellet-32.png quellet-24.png \
    quellet-20.png quellet-16.png
