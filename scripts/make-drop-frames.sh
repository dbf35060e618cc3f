#!/usr/bin/env bash
# Draws the six frames of the drop window (data/pic/1.png .. 6.png, 40 px, and their @2x
# versions): an arrow sinking into a tray on a round badge. Run again after changing the drawing.
set -euo pipefail
out=$(cd "$(dirname "$0")/.." && pwd)/data/pic
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
for i in 1 2 3 4 5 6; do
    y=$(( (i - 1) * 2 ))
    glow=$(( 40 + (i - 1) * 30 ))
    cat >"$tmp/$i.svg" <<SVG
<svg xmlns="http://www.w3.org/2000/svg" width="40" height="40" viewBox="0 0 40 40">
  <circle cx="20" cy="20" r="19" fill="#1f5fa8" stroke="#ffffff" stroke-opacity="0.8" stroke-width="1.5"/>
  <circle cx="20" cy="20" r="15" fill="#ffffff" fill-opacity="0.$(printf '%02d' $((glow / 10)))"/>
  <path d="M16 $((7 + y)) h8 v7 h5 l-9 9 l-9 -9 h5 z" fill="#ffffff"/>
  <path d="M9 26 v5 h22 v-5" fill="none" stroke="#ffd24a" stroke-width="2.5" stroke-linejoin="round"/>
</svg>
SVG
    rsvg-convert -w 40 -h 40 "$tmp/$i.svg" -o "$out/$i.png"
    rsvg-convert -w 80 -h 80 "$tmp/$i.svg" -o "$out/$i@2x.png"
done
