#!/usr/bin/env bash
# Runs the Khronos glTF validator on one exported file: gltf-validator.sh BUILD_DIR FILE
# Installs the validator's npm package into BUILD_DIR/node the first time (pinned: its releases
# are all 2.0.0-dev versions, which a range like @2 does not match); a failed install (no
# registry, no npm) ends with an error, never with a pass.
set -euo pipefail
build="$(cd "$1" && pwd)"  # absolute: node resolves the module path from the script
file="$2"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
prefix="$build/node"
if [ ! -f "$prefix/node_modules/gltf-validator/package.json" ]; then
  mkdir -p "$prefix"
  # Two tests may arrive here together: one installs, the other waits for it.
  (
    flock 9
    if [ ! -f "$prefix/node_modules/gltf-validator/package.json" ]; then
      if ! npm install --silent --no-audit --no-fund --prefix "$prefix" gltf-validator@2.0.0-dev.3.10 >&2; then
        echo "gltf-validator.sh: cannot install the npm package gltf-validator" >&2
        exit 3
      fi
    fi
  ) 9>"$prefix/.install.lock"
fi
NODE_PATH="$prefix/node_modules" exec node "$here/../tests/export/validate.mjs" "$prefix/node_modules/gltf-validator" "$file"
