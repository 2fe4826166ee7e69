#!/usr/bin/env bash
# What becomes of each capture, with "Delete files after processing" on and
# processing running: only a capture that was shown is deleted. A capture of
# another size, one that arrives while the Composite tab is selected and a
# BMP whose header is hostile (width = height = -2147483648) are each kept in
# the backup folder, said on the status line and in the log; no box opens,
# the watcher goes on, and SIGTERM still ends the program cleanly.
set -u
. "$(dirname "$0")/support/lib.sh"

enter_work_folder
watch="$work/captures"
mkdir -p "$watch"
printf '\n[GENERAL]\nSleepInterval=1\nDebugLogLevel=1\nClippedMarginWidth=0\n[CAPTURE]\nFileExtension=png\nDeleteFilesAfterProcessing=true\n' \
  > Quorvane.ini
backup="$watch/QVN_already_processed"
convert -size 320x240 radial-gradient:white-black "$work/small.png"
convert -size 400x300 radial-gradient:white-black "$work/large.png"

timeout --foreground 120 "$QUORVANE" --watch "$watch" --run > out.txt 2>&1 &
pid=$!
main=$(wait_for_window "Quorvane - version 1.7" 30) || fail "no main window"

# Shown, then deleted.
cp "$work/small.png" "$watch/a.png"
wait_for_text "$log" 20 "Loading '$watch/a.png'" || fail "a.png not taken"
for _ in $(seq 50); do [ -e "$watch/a.png" ] || break; sleep 0.1; done
[ -e "$watch/a.png" ] && fail "the shown capture was not deleted"
[ -e "$backup/a.png" ] && fail "the shown capture was backed up although deletion is on"

# Another size mid-session: kept, with its reason.
cp "$work/large.png" "$watch/b.png"
wait_for_text "$log" 20 "Not shown: 400x300 differs from the 320x240 on screen (\"Clear images\" takes the new size); kept in $backup" \
  || fail "no notice for another size: $(tail -3 "$log")"
cmp -s "$work/large.png" "$backup/b.png" || fail "the capture of another size was not kept"

# A hostile BMP header under the watched extension: refused before any decoder sees it.
{ printf 'BM\x46\0\0\0\0\0\0\0\x36\0\0\0\x28\0\0\0\0\0\0\x80\0\0\0\x80\x01\0\x18\0'; head -c 40 /dev/zero; } > "$work/hostile"
cp "$work/hostile" "$watch/c.png"
wait_for_text "$log" 20 "Not shown: '$watch/c.png' is not an image the program can read: Not a valid BMP image: -2147483648 x -2147483648 pixels; kept in $backup" \
  || fail "no notice for the hostile BMP: $(tail -3 "$log")"
cmp -s "$work/hostile" "$backup/c.png" || fail "the hostile file was not kept"

# The Composite tab selected: a capture that arrives is kept, not deleted.
eval "$(xdotool getwindowgeometry --shell "$main")"
xdotool mousemove --sync $((X + 210)) $((Y + 18)) click 1
sleep 0.5
cp "$work/small.png" "$watch/d.png"
wait_for_text "$log" 20 "Not shown: the Composite tab is selected; kept in $backup" \
  || fail "no notice for the Composite tab: $(tail -3 "$log")"
cmp -s "$work/small.png" "$backup/d.png" || fail "the capture that arrived on the Composite tab was not kept"
[ -n "${QV_SCREENSHOT_DIR:-}" ] && screenshot "$QV_SCREENSHOT_DIR/capture-notices.png"

grep -q "Message box" out.txt && fail "a message box was shown: $(cat out.txt)"
grep -q "assertion" out.txt "$log" && fail "a toolkit assertion: $(cat out.txt)"
kill -TERM $pid
for _ in $(seq 100); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
kill -0 $pid 2>/dev/null && fail "SIGTERM did not end the program"
wait $pid || fail "exit code $?: $(tail -5 out.txt)"
pid=
echo "ok"
