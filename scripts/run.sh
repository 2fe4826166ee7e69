#!/usr/bin/env bash
# Installs what is missing, builds Quorvane (Release) and starts it.
#
#   scripts/run.sh [--workdir DIR] [program options such as --watch DIR --run]
#
# Quorvane reads "Quorvane.ini", "Filters.xml" and "earth.png" from its working
# folder and writes "Quorvane.log" there. The folder is ~/Quorvane unless
# --workdir names another; the shipped data files are copied into it when
# missing, never over the user's own.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
workdir="$HOME/Quorvane"
if [ "${1:-}" = "--workdir" ]; then
  workdir=${2:?--workdir needs a folder}
  shift 2
fi

"$root/scripts/install-deps.sh" --run
cmake -S "$root" -B "$root/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DQV_BUILD_TESTS=OFF > /dev/null
cmake --build "$root/build/release"

mkdir -p "$workdir"
for f in "$root"/data/*; do
  [ -e "$workdir/$(basename "$f")" ] || cp "$f" "$workdir/"
done
cd "$workdir"
exec "$root/build/release/src/gui/quorvane" "$@"
