#!/usr/bin/env bash
# Regenerates every picture from its SVG and checks the sizes the window layout depends on.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# The skins are opaque 24-bit PNGs, as the window's layout wants its
# pictures. Date/time chunks are dropped so re-rendering unchanged SVGs
# yields byte-identical files.
skin() {
    local name=$1 bg=$2
    rsvg-convert "$name.svg" -o "$tmp/$name.png"
    convert "$tmp/$name.png" -background "$bg" -flatten -alpha off -depth 8 -strip \
        -define png:exclude-chunks=date,time "PNG24:$name.png"
}
skin nokia '#f08a28'
skin siemens '#cdeac3'

sizes=(16 22 24 32 48 64 128 256)
for n in "${sizes[@]}"; do
    dir=icons/hicolor/${n}x${n}/apps
    mkdir -p "$dir"
    rsvg-convert -w "$n" -h "$n" icon.svg -o "$tmp/icon.png"
    convert "$tmp/icon.png" -define png:exclude-chunks=date,time -strip "PNG32:$dir/tavrena.png"
done
mkdir -p icons/hicolor/scalable/apps
cp icon.svg icons/hicolor/scalable/apps/tavrena.svg

fail=0
expect() {
    local file=$1 want=$2 got
    got=$(identify -format '%wx%h' "$file")
    if [[ $got != "$want" ]]; then
        echo "size mismatch: $file is $got, expected $want" >&2
        fail=1
    fi
}
expect nokia.png 171x400
expect siemens.png 179x400
for n in "${sizes[@]}"; do
    expect "icons/hicolor/${n}x${n}/apps/tavrena.png" "${n}x${n}"
done
exit "$fail"
