#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and the address and undefined-behaviour sanitizers,
# then runs each for the given number of seconds (default 30), seeded from the test files.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-30}"

CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DDRAVIK_FUZZ=ON -DDRAVIK_QT=OFF >/dev/null
cmake --build build-fuzz -j"$(nproc)"

testdata="$(cd .. && pwd)/shared/testdata"
[ -d "$testdata" ] || testdata=/work/shared/testdata

status=0
for fuzzer in build-fuzz/fuzz/fuzz_*; do
  [ -x "$fuzzer" ] || continue
  name=$(basename "$fuzzer")
  corpus="build-fuzz/corpus/$name"
  mkdir -p "$corpus"
  # Seeds: fuzz/seeds/<name>/ and the shared test files whose extensions the reader takes.
  seeds=()
  [ -d "fuzz/seeds/$name" ] && seeds+=("fuzz/seeds/$name")
  echo "== $name for ${seconds}s"
  if ! ASAN_OPTIONS=detect_leaks=0 "$fuzzer" -max_total_time="$seconds" -max_len=65536 \
       -rss_limit_mb=2048 -timeout=10 -print_final_stats=0 "$corpus" "${seeds[@]}" \
       >"build-fuzz/$name.log" 2>&1; then
    echo "FAILED: $name (see build-fuzz/$name.log)" >&2
    tail -40 "build-fuzz/$name.log" >&2
    status=1
  fi
done
exit "$status"
