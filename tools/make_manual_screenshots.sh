#!/usr/bin/env bash
# Makes the pictures of the user's manual from the real program.
#
#   tools/make_manual_screenshots.sh [PROGRAM]
#
# PROGRAM defaults to build/release/src/gui/quorvane of this tree, or of
# /work/main when this tree has none. The script starts the program under
# Xvfb in a temporary working folder (Filters.xml and earth.png from data/,
# a Quorvane.ini it writes), feeds it synthetic captures of the Sun (PNG
# pictures and SER videos made with ImageMagick, put into the watched folder
# whole), works it with xdotool and saves screenshots as PNG into
# docs/manual/images/:
#   main_window.png  the window (1366 x 768) with a processed prominence picture
#   regions.png      an alignment region and a ROI drawn with the mouse
#   side_panel.png   the whole side panel
#   log_window.png   the log window after two videos
#   seeing_plot.png  the seeing plot under the picture after six videos of
#                    changing seeing, with its controls in the bottom bar
# The screen is 1366 x 768, a laptop's. A picture
# that cannot be made is left as it was, with a message.
#
# Needs: xvfb-run, xdotool, ImageMagick (convert, import), perl.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
program=${1:-}
if [ -z "$program" ]; then
  for candidate in "$here/build/release/src/gui/quorvane" /work/main/build/release/src/gui/quorvane; do
    if [ -x "$candidate" ]; then program=$candidate; break; fi
  done
fi
if [ -z "$program" ] || [ ! -x "$program" ]; then
  echo "make_manual_screenshots: no program to run (give its path)" >&2
  exit 1
fi
program=$(cd "$(dirname "$program")" && pwd)/$(basename "$program")

for tool in xvfb-run xdotool import; do
  command -v "$tool" >/dev/null || { echo "make_manual_screenshots: $tool is missing (./scripts/install-deps.sh)" >&2; exit 1; }
done
# ImageMagick's convert as Debian installs it, else the one on the PATH.
convert=/usr/bin/convert
[ -x "$convert" ] || convert=$(command -v convert)

# Inside Xvfb: the part that talks to the program.
if [ "${QV_SHOTS_INSIDE:-}" != 1 ]; then
  export QV_SHOTS_INSIDE=1
  exec xvfb-run -a -s "-screen 0 1366x768x24" "$0" "$program"
fi

images=$here/docs/manual/images
mkdir -p "$images"
work=$(mktemp -d /tmp/qv.XXXXXX)
pid=
cleanup() {
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

say() { echo "make_manual_screenshots: $*"; }

# ---------------------------------------------------------------- the data
mkdir -p "$work/captures" "$work/snapshots" "$work/made"
cp "$here/data/Filters.xml" "$here/data/earth.png" "$work/"

tab=$'\t'
cat >"$work/Quorvane.ini" <<EOF
[GENERAL]
FolderToWatch=$work/captures
SnapshotFolder=$work/snapshots
SleepInterval=1
AnimationInterval=100
AnimationFileType=gif
DebugLogLevel=0
EdgeDetectionPercentage_DimDisk=20
EdgeDetectionPercentage_BrightDisk=70
ClippedMarginWidth=10
DiskPointDistanceFraction=20
[CAPTURE]
Program=SharpCap
FileExtension=png
DeleteFilesAfterProcessing=false
[STACKING]
WhichFrames=First 100 frames
NumberOfFrames=Best 10%
ContrastThreshold=50
AlignmentAlgorithm=Features in ROI
QualityAlgorithm=Maximum contrast
[EQUIPMENT]
Choice1=ED80 with ASI174MM${tab}480${tab}11.3${tab}5.9
Choice2=Lunt 60 with ASI290MM${tab}500${tab}5.6${tab}2.9
[AUTO-GUIDING]
CalibrationOffset=30.0
AdjustmentThreshold=5
Interval=2.0
RACorrectionMultiplier=1.00
DecCorrectionMultiplier=1.00
[COLOR]
Red=0.2
Green=0.4
Blue=0.8
Preset1=Orange 0.2 0.4 0.8
Preset2=Yellow 0.3 0.3 0.8
Preset3=Grey 0.5 0.5 0.5
[SHARPEN]
Algorithm=Unsharp 3x3 medium
Strength=1.0
[DENOISE]
Algorithm=None
[PROM]
ShowDiskOutline=yes
BlackoutDisk=no
Contrast=2+
Gamma=0.2
[DISPLAY]
Zoom=75%
ShowEarth=yes
EOF

# A synthetic prominence capture: a bright limb-darkened disk (radius 320
# pixels) with faint, textured prominences around its edge, and some noise.
make_sun() {
  local out=$1 made=$work/made
  if [ ! -f "$made/disk.png" ]; then
    "$convert" -size 680x680 xc:black -fx \
      "dd=hypot(i-339.5,j-339.5)/320; dd<1 ? min(1, 1.9*(1-0.55*(1-sqrt(1-dd*dd)))) : (dd<1.02 ? 0.3*(1.02-dd)/0.02 : 0)" \
      "$made/disk.png"
    "$convert" -size 1000x760 xc:black -fill 'gray(85)' -stroke 'gray(110)' -strokewidth 4 \
      -draw "ellipse 500,56 60,30 0,360" -draw "ellipse 186,262 24,52 0,360" \
      -draw "ellipse 834,472 28,48 0,360" -draw "ellipse 300,672 48,24 0,360" \
      -fill none -strokewidth 6 \
      -draw "path 'M 700,150 Q 735,60 790,95 T 815,180'" \
      -draw "path 'M 205,470 Q 120,500 150,560 T 215,600'" \
      -draw "path 'M 640,690 Q 690,760 745,675'" \
      -draw "path 'M 420,70 Q 400,20 370,40'" \
      -blur 0x4 "$made/shapes.png"
    "$convert" -size 1000x760 -seed 7 plasma:fractal -colorspace gray -auto-level -blur 0x1 "$made/texture.png"
    "$convert" "$made/shapes.png" "$made/texture.png" -compose multiply -composite "$made/proms.png"
  fi
  "$convert" "$made/proms.png" "$made/disk.png" -gravity center -compose lighten -composite \
    -attenuate 0.12 +noise gaussian -colorspace gray -depth 8 "PNG24:$out"
}

# A synthetic SER video of N frames (8-bit, monochrome) of the same Sun,
# each frame moved by a pixel or two and blurred a little differently, as
# seeing does.
make_ser() {
  local out=$1 frames=$2 made=$work/made i dx dy blur
  make_sun "$made/still.png"
  : >"$made/frames.raw"
  for i in $(seq 1 "$frames"); do
    dx=$(( (i * 7) % 5 - 2 )); dy=$(( (i * 3) % 5 - 2 )); blur=$(( (i * 5) % 4 ))
    "$convert" "$made/still.png" -roll "+${dx}+${dy}" -blur "0x0.$((blur * 3 + 1))" \
      -colorspace gray -depth 8 gray:- >>"$made/frames.raw"
  done
  # The 178-byte header: file id, LuID, ColorID 0 (mono), little-endian,
  # width, height, 8 bits, frame count, observer, instrument, telescope, times.
  perl -e 'print pack("a14 V V V V V V V a40 a40 a40 Q< Q<", "LUCAM-RECORDER", 0, 0, 0,
                      $ARGV[0], $ARGV[1], 8, $ARGV[2], "", "", "", 0, 0)' 1000 760 "$frames" >"$out"
  cat "$made/frames.raw" >>"$out"
}

# Puts a capture into the watched folder whole, as a capture program would
# finish it: written beside, then renamed in, with the two side files that
# SharpCap writes beside each capture (Quorvane deletes them with it).
feed() {
  local name=$1
  make_sun "$work/made/$name.tmp"
  side_files "$name"
  mv "$work/made/$name.tmp" "$work/captures/$name"
}

# The same with a SER video of 20 frames.
feed_video() {
  local name=$1
  make_ser "$work/made/$name.tmp" 20
  side_files "$name"
  mv "$work/made/$name.tmp" "$work/captures/$name"
}

side_files() {
  echo "Gain=300" >"$work/captures/${1%.*}.CameraSettings.txt"
  echo "0,0" >"$work/captures/${1%.*}.Histogram.csv"
}

# ---------------------------------------------------------------- the program
window=
start_program() {
  (cd "$work" && exec "$program" --watch "$work/captures" --run >"$work/program.out" 2>&1) &
  pid=$!
  for _ in $(seq 1 100); do
    window=$(xdotool search --onlyvisible --name '^Quorvane - version' 2>/dev/null | head -1 || true)
    [ -n "$window" ] && break
    sleep 0.2
  done
  if [ -z "$window" ]; then
    say "the main window did not appear"; cat "$work/program.out" >&2; exit 1
  fi
  place_window 1366 768
}

# Closes the program as its close box would (it writes Quorvane.ini).
stop_program() {
  kill -TERM "$pid"
  wait "$pid" 2>/dev/null || true
  pid=
}

# Moves the main window to the top left corner at the given size.
place_window() {
  xdotool windowmove "$window" 0 0 windowsize "$window" "$1" "$2"
  sleep 1.5
}

# Waits until the capture has left the watched folder (it was taken).
wait_taken() {
  local name=$1
  for _ in $(seq 1 150); do
    [ ! -e "$work/captures/$name" ] && { sleep 1.5; return 0; }
    sleep 0.2
  done
  say "$name was not taken"
  return 1
}

# Geometry of a window, as "X Y W H" in screen pixels.
geometry() {
  local X Y WIDTH HEIGHT SCREEN WINDOW
  eval "$(xdotool getwindowgeometry --shell "$1")"
  echo "$X $Y $WIDTH $HEIGHT"
}

grab() { import -window root "$work/screen.png"; }

# Keeps the rectangle W H X Y of the last grab as docs/manual/images/NAME.png.
keep() {
  local name=$1 w=$2 h=$3 x=$4 y=$5
  "$convert" "$work/screen.png" -crop "${w}x${h}+${x}+${y}" +repage -strip "PNG24:$images/$name.png"
  say "wrote docs/manual/images/$name.png (${w}x${h})"
}

# The rows of the rectangle W H X Y of the last grab that hold yellow text
# (the side panel's box titles, check boxes and links), as "TOP BOTTOM" lines,
# one per line of text, from top to bottom.
yellow_lines() {
  local w=$1 h=$2 x=$3 y=$4
  "$convert" "$work/screen.png" -crop "${w}x${h}+${x}+${y}" +repage \
    -fx 'r>0.8 && g>0.8 && b<0.3 ? 1 : 0' -scale "1x${h}!" -threshold 0 txt:- |
    awk -v y0="$y" -F'[,:]' 'NR > 1 {
        row = $2 + 0; on = ($0 ~ /#FFFFFF|white/)
        if (on && !inside) { top = row; inside = 1 }
        if (!on && inside) { print top + y0, row - 1 + y0; inside = 0 }
      }
      END { if (inside) print top + y0, row + y0 }'
}

# The same rectangle of two grabs differs.
differs() {
  local a=$1 b=$2 crop=$3
  local n
  n=$("$convert" "$a" "$b" -crop "$crop" +repage -compose difference -composite \
        -colorspace gray -threshold 10% -format '%[fx:mean*w*h]' info:)
  [ "${n%.*}" -gt 50 ]
}

# Drags with mouse button BUTTON from (X1,Y1) to (X2,Y2) in screen pixels,
# holding the key KEY (or none) all along.
drag() {
  local button=$1 key=$2 x1=$3 y1=$4 x2=$5 y2=$6 steps=12 i
  xdotool mousemove "$x1" "$y1"
  sleep 0.2
  [ "$key" != none ] && xdotool keydown "$key"
  xdotool mousedown "$button"
  for i in $(seq 1 $steps); do
    xdotool mousemove $((x1 + (x2 - x1) * i / steps)) $((y1 + (y2 - y1) * i / steps))
    sleep 0.05
  done
  xdotool mouseup "$button"
  [ "$key" != none ] && xdotool keyup "$key"
  sleep 0.8
}

start_program
feed prom_0001.png
wait_taken prom_0001.png

# 1. The main window with a processed prominence image.
grab
keep main_window 1366 768 0 0
cp "$work/screen.png" "$work/before_regions.png"

# 2. The alignment region (middle button drag, as Alt + drag) around the
# prominence at the top right and a ROI (Shift + drag) around it, on the
# Proms tab at 75 %: the picture's top left corner is at (1, 38) of the window.
drag 2 none 520 75 650 195
drag 1 shift 470 45 700 245
grab
if differs "$work/before_regions.png" "$work/screen.png" 1058x630+1+38; then
  keep regions 520 420 250 39
else
  say "the regions were not drawn (the program does not draw them yet): regions.png left as it was"
fi

# 3. The side panel, whole, in the window at 1366 x 768 (it fits there). Its
# left edge is found on a row of the view to the right of the picture
# (black there): the first pixel that is not black.
place_window 1366 768
grab
panel_x=$("$convert" "$work/screen.png" -crop 600x1+766+400 +repage -depth 8 txt:- |
  awk -F'[,:]' 'NR > 1 && !found && $0 !~ /#000000/ { print $1 + 766; found = 1 }')
panel_x=$((panel_x + 1))
panel_w=$((1366 - panel_x))
mapfile -t lines < <(yellow_lines "$panel_w" 768 "$panel_x" 0)
if [ "${#lines[@]}" -lt 10 ]; then
  say "the side panel was not found: side_panel.png left as it was"
else
  # Down to a little below the last line of text (the "Operations" box's
  # last link).
  read -r _ last_bottom <<<"${lines[-1]}"
  keep side_panel "$panel_w" $((last_bottom + 14)) "$panel_x" 0
fi

# The left ends of the runs of yellow columns in the rows TOP to BOTTOM of
# the side panel, one a line (the links of an "Operations" row).
yellow_runs() {
  local top=$1 bottom=$2
  "$convert" "$work/screen.png" -crop "${panel_w}x$((bottom - top + 1))+${panel_x}+${top}" +repage \
    -fx 'r>0.8 && g>0.8 && b<0.3 ? 1 : 0' -scale "${panel_w}x1!" -threshold 0 txt:- |
    awk -v x0="$panel_x" -F'[,:]' 'BEGIN { last = -100 } NR > 1 {
        col = $1 + 0; on = ($0 ~ /#FFFFFF|white/)
        if (on && col > last + 12) print col + x0
        if (on) last = col
      }'
}

# 4. The log window, in a second run that takes SER videos: "Show log" (the
# second link of the first row of the "Operations" box, whose four rows are
# the last lines of the panel) clicked, then a video without an alignment
# region (shown as its first frame), the alignment region drawn, and a
# second video (stacked on it when the program draws regions).
stop_program
sed -i 's/^FileExtension=.*/FileExtension=ser/; s/^NumberOfFrames=.*/NumberOfFrames=Best 25%/' "$work/Quorvane.ini"
start_program
grab
mapfile -t lines < <(yellow_lines "$panel_w" 768 "$panel_x" 0)
log_window=
if [ "${#lines[@]}" -ge 10 ]; then
  read -r top bottom <<<"${lines[-4]}"
  mapfile -t runs < <(yellow_runs "$top" "$bottom")
  if [ "${#runs[@]}" -ge 2 ]; then
    xdotool mousemove $((runs[1] + 10)) $(((top + bottom) / 2)) click 1
    for _ in $(seq 1 50); do
      log_window=$(xdotool search --onlyvisible --name '^Log window$' 2>/dev/null | head -1 || true)
      [ -n "$log_window" ] && break
      sleep 0.2
    done
  fi
fi
if [ -z "$log_window" ]; then
  say "the log window did not open: log_window.png left as it was"
else
  xdotool windowmove "$log_window" 200 150
  sleep 0.5
  feed_video prom_0002.ser
  wait_taken prom_0002.ser
  drag 2 none 520 75 650 195
  feed_video prom_0003.ser
  wait_taken prom_0003.ser
  grab
  read -r lx ly lw lh < <(geometry "$log_window")
  keep log_window "$lw" "$lh" "$lx" "$ly"
fi
stop_program

# 5. The seeing plot: six videos, each of its own seeing (a blur of SIGMA
# pixels more on every frame), dated a quarter of an hour apart in their
# headers, stacked on an alignment region; then "Show seeing plot" ticked
# (the last tick box of the "Display" box, 300 pixels right of the side
# panel's left edge and 325 down, when the panel fills the screen's height).
make_seeing_ser() {  # OUT SIGMA UNIX_TIME
  local out=$1 sigma=$2 time=$3 made=$work/made i k dx dy
  make_sun "$made/still.png"
  : >"$made/frames.raw"
  for i in $(seq 1 20); do
    k=$((i % 5)); dx=$(( (i * 7) % 5 - 2 )); dy=$(( (i * 3) % 5 - 2 ))
    "$convert" "$made/still.png" -roll "+${dx}+${dy}" -blur "0x$(perl -e "print $sigma + $k * 0.4")" \
      -colorspace gray -depth 8 gray:- >>"$made/frames.raw"
  done
  perl -e 'my $t = ($ARGV[3] + 62135596800) * 10000000;
           print pack("a14 V V V V V V V a40 a40 a40 Q< Q<", "LUCAM-RECORDER", 0, 0, 0,
                      $ARGV[0], $ARGV[1], 8, $ARGV[2], "", "", "", $t, $t)' 1000 760 20 "$time" >"$out"
  cat "$made/frames.raw" >>"$out"
}
sed -i 's/^NumberOfFrames=.*/NumberOfFrames=Best 10%/' "$work/Quorvane.ini"
start_program
feed_video prom_0004.ser
wait_taken prom_0004.ser
drag 2 none 520 75 650 195
start_time=1781946000  # 2026-06-20 09:00 UTC
n=0
for sigma in 1.0 1.6 0.9 1.2 0.7 0.5; do
  n=$((n + 1))
  make_seeing_ser "$work/made/seeing_$n.tmp" "$sigma" $((start_time + n * 900))
  mv "$work/made/seeing_$n.tmp" "$work/captures/seeing_$n.ser"
  wait_taken "seeing_$n.ser" || true
done
xdotool mousemove $((panel_x + 300)) 325 click 1
sleep 1.5
grab
# The plot: the rows of its dark background under the picture.
read -r plot_top plot_rows < <("$convert" "$work/screen.png" -crop 1x768+300+0 +repage -depth 8 txt:- |
  awk -F'[,:]' 'NR > 1 && $0 ~ /#181820/ { if (!found) top = $2 + 0; last = $2 + 0; found = 1 }
    END { print top + 0, found ? last - top + 1 : 0 }')
if [ "$plot_rows" -lt 100 ]; then
  say "the seeing plot did not appear: seeing_plot.png left as it was"
else
  keep seeing_plot "$((panel_x - 2))" "$plot_rows" 0 "$plot_top"
fi
stop_program
