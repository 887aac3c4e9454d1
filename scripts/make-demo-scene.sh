#!/usr/bin/env bash
# Writes the demo scene folder: scene.txt, the data/ cube maps and the demo models.
set -euo pipefail
build="$1"
scene="$2"
mkdir -p "$scene"
if [ -x "$build/src/dravik-demo" ]; then
  "$build/src/dravik-demo" "$scene"
else
  # Until the demo generator exists: an empty scene with the base path set to the folder.
  printf 'basepath %s/\n' "$scene" > "$scene/scene.txt"
fi
