#!/usr/bin/env bash
# Builds build-asan/ with AddressSanitizer, LeakSanitizer and UndefinedBehaviorSanitizer, at -O1
# with assertions on (a Debug build), without the Qt parts, and runs the unit, GL and tool tests
# there. Any sanitizer report fails the test it happens in. Extra arguments go to ctest
# (e.g. -R Reload).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

jobs=$(nproc)
sanitize="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DDRAVIK_QT=OFF -DDRAVIK_BENCH=OFF \
  -DCMAKE_C_FLAGS="-O1 $sanitize" -DCMAKE_CXX_FLAGS="-O1 $sanitize" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
cmake --build build-asan -j"$jobs"

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:strict_string_checks=1:detect_stack_use_after_return=1"
export LSAN_OPTIONS="suppressions=$root/scripts/lsan-suppressions.txt:print_suppressions=0"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
cd build-asan
ctest --output-on-failure -j"$jobs" --timeout 1800 "$@"
