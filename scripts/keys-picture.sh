#!/usr/bin/env bash
# Remakes docs/keys.png, the README's map of the window's keys: the
# screenshot (docs/screenshot.png) at twice its size, each key's hot spot
# ringed and named, the play and record keys in colour. Run it after
# scripts/screenshot.sh, or when a key moves. Needs ImageMagick's convert.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
font=/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf

# NAME COLOUR LEFT TOP WIDTH HEIGHT LABEL_X LABEL_Y, in the window's pixels
# (U_Main/U_Main.cpp places the hot spots); the label's corner is in the
# picture's.
keys=(
  "Load white 32 252 22 17 6 560"
  "Play yellow 64 246 42 30 96 448"
  "Clear white 115 253 22 17 214 560"
  "Record red 65 395 40 14 222 792"
  "Convert white 235 221 50 38 440 400"
  "Save white 196 246 15 21 366 450"
  "Quit white 311 241 15 21 600 442"
)

draw=()
for key in "${keys[@]}"; do
  read -r name colour left top width height lx ly <<<"$key"
  draw+=(-stroke "$colour" -strokewidth 3 -fill none
    -draw "roundrectangle $((2 * left - 2)),$((2 * top - 2)) $((2 * (left + width) + 1)),$((2 * (top + height) + 1)) 6,6"
    -stroke none -fill '#000000b0'
    -draw "roundrectangle $lx,$ly $((lx + 12 * ${#name} + 14)),$((ly + 26)) 5,5"
    -fill "$colour" -annotate "+$((lx + 7))+$((ly + 20))" "$name")
done

convert "$root/docs/screenshot.png" -filter point -resize 200% \
  -font "$font" -pointsize 17 "${draw[@]}" "$root/docs/keys.png"
