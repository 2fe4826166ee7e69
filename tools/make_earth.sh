#!/usr/bin/env bash
# Draws data/earth.png: the Earth seen from space, 256x256 on a transparent
# background. Ocean disk, fractal continents in green and brown, swirled white
# clouds, a soft terminator and a thin blue atmosphere. Needs ImageMagick 6
# (convert). Deterministic: every noise field has a fixed seed.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$here/data/earth.png}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

S=256          # picture size
C=128          # centre
R=118          # disk radius

# Disk mask: white inside the planet, black outside, slightly soft edge.
convert -size ${S}x${S} xc:black -fill white -draw "circle $C,$C $C,$((C - R))" \
  -blur 0x0.7 "$work/disk.png"

# Ocean: deep blue, lighter towards the middle of the lit side.
convert -size ${S}x${S} radial-gradient:'#3f86d8'-'#0b2a66' \
  -distort SRT "$C,$C 1.15 0 $((C - 22)),$((C - 18))" "$work/ocean.png"

# Land mask: random noise blurred into blobs, thresholded, fading out at the limb.
convert -size ${S}x${S} xc: -seed 1969 +noise Random -channel G -separate +channel -virtual-pixel tile \
  -blur 0x12 -contrast-stretch 1%x1% -threshold 60% -morphology Open Disk:3 -blur 0x1.5 \
  -fx "u * (1 - pow(hypot(i-$C, j-$C)/$R, 8))" "$work/land_mask.png"

# Land colours: greens with brown deserts and mountains.
convert -size ${S}x${S} xc: -seed 77 +noise Random -channel G -separate +channel -virtual-pixel tile \
  -blur 0x8 -auto-level \( -size 1x256 gradient:'#2f7a2b'-'#a5814a' \) -clut "$work/land_colour.png"

# Polar caps.
convert -size ${S}x${S} xc:black -fill white \
  -draw "ellipse $C,$((C - R + 6)) 46,14 0,360" -draw "ellipse $C,$((C + R - 5)) 54,12 0,360" \
  -blur 0x3 "$work/ice_mask.png"

# Clouds: finer blobs, thresholded softly, swirled into storm bands, thin.
convert -size ${S}x${S} xc: -seed 4242 +noise Random -channel G -separate +channel -virtual-pixel tile \
  -blur 0x5 -contrast-stretch 1%x1% -level 64%,92% -swirl 100 -blur 0x0.8 \
  -evaluate Multiply 0.8 "$work/cloud_mask.png"

# Light: full on the upper left, fading across a soft terminator on the
# right, with a little light left on the night side.
convert -size ${S}x${S} xc:black -fill white \
  -draw "circle $((C - 70)),$((C - 35)) $((C - 70)),$((C - 35 - 145))" -blur 0x26 \
  +level 12%,100% "$work/light.png"

# Surface = ocean, then land, ice and clouds laid on through their masks.
convert "$work/ocean.png" \
  "$work/land_colour.png" "$work/land_mask.png" -compose Over -composite \
  \( -size ${S}x${S} xc:'#f4f8ff' \) "$work/ice_mask.png" -compose Over -composite \
  \( -size ${S}x${S} xc:white \) "$work/cloud_mask.png" -compose Over -composite \
  "$work/surface.png"

# Shade with the light, add the atmosphere rim, cut out the disk.
convert "$work/surface.png" \( "$work/light.png" -level 0%,100%,1.2 \) -compose Multiply -composite \
  \( -size ${S}x${S} xc:none -fill none -stroke '#7fb8ff' -strokewidth 3 \
     -draw "circle $C,$C $C,$((C - R + 1))" -blur 0x1.5 \) -compose Screen -composite \
  "$work/disk.png" -alpha off -compose CopyOpacity -composite \
  -depth 8 -define png:color-type=6 -strip "$out"

echo "wrote $out"
