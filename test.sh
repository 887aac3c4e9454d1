#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test (CTest, then each fuzzer briefly).
set -euo pipefail
cd "$(dirname "$0")"

./scripts/install-deps.sh

jobs=$(nproc)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$jobs"

status=0
(cd build && ctest --output-on-failure -j"$jobs" --timeout 900) || status=1

./scripts/fuzz.sh "${DRAVIK_FUZZ_SECONDS:-30}" || status=1

if [ "$status" -ne 0 ]; then
  echo "test.sh: some tests FAILED" >&2
else
  echo "test.sh: all tests passed"
fi
exit "$status"
