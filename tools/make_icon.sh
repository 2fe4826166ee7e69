#!/usr/bin/env bash
# Draws the window icon "main" (a small sun) as XPM with ImageMagick.
set -euo pipefail
out=${1:-src/gui/app/main_icon.xpm}
convert -size 32x32 xc:none -fill '#ffb000' -draw 'circle 16,16 16,5' -fill '#ffd84a' \
  -draw 'circle 14,14 14,8' -stroke '#ff5a00' -strokewidth 2 -draw 'line 16,0 16,3' \
  -draw 'line 16,29 16,32' -draw 'line 0,16 3,16' -draw 'line 29,16 32,16' -draw 'line 5,5 7,7' \
  -draw 'line 25,25 27,27' -draw 'line 5,27 7,25' -draw 'line 25,7 27,5' /tmp/main.xpm
sed 's/static const char \*main\[\]/static const char* const main_xpm[]/' /tmp/main.xpm > "$out"
