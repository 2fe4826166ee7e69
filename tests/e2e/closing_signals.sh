#!/usr/bin/env bash
# SIGTERM ends the program cleanly whatever box is open, with its settings
# written: a modal message box (which does not stop the watcher), and the
# modal folder chooser.
set -u
. "$(dirname "$0")/support/lib.sh"
WRITER=${3:?capture writer}

enter_work_folder
watch="$work/captures"
mkdir -p "$watch"
printf '\n[GENERAL]\nSleepInterval=1\nDebugLogLevel=1\nClippedMarginWidth=10\n[CAPTURE]\nFileExtension=ser\nDeleteFilesAfterProcessing=false\n' \
  > Quorvane.ini

closes_cleanly() {  # WHAT
  rm -f Quorvane.ini
  kill -TERM $pid
  for _ in $(seq 100); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
  kill -0 $pid 2>/dev/null && fail "SIGTERM with $1 open did not end the program"
  wait $pid; rc=$?
  pid=
  [ $rc -eq 0 ] || fail "SIGTERM with $1 open: exit code $rc: $(tail -5 out.txt)"
  grep -q "FileExtension=ser" Quorvane.ini 2>/dev/null || fail "SIGTERM with $1 open: settings not written"
}

# A modal message box: "Snapshot" without a snapshot folder.
: > out.txt
start_quorvane out.txt 120 --watch "$watch" --run
main=$(wait_for_window "Quorvane - version 1.7" 30) || fail "no main window"
"$WRITER" "$watch/a.ser" 320 240 3 || fail "writer"
wait_for_text "$log" 20 "Viewing just the first frame" || fail "first video not shown"
eval "$(xdotool getwindowgeometry --shell "$main")"
xdotool mousemove --sync $((X + 742)) $((Y + HEIGHT - 76)) click 1
wait_for_text out.txt 20 "Message box: " || fail "no message box: $(cat out.txt)"
wait_for_window "^Quorvane$" 10 > /dev/null || fail "no message box"
# The box waits for an answer, the watcher does not.
"$WRITER" "$watch/c.ser" 320 240 3 || fail "writer"
wait_for_text "$log" 20 "Loading '$watch/c.ser'" || fail "the watcher stopped while the box was open"
closes_cleanly "a message box"

# The modal folder chooser ("^" at the right of the folder field).
: > out.txt
start_quorvane out.txt 120
main=$(wait_for_window "Quorvane - version 1.7" 30) || fail "no main window"
eval "$(xdotool getwindowgeometry --shell "$main")"
xdotool mousemove --sync $((X + 613)) $((Y + HEIGHT - 41)) click 1
wait_for_window "Choose a folder" 10 > /dev/null || fail "the folder chooser did not open"
closes_cleanly "the folder chooser"
echo "ok"
