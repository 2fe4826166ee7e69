#!/usr/bin/env bash
# Captures written the ways capture programs write them, into a watched
# folder of the running program: nothing is taken before it is whole,
# nothing is lost, and a file that never becomes whole does not hold up the
# files after it.
#   - a SER whose final frame count is in its header from the start, written
#     in chunks with pauses longer than a tick;
#   - a SER set to its final size before its frames fill it (a copy over a
#     network share), taken only once the writer closed it;
#   - a SER whose header says 0 frames until the writer ends;
#   - a SER that stays at 0 frames, followed by good videos;
#   - a PNG written in two halves with a pause, and one that stays empty for
#     a few seconds, in a folder whose paths are 300 characters long.
set -u
. "$(dirname "$0")/support/lib.sh"
WRITER=${3:?capture writer}

enter_work_folder

start_program() {  # EXTENSION WATCHED_FOLDER
  printf '\n[GENERAL]\nSleepInterval=1\nDebugLogLevel=2\nClippedMarginWidth=10\n[CAPTURE]\nFileExtension=%s\nDeleteFilesAfterProcessing=false\n' \
    "$1" > Quorvane.ini
  start_quorvane out.txt 200 --watch "$2" --run
  wait_for_window "Quorvane - version 1.7" 30 > /dev/null || fail "no main window"
}

stop() {
  kill -TERM $pid
  for _ in $(seq 100); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
  kill -0 $pid 2>/dev/null && fail "the program did not end on SIGTERM"
  wait $pid
  pid=
}

loads() { grep -c "Loading '$1'" "$log"; }

# ---- SER videos
watch="$work/captures"
mkdir -p "$watch"
start_program ser "$watch"
frame=$((320 * 240))

# The final count first, then 4 chunks of 50 frames 2.5 s apart.
"$WRITER" "$watch/counted.ser" 320 240 200 --count-first --chunk 50 --delay-ms 2500 &
writer=$!
sleep 5
grep -q "Loading '$watch/counted.ser'" "$log" && fail "counted.ser was taken while it was being written"
wait $writer || fail "writer"
wait_for_text "$log" 20 "Loading '$watch/counted.ser'" || fail "counted.ser not taken once whole"
for _ in $(seq 100); do [ -e "$watch/QVN_already_processed/counted.ser" ] && break; sleep 0.1; done
[ "$(stat -c %s "$watch/QVN_already_processed/counted.ser")" -eq $((178 + 200 * frame)) ] \
  || fail "the backup of counted.ser is not whole"

# Final size and count first, then the frames in 4 chunks 2.5 s apart.
"$WRITER" "$watch/prealloc.ser" 320 240 200 --preallocate --chunk 50 --delay-ms 2500 &
writer=$!
sleep 6
grep -q "Loading '$watch/prealloc.ser'" "$log" && fail "prealloc.ser was taken while it was being filled"
wait $writer || fail "writer"
wait_for_text "$log" 20 "Loading '$watch/prealloc.ser'" || fail "prealloc.ser not taken once closed"
for _ in $(seq 100); do [ -e "$watch/QVN_already_processed/prealloc.ser" ] && break; sleep 0.1; done
"$WRITER" "$work/reference.ser" 320 240 200 --count-first || fail "writer"
cmp -s "$watch/QVN_already_processed/prealloc.ser" "$work/reference.ser" \
  || fail "the backup of prealloc.ser is not the whole video"

# A video that stays at 0 frames, then two good ones (count 0 until each writer ends).
"$WRITER" "$watch/zero.ser" 320 240 5 || fail "writer"
printf '\0\0\0\0' | dd of="$watch/zero.ser" bs=1 seek=38 conv=notrunc 2> /dev/null
"$WRITER" "$watch/good1.ser" 320 240 30 --chunk 10 --delay-ms 1500 || fail "writer"
"$WRITER" "$watch/good2.ser" 320 240 30 || fail "writer"
for name in good1 good2; do
  wait_for_text "$log" 20 "Loading '$watch/$name.ser'" || fail "$name.ser was held up: $(tail -5 "$log")"
done
for _ in $(seq 100); do [ -e "$watch/QVN_already_processed/good2.ser" ] && break; sleep 0.1; done
[ -e "$watch/QVN_already_processed/good1.ser" ] && [ -e "$watch/QVN_already_processed/good2.ser" ] \
  || fail "the good videos were not backed up"
[ -e "$watch/zero.ser" ] || fail "the video without frames was touched"
grep -q "Loading '$watch/zero.ser'" "$log" && fail "the video without frames was loaded"
for name in counted good1 good2; do [ "$(loads "$watch/$name.ser")" -eq 1 ] || fail "$name.ser loaded more than once"; done
stop

# ---- PNG images, in a folder whose file paths are 300 characters long
long="$work/$(printf 'n%.0s' $(seq 120))/$(printf 'p%.0s' $(seq 120))"
mkdir -p "$long"
image="$long/$(printf 'i%.0s' $(seq $((300 - ${#long} - 5)))).png"
[ ${#image} -eq 300 ] || fail "test set-up: path of ${#image} characters"
convert -size 320x240 radial-gradient:white-black "$work/full.png"
start_program png "$long"

size=$(stat -c %s "$work/full.png")
head -c $((size / 2)) "$work/full.png" > "$long/halves.png"
sleep 3
grep -q "Loading '$long/halves.png'" "$log" && fail "half a PNG was taken"
tail -c +$((size / 2 + 1)) "$work/full.png" >> "$long/halves.png"
wait_for_text "$log" 20 "Loading '$long/halves.png'" || fail "the whole PNG was not taken"

: > "$long/empty.png"
sleep 3
grep -q "Loading '$long/empty.png'" "$log" && fail "an empty PNG was taken"
cp "$work/full.png" "$long/empty.png"
wait_for_text "$log" 20 "Loading '$long/empty.png'" || fail "the PNG written after a pause was not taken"

cp "$work/full.png" "$image"
wait_for_text "$log" 20 "Loading '$image'" || fail "the 300-character path was not taken"
for _ in $(seq 100); do [ -e "$image" ] || break; sleep 0.1; done
[ -e "$(dirname "$image")/QVN_already_processed/$(basename "$image")" ] || fail "the 300-character path was not backed up"
for f in "$long/halves.png" "$long/empty.png" "$image"; do [ "$(loads "$f")" -eq 1 ] || fail "$f loaded $(loads "$f") times"; done
cmp -s "$work/full.png" "$long/QVN_already_processed/halves.png" || fail "the backup of halves.png differs"
stop
echo "ok"
