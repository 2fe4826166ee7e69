#!/usr/bin/env bash
# Latency of live processing as the observer meets it: from a complete video
# appearing in the watched folder (renamed into it, as a capture program
# finishes a file) to its image on screen, seen as the log line that ends
# the stacking ("Viewing just the first frame"), after which the image is
# painted at once and only then is anything done with the file. Then the
# input's move into the backup folder is awaited before the next video.
#
#   bench/live_latency.sh BUILD_DIR [FRAMES...]     (default 100 1000; 1936x1216)
# With QV_CROSS_FS=1 the backup folder lies on another file system
# (/dev/shm), so the backup is a copy on its own thread.
set -euo pipefail
build=$(cd "${1:?build folder (Release)}" && pwd)
shift
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(100 1000)
width=1936 height=1216
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d /tmp/quorvane-latency-XXXXXX)
shm=/dev/shm/quorvane-latency-$$
pid=
# The program runs in a process group of its own (xvfb-run, Xvfb and the
# program): the whole group is ended when the script ends.
trap '[ -n "$pid" ] && kill -- -"$pid" 2>/dev/null; rm -rf "$work" "$shm"' EXIT
mkdir -p "$work/captures" "$work/staging"
cp "$root"/data/* "$work"/
# The capture writer, built here from the test tool's source.
c++ -O2 -std=c++17 -I "$root/tests" "$root/tests/tools/write_capture.cpp" -o "$work/writer"
if [ "${QV_CROSS_FS:-0}" = 1 ]; then
  mkdir -p "$shm"
  ln -s "$shm" "$work/captures/QVN_already_processed"
fi
cat > "$work/Quorvane.ini" <<INI

[GENERAL]
SleepInterval=1
[CAPTURE]
FileExtension=ser
DeleteFilesAfterProcessing=false
INI
cd "$work"
setsid xvfb-run -a "$build/src/gui/quorvane" --watch "$work/captures" --run > /dev/null 2>&1 &
pid=$!
sleep 3
shown() { grep -c "Viewing just the first frame" "$work/Quorvane.log" || true; }
for frames in "${sizes[@]}"; do
  "$work/writer" "$work/staging/sun.ser" "$width" "$height" "$frames" 2> /dev/null
  times=()
  for run in 1 2 3 4 5; do
    cp "$work/staging/sun.ser" "$work/staging/sun$run-$frames.ser"
    cat "$work/staging/sun$run-$frames.ser" > /dev/null  # in the page cache, as a fresh capture is
    before=$(shown)
    start=$(date +%s.%N)
    mv "$work/staging/sun$run-$frames.ser" "$work/captures/"
    until [ "$(shown)" -gt "$before" ]; do sleep 0.005; done
    end=$(date +%s.%N)
    times+=("$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.2f", b - a }')")
    until [ -e "$work/captures/QVN_already_processed/sun$run-$frames.ser" ] && \
          [ ! -e "$work/captures/sun$run-$frames.ser" ]; do sleep 0.01; done
    sleep 0.$((RANDOM % 10))  # arrivals at any moment of the watcher's second
  done
  echo "$frames frames ${width}x${height}: ${times[*]} s from arrival to the screen (SleepInterval 1)"
  rm -f "$work/staging/sun.ser"
done
