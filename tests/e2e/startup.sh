#!/usr/bin/env bash
# The real program started in an empty folder opens its window with the three
# layer tabs, writes the banner to Quorvane.log and, closed by SIGTERM, writes
# its settings like a close box would.
set -u
. "$(dirname "$0")/support/lib.sh"

enter_work_folder

# The usage and option errors need no display.
env -u DISPLAY -u WAYLAND_DISPLAY "$QUORVANE" --help > help.txt 2>&1 || fail "--help without a display: $(cat help.txt)"
grep -q "usage: quorvane \[--watch DIR\] \[--run\]" help.txt || fail "no usage: $(cat help.txt)"
env -u DISPLAY -u WAYLAND_DISPLAY "$QUORVANE" --bogus > help.txt 2>&1; [ $? -eq 2 ] || fail "a wrong option is not a usage error"
grep -q "unknown option '--bogus'" help.txt || fail "no message for a wrong option: $(cat help.txt)"
[ -e Quorvane.log ] && fail "--help started the program"
"$QUORVANE" --version > help.txt 2>&1 && grep -qx "Quorvane 1.7" help.txt || fail "--version: $(cat help.txt)"

# Without a display (none set, or one that is not there) one line says why.
for display in "" ":97"; do
  if [ -z "$display" ]; then
    env -u DISPLAY -u WAYLAND_DISPLAY "$QUORVANE" > nodisplay.txt 2>&1; rc=$?
  else
    env -u WAYLAND_DISPLAY DISPLAY="$display" "$QUORVANE" > nodisplay.txt 2>&1; rc=$?
  fi
  [ $rc -eq 1 ] || fail "no display '$display': exit code $rc: $(cat nodisplay.txt)"
  [ "$(wc -l < nodisplay.txt)" -eq 1 ] && grep -q "^quorvane: cannot open the display .*; is DISPLAY set?$" nodisplay.txt \
    || fail "no display '$display': $(cat nodisplay.txt)"
done

# A watch period too large for the timer is clamped, with a log line.
printf '\n[GENERAL]\nSleepInterval=2147484\n' > Quorvane.ini
: > out.txt
start_quorvane out.txt 120

wait_for_window "Quorvane - version 1.7" 30 > /dev/null || fail "no main window"
grep -qE '^[A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9][0-9] [0-9:]{8} [0-9]{4} : Quorvane version 1.7 starting\.\.\.$' Quorvane.log \
  || fail "no banner in Quorvane.log: $(cat Quorvane.log)"
[ -n "${QV_SCREENSHOT_DIR:-}" ] && screenshot "$QV_SCREENSHOT_DIR/startup.png"
grep -q "SleepInterval 2147484 is too large: the folder is watched every 2147483 seconds" Quorvane.log \
  || fail "no line for the clamped SleepInterval: $(cat Quorvane.log)"

kill -TERM $pid
for _ in $(seq 100); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
kill -0 $pid 2>/dev/null && fail "SIGTERM did not close the window"
wait $pid; rc=$?
[ $rc -eq 0 ] || fail "exit code $rc: $(cat out.txt)"
[ -f Quorvane.ini ] || fail "settings were not written on SIGTERM"
echo "ok"
