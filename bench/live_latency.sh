#!/usr/bin/env bash
# Measures the latency of live processing: from a complete video appearing in
# the watched folder (renamed into it, as a capture program finishes a file)
# to its result being in the layer, seen as the input's move into the backup
# folder, which happens when the stacked image enters the layer (the disk
# detection and the processing chain follow within milliseconds).
#
#   bench/live_latency.sh BUILD_DIR [FRAMES] [WIDTH] [HEIGHT]
set -euo pipefail
build=$(cd "${1:?build folder (Release)}" && pwd)
frames=${2:-100}
width=${3:-1936}
height=${4:-1216}
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d /tmp/quorvane-latency-XXXXXX)
trap 'kill $pid 2>/dev/null; rm -rf "$work"' EXIT
mkdir -p "$work/captures" "$work/staging"
cp "$root"/data/* "$work"/
cat > "$work/Quorvane.ini" <<INI

[GENERAL]
SleepInterval=1
[CAPTURE]
FileExtension=ser
DeleteFilesAfterProcessing=false
INI
"$build/tests/qv_write_capture" "$work/staging/sun.ser" "$width" "$height" "$frames" 2>/dev/null \
  || "$root/build/test/tests/qv_write_capture" "$work/staging/sun.ser" "$width" "$height" "$frames"
cd "$work"
xvfb-run -a "$build/src/gui/quorvane" --watch "$work/captures" --run > /dev/null 2>&1 &
pid=$!
sleep 3
for run in 1 2 3; do
  cp "$work/staging/sun.ser" "$work/staging/sun$run.ser"
  start=$(date +%s.%N)
  mv "$work/staging/sun$run.ser" "$work/captures/sun$run.ser"
  until [ -e "$work/captures/QVN_already_processed/sun$run.ser" ]; do sleep 0.01; done
  end=$(date +%s.%N)
  echo "run $run: $(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.2f", b - a }') s from arrival to the layer (${frames} frames ${width}x${height}, first frame only)"
  sleep 1.5
done
