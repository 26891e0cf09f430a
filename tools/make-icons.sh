#!/usr/bin/env bash
# Renders the application icon's PNG sizes from its SVG (ImageMagick).
# The PNGs are committed; run this after changing the SVG.
set -euo pipefail
cd "$(dirname "$0")/../host/desktop/icons"
for s in 16 24 32 48 64 128 256; do
  /usr/bin/convert -background none -density $((96 * s / 256 * 4)) app.quorvantile.Quorvantile.svg \
    -resize "${s}x${s}" "png32:$s.png"
done
