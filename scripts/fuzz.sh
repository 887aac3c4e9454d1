#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and the address and undefined-behaviour sanitizers,
# then runs each for the given number of seconds (default 30):
#   scripts/fuzz.sh [SECONDS [TARGET...]]   e.g. scripts/fuzz.sh 600 for a long campaign,
#                                           scripts/fuzz.sh 60 fuzz_image for one target
# Each target starts from a seed corpus of valid files: fuzz/seeds/<target>/, the shared test
# files whose extensions the target reads, the project's own test fixtures, and the demo scene
# that dravik-demo writes (when build/ holds it). What a run learns stays in
# build-fuzz/corpus/<target>/ and seeds the next run; crashes land in build-fuzz/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-30}"
shift || true
only=("$@")

CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DDRAVIK_FUZZ=ON -DDRAVIK_QT=OFF >/dev/null
cmake --build build-fuzz -j"$(nproc)"

testdata="$(cd .. && pwd)/shared/testdata"
[ -d "$testdata" ] || testdata=/work/shared/testdata

# Files the project writes itself: the demo scene (models, animations, textures, scene.txt).
demo=build-fuzz/demo
if [ ! -f "$demo/scene.txt" ] && [ -x build/src/dravik-demo ]; then
  rm -rf "$demo"
  build/src/dravik-demo "$demo" >/dev/null 2>&1 || echo "fuzz.sh: dravik-demo failed; no demo seeds" >&2
fi

# The file name patterns each target reads.
patterns_for() {
  case "$1" in
    fuzz_ase) echo "*.ase" ;;
    fuzz_lwo) echo "*.lwo" ;;
    fuzz_obj) echo "*.obj" ;;
    fuzz_glb) echo "*.glb" ;;
    fuzz_gltf) echo "*.gltf" ;;
    fuzz_md5mesh) echo "*.md5mesh" ;;
    fuzz_md5anim10 | fuzz_md5anim6 | fuzz_camera) echo "*.md5anim" ;;
    fuzz_scene) echo "scene.txt" ;;
    fuzz_tga) echo "*.tga" ;;
    fuzz_image) echo "*.tga *.png *.jpg *.jpeg" ;;
    *) echo "" ;;
  esac
}

# Links (the files are read in place) to every file under the sources that matches.
gather_seeds() {
  local name=$1 dir=$2 pattern source file i=0
  rm -rf "$dir"
  mkdir -p "$dir"
  for pattern in $(patterns_for "$name"); do
    for source in "$testdata" tests/fixtures "$demo"; do
      [ -d "$source" ] || continue
      while IFS= read -r -d '' file; do
        i=$((i + 1))
        ln -s "$(realpath "$file")" "$dir/$i-$(basename "$file")"
      done < <(find "$source" -type f -iname "$pattern" -print0)
    done
  done
}

status=0
for fuzzer in build-fuzz/fuzz/fuzz_*; do
  [ -x "$fuzzer" ] || continue
  name=$(basename "$fuzzer")
  if [ ${#only[@]} -gt 0 ] && [[ " ${only[*]} " != *" $name "* ]]; then continue; fi
  corpus="build-fuzz/corpus/$name"
  mkdir -p "$corpus"
  seeds=()
  [ -d "fuzz/seeds/$name" ] && seeds+=("fuzz/seeds/$name")
  gather_seeds "$name" "build-fuzz/seeds/$name"
  seeds+=("build-fuzz/seeds/$name")
  echo "== $name for ${seconds}s ($(ls "build-fuzz/seeds/$name" | wc -l) shared and written seed files)"
  if ! (cd build-fuzz && ASAN_OPTIONS=detect_leaks=0 "../$fuzzer" -max_total_time="$seconds" \
          -max_len=65536 -rss_limit_mb=2048 -timeout=10 -print_final_stats=0 \
          "../$corpus" "${seeds[@]/#/../}" >"$name.log" 2>&1); then
    echo "FAILED: $name (see build-fuzz/$name.log)" >&2
    tail -40 "build-fuzz/$name.log" >&2
    status=1
  fi
done
exit "$status"
