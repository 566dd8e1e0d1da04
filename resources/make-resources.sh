#!/usr/bin/env bash
# Makes the banner and the logo that the program embeds. The outputs are
# committed, so building needs no image tools; run this only to change them.
# Needs ImageMagick (convert) and fonts-dejavu-core.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"

font=/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf
[[ -f "$font" ]] || { echo "Missing $font: apt-get install fonts-dejavu-core" >&2; exit 1; }
command -v convert >/dev/null || { echo "Missing convert: apt-get install imagemagick" >&2; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# Each picture at its own size and at twice it (<name>-2x), which the
# windows draw on a screen of twice the pixel density: the same drawing with
# every length doubled.
make_pictures() {
    local k=$1 suffix=$2

    # Banner, 1500 x 150: dark blue lightening towards the bottom, faint ripple
    # rings spreading from behind the product name, "QEL2" in white bold italic.
    local rings=()
    for r in $(seq 16 20 900); do
        rings+=(-draw "circle $((80 * k)),$((42 * k)) $(((80 + r) * k)),$((42 * k))")
    done
    convert -size $((1500 * k))x$((150 * k)) gradient:'#0b1640'-'#27397c' \
        -fill none -stroke 'rgba(255,255,255,0.07)' -strokewidth $((2 * k)) "${rings[@]}" \
        "$work/background.png"

    # Bold letters leaned to the right around their baseline make the italic.
    local baseline=$((60 * k))
    convert -size $((1500 * k))x$((150 * k)) xc:none -font "$font" -pointsize $((50 * k)) -fill white \
        -annotate +$((10 * k))+$baseline 'QEL2' \
        -virtual-pixel transparent \
        -distort AffineProjection "1,0,-0.22,1,$((22 * baseline / 100)),0" \
        "$work/title.png"

    convert "$work/background.png" "$work/title.png" -composite \
        -type TrueColor -strip -sampling-factor 2x2 -quality 88 -interlace Plane \
        JPEG:banner$suffix.jpg

    # Logo, 150 x 80: the package name in black block letters and a smaller
    # subtitle beneath, on a transparent background.
    convert -size $((150 * k))x$((80 * k)) xc:none -font "$font" -fill black \
        -pointsize $((40 * k)) -gravity north -annotate +0+$((6 * k)) 'NUVA' \
        -pointsize $((11 * k)) -gravity north -annotate +0+$((56 * k)) 'extra Package' \
        -strip -depth 8 -define png:exclude-chunks=date,time \
        PNG32:logo$suffix.png
}

make_pictures 1 ""
make_pictures 2 "-2x"

echo "Wrote $(pwd)/banner.jpg, logo.png and their -2x versions"
