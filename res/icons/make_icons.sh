#!/bin/sh
# Rebuilds the PNGs and the Windows icon from quellet.svg (librsvg2-bin, icoutils).
set -eu
cd "$(dirname "$0")"
for size in 16 20 24 32 40 48 64 128 256; do
    rsvg-convert -w "$size" -h "$size" quellet.svg -o "quellet-$size.png"
done
# The Windows icon group: six 32-bit images, largest first.
icotool -c -o ../quellet.ico quellet-48.png quellet-40.png quellet-32.png quellet-24.png \
    quellet-20.png quellet-16.png
