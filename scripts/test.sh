#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test:
#  - the engine and GUI tests and the end-to-end runs of the real program
#    (AddressSanitizer and UndefinedBehaviorSanitizer, under xvfb-run);
#  - the check that the engine library includes no wxWidgets header;
#  - a Release build of the program, the command-line tool and the benchmarks;
#  - a short run of every fuzz target (clang, libFuzzer).
# QV_FUZZ_SECONDS sets the fuzzing time per target (default 30).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# Each stage says how long the run has taken so far (CI allows 90 minutes).
stage() { echo "== $1 (at $((SECONDS / 60)) min $((SECONDS % 60)) s)"; }
"$root/scripts/install-deps.sh" --test

stage "Test build (sanitizers)"
cmake -S "$root" -B "$root/build/test" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQV_SANITIZE=ON > /dev/null
cmake --build "$root/build/test"

stage "Tests"
(cd "$root/build/test" && \
  xvfb-run -a -s "-screen 0 1366x768x24" ctest --output-on-failure --timeout 900)

stage "Release build and benchmarks"
cmake -S "$root" -B "$root/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DQV_BUILD_TESTS=OFF -DQV_BUILD_BENCH=ON > /dev/null
cmake --build "$root/build/release"

stage "Fuzzing"
if ls "$root"/fuzz/*.cpp > /dev/null 2>&1; then
  CC=clang CXX=clang++ cmake -S "$root" -B "$root/build/fuzz" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DQV_BUILD_GUI=OFF -DQV_BUILD_TESTS=OFF -DQV_BUILD_FUZZ=ON \
    -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address,undefined" > /dev/null
  cmake --build "$root/build/fuzz"
  seconds=${QV_FUZZ_SECONDS:-30}
  for src in "$root"/fuzz/*.cpp; do
    name=$(basename "$src" .cpp)
    corpus="$root/build/fuzz/corpus-$name"
    mkdir -p "$corpus"
    seeds="$root/fuzz/seeds/$name"
    echo "-- $name for ${seconds}s"
    (cd "$root/build/fuzz" && ASAN_OPTIONS=detect_leaks=1 "./fuzz/$name" -max_total_time="$seconds" \
      -print_final_stats=0 "$corpus" $( [ -d "$seeds" ] && echo "$seeds" ) 2>&1 | tail -n 3)
  done
fi
stage "All tests passed"
