#!/usr/bin/env bash
# Redraws the application icons and the logo from velkora-symbol.svg. Authoring time only: the
# images are committed, so building needs none of these tools
# (apt-get install librsvg2-bin imagemagick icnsutils).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
t=$(mktemp -d); trap 'rm -rf "$t"' EXIT
png() { rsvg-convert -w "$1" -h "$1" "${3:-icono.svg}" -o "$2"; }
png 32 32x32.png; png 128 128x128.png; png 256 128x128@2x.png; png 512 icon.png
png 242 ../ui/public/assets/velkora-symbol.png velkora-symbol.svg
png 16 "$t/16.png"; png 48 "$t/48.png"; png 256 "$t/256.png"
/usr/bin/convert "$t/16.png" 32x32.png "$t/48.png" "$t/256.png" icon.ico
png2icns icon.icns 32x32.png 128x128.png 128x128@2x.png icon.png >/dev/null
