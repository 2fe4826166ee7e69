#!/usr/bin/env bash
# Started in a working folder that cannot hold its log (the folder was
# removed), the program says "Unable to open log file!" and ends without a
# main window.
set -u
. "$(dirname "$0")/support/lib.sh"

base=$(mktemp -d /tmp/quorvane-e2e-XXXXXX)
trap 'stop_program $pid; rm -rf "$base"' EXIT
mkdir "$base/gone"
( cd "$base/gone" && rmdir "$base/gone" && exec timeout --foreground 60 "$QUORVANE" ) > "$base/out.txt" 2>&1 &
pid=$!

box=$(wait_for_window "^Quorvane$" 30) || fail "no message box"
xdotool search --onlyvisible --name "version 1.7" > /dev/null 2>&1 && fail "a main window was shown"
wait_for_text "$base/out.txt" 10 "Message box: Unable to open log file!" || fail "message text missing: $(cat "$base/out.txt")"
[ -n "${QV_SCREENSHOT_DIR:-}" ] && screenshot "$QV_SCREENSHOT_DIR/unwritable.png"
# Press its OK button; no window manager gives it the keyboard.
press_box_ok "$box"
for _ in $(seq 100); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
kill -0 $pid 2>/dev/null && fail "program still running after the message"
wait $pid; rc=$?
[ $rc -ne 0 ] || fail "start-up failure ended with exit code 0"
xdotool search --name "version 1.7" > /dev/null 2>&1 && fail "a main window exists"
echo "ok"
