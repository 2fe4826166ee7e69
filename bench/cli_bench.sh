#!/usr/bin/env bash
# The command-line tool as its user meets it: whole `quorvane-cli stack`
# runs (start-up, reading, stacking, writing the PNG) against the engine's
# own stacking time (stacking_bench --run, the same video, region and mode),
# on a 1936x1216 video of 1000 8-bit frames in the page cache. Rounds of
# both close together; medians reported.
#
#   bench/cli_bench.sh BUILD_DIR [FRAMES]      (a Release build with QV_BUILD_BENCH)
set -euo pipefail
build=$(cd "${1:?build folder (Release, with benchmarks)}" && pwd)
frames=${2:-1000}
rounds=7
work=$(mktemp -d /tmp/quorvane-cli-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT
video="$work/sun.ser"
"$build/bench/stacking_bench" --write 8 "$frames" "$video"
cat "$video" > /dev/null
cd "$work"
printf '\n[GENERAL]\nClippedMarginWidth=10\n[STACKING]\nWhichFrames=All\nContrastThreshold=50\n' > Quorvane.ini

now() { date +%s.%N; }
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

engine=() cli=() first=()
for _ in $(seq $rounds); do
  engine+=("$("$build/bench/stacking_bench" --run "Best 10%" "$video" | awk '{ print $1 }')")
  start=$(now)
  "$build/src/cli/quorvane-cli" stack "$video" -o best.png --mode "Best 10%" --region 1150,500,200,200 2> /dev/null
  cli+=("$(awk -v a="$start" -v b="$(now)" 'BEGIN { print b - a }')")
  start=$(now)
  "$build/src/cli/quorvane-cli" stack "$video" -o first.png --mode "First frame only" 2> /dev/null
  first+=("$(awk -v a="$start" -v b="$(now)" 'BEGIN { print b - a }')")
done
e=$(printf '%s\n' "${engine[@]}" | median)
c=$(printf '%s\n' "${cli[@]}" | median)
f=$(printf '%s\n' "${first[@]}" | median)
echo "Best 10%:          engine $e s, quorvane-cli stack $c s (target: at most $(awk -v e="$e" 'BEGIN { printf "%.3f", 1.5 * e + 0.05 }') s)"
echo "First frame only:  quorvane-cli stack $f s (target: under 0.1 s)"
echo "Output sizes: $(stat -c '%n %s' best.png first.png | tr '\n' ' ')"
