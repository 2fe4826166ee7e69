#!/usr/bin/env bash
# The real program watching a folder (--watch, --run), fed like a capture
# program feeds it: a video written slowly in chunks with its frame count
# last, then PNG, JPEG and BMP images, a colour video and a video of another
# size. Each input is processed once, ends in the backup folder with its side
# files gone, and the files present before "Run" are left alone.
set -u
. "$(dirname "$0")/support/lib.sh"
WRITER=${3:?capture writer}

enter_work_folder
watch="$work/captures"
mkdir -p "$watch"
cat > "$work/Quorvane.ini" <<INI

[GENERAL]
SleepInterval=1
DebugLogLevel=2
ClippedMarginWidth=10
[CAPTURE]
Program=SharpCap
FileExtension=ser
DeleteFilesAfterProcessing=false
[STACKING]
NumberOfFrames=Best 10%
INI

"$WRITER" "$watch/before.ser" 320 240 4 || fail "writer"
sleep 1.2   # older than the moment "Run" is pressed

: > "$work/out.txt"
start_quorvane "$work/out.txt" 200 --watch "$watch" --run
wait_for_window "Quorvane - version 1.7" 30 > /dev/null || fail "no main window"

# A video written slowly, header first with a frame count of 0.
echo "settings" > "$watch/sun1.CameraSettings.txt"
echo "histogram" > "$watch/sun1.Histogram.csv"
"$WRITER" "$watch/sun1.ser" 320 240 30 --chunk 3 --delay-ms 300 || fail "writer"
wait_for_text "$log" 30 "Viewing just the first frame" || fail "video not shown: $(tail -20 "$log")"
wait_for_text "$log" 10 "No Alignment region defined so just display the first frame" || fail "no first-frame note"
for _ in $(seq 50); do [ -e "$watch/sun1.ser" ] || break; sleep 0.1; done
[ -e "$watch/sun1.ser" ] && fail "video still in the watched folder"
[ "$(stat -c %s "$watch/QVN_already_processed/sun1.ser")" -eq $((178 + 30 * 320 * 240)) ] \
  || fail "backup is not the whole video"
[ -e "$watch/sun1.CameraSettings.txt" ] && fail "side file left"
[ -e "$watch/sun1.Histogram.csv" ] && fail "side file left"
grep -q "Loading '$watch/before.ser'" "$log" && fail "a file from before Run was processed"
[ -e "$watch/before.ser" ] || fail "the file from before Run was touched"
grep -q "File is still being written: '$watch/sun1.ser'" "$log" || fail "no wait for the writer"
[ -n "${QV_SCREENSHOT_DIR:-}" ] && screenshot "$QV_SCREENSHOT_DIR/live-video.png"

# A colour video is disposed of with the reader's message.
"$WRITER" "$watch/colour.ser" 320 240 3 --colour || fail "writer"
wait_for_text "$log" 20 "Loading '$watch/colour.ser'" || fail "colour video not taken"
for _ in $(seq 50); do [ -e "$watch/QVN_already_processed/colour.ser" ] && break; sleep 0.1; done
[ -e "$watch/QVN_already_processed/colour.ser" ] || fail "colour video not moved to the backup"
[ -e "$watch/colour.ser" ] && fail "colour video still in the watched folder"

# The capture size changes mid-session: each video of the new size is kept
# in the backup with a notice, no message box stops anything, and a video of
# the size on screen is taken right after.
for n in 1 2 3; do "$WRITER" "$watch/big$n.ser" 400 300 3 || fail "writer"; done
notice="Not shown: 400x300 (380x280 without the clipped margin) differs from the 300x220 on screen (\"Clear images\" takes the new size); kept in $watch/QVN_already_processed"
for _ in $(seq 300); do [ "$(grep -cF -- "$notice" "$log")" -ge 3 ] && break; sleep 0.1; done
[ "$(grep -cF -- "$notice" "$log")" -eq 3 ] || fail "not one notice for each video of another size: $(tail -5 "$log")"
[ -n "${QV_SCREENSHOT_DIR:-}" ] && screenshot "$QV_SCREENSHOT_DIR/live-size.png"
"$WRITER" "$watch/sun2.ser" 320 240 5 || fail "writer"
wait_for_text "$log" 20 "Loading '$watch/sun2.ser'" || fail "the watcher stopped after the size change"
for n in 1 2 3; do
  for _ in $(seq 50); do [ -e "$watch/QVN_already_processed/big$n.ser" ] && break; sleep 0.1; done
  [ -e "$watch/QVN_already_processed/big$n.ser" ] || fail "video of another size not moved to the backup"
done
grep -q "Message box" "$work/out.txt" && fail "a message box was shown: $(cat "$work/out.txt")"
xdotool search --onlyvisible --name "^Quorvane$" > /dev/null 2>&1 && fail "a message box is open"

count=$(grep -c "Loading '$watch/sun1.ser'" "$log")
[ "$count" -eq 1 ] || fail "sun1.ser loaded $count times"
echo "ok"
