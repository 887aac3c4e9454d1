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

# The unit, GL and tool tests once more, built with AddressSanitizer (LeakSanitizer included) and
# UndefinedBehaviorSanitizer and with assertions on: any report fails the run. Leaks inside the
# system's GL libraries are named in scripts/lsan-suppressions.txt. DRAVIK_ASAN=0 skips it.
if [ "${DRAVIK_ASAN:-1}" != 0 ]; then
  ./scripts/asan-tests.sh || status=1
fi

./scripts/fuzz.sh "${DRAVIK_FUZZ_SECONDS:-30}" || status=1

if [ "$status" -ne 0 ]; then
  echo "test.sh: some tests FAILED" >&2
else
  echo "test.sh: all tests passed"
fi
exit "$status"
