#!/usr/bin/env bash
# PNG, JPEG and BMP captures in the watched folder: each is taken once,
# shown, and disposed of: deleted outright when "DeleteFilesAfterProcessing"
# is true and processing runs (no backup folder is made).
set -u
. "$(dirname "$0")/support/lib.sh"

enter_work_folder
watch="$work/captures"
mkdir -p "$watch"

for ext in png jpg bmp; do
  cat > Quorvane.ini <<INI

[GENERAL]
SleepInterval=1
DebugLogLevel=1
[CAPTURE]
FileExtension=$ext
DeleteFilesAfterProcessing=true
INI
  : > "$work/out-$ext.txt"
  start_quorvane "$work/out-$ext.txt" 60 --watch "$watch" --run
  wait_for_window "Quorvane - version 1.7" 30 > /dev/null || fail "no main window"
  # Written under another name and renamed, as a capture program finishes a file.
  convert -size 320x240 radial-gradient:white-black "$watch/tmp.$ext.part" 2>/dev/null \
    || convert -size 320x240 radial-gradient:white-black "$ext:$watch/tmp.$ext.part"
  mv "$watch/tmp.$ext.part" "$watch/sun.$ext"
  wait_for_text "$log" 20 "Loading '$watch/sun.$ext'" || fail "$ext not taken: $(tail "$log")"
  for _ in $(seq 50); do [ -e "$watch/sun.$ext" ] || break; sleep 0.1; done
  [ -e "$watch/sun.$ext" ] && fail "$ext still in the folder"
  [ -e "$watch/QVN_already_processed" ] && fail "a backup folder was made although deletion is on"
  [ -n "${QV_SCREENSHOT_DIR:-}" ] && screenshot "$QV_SCREENSHOT_DIR/live-$ext.png"
  kill -TERM $pid
  wait $pid || fail "exit code $? for $ext"
  count=$(grep -c "Loading '$watch/sun.$ext'" "$log")
  [ "$count" -eq 1 ] || fail "sun.$ext loaded $count times"
  grep -q "Message box" "$work/out-$ext.txt" && fail "unexpected message: $(cat "$work/out-$ext.txt")"
done
echo "ok"
