#!/usr/bin/env bash
# Installs what is missing, builds in Release, prepares the demo scene and starts the viewer in it.
# Without a display the viewer runs under Xvfb for a few seconds and a screenshot is saved.
set -euo pipefail
cd "$(dirname "$0")"
root=$(pwd)

./scripts/install-deps.sh

cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DDRAVIK_TESTS=OFF -DDRAVIK_BENCH=OFF
cmake --build build-release -j"$(nproc)"

scene="$root/demo-scene"
./scripts/make-demo-scene.sh "$root/build-release" "$scene"

cd "$scene"
if [ -n "${DISPLAY:-}" ]; then
  exec "$root/build-release/src/dravik"
fi

shot="$root/dravik-screenshot.png"
"$root/scripts/xvfb-screenshot.sh" "$root/build-release/src/dravik" "$shot" "${DRAVIK_SCREENSHOT_SECONDS:-6}"
echo "No display: ran the viewer under Xvfb; screenshot saved to $shot"
