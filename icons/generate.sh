#!/usr/bin/env bash
# Renders the application icons from icon.svg (the brand mark): rsvg-convert draws the PNGs, ImageMagick
# packs the .ico. The outputs are committed; run this again after changing the mark.
set -euo pipefail
cd "$(dirname "$0")"

render() {  # size output
  rsvg-convert -w "$1" -h "$1" -o "$2.tmp.png" icon.svg
  convert "$2.tmp.png" -depth 8 "PNG32:$2"
  rm -f "$2.tmp.png"
}
render 32 32x32.png
render 128 128x128.png
render 256 128x128@2x.png
render 512 icon.png
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
for size in 16 24 32 48 64 256; do render "$size" "$tmp/$size.png"; done
convert "$tmp"/16.png "$tmp"/24.png "$tmp"/32.png "$tmp"/48.png "$tmp"/64.png "$tmp"/256.png icon.ico
