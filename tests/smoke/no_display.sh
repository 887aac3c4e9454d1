#!/usr/bin/env bash
# The real viewer where no display can be had: it must say so in a sentence and end with status
# 1, never abort inside the window system (status 134) or hang.
#   no_display.sh DRAVIK_EXE SOURCE_DIR
set -u
exe=$(realpath "$1")

fail() { echo "FAIL: $*" >&2; exit 1; }

dir=$(mktemp -d /tmp/dravik-nodisplay.XXXXXX)
trap 'rm -rf "$dir"' EXIT
cd "$dir"
printf 'basepath %s/\n' "$dir" > scene.txt

# name | environment given to the viewer (besides no Wayland and Qt's default platform)
cases=(
  "no DISPLAY|"
  "empty DISPLAY|DISPLAY="
  "DISPLAY where no server runs|DISPLAY=:97"
  "X platform named, no DISPLAY|QT_QPA_PLATFORM=xcb"
)
for entry in "${cases[@]}"; do
  name=${entry%%|*}
  vars=${entry#*|}
  # shellcheck disable=SC2086
  timeout 60 env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM $vars "$exe" \
    > out.txt 2> err.txt
  status=$?
  echo "--- $name: status $status"; cat err.txt
  [ "$status" -eq 1 ] || fail "$name: exit status $status, expected 1"
  grep -qi 'display' err.txt || fail "$name: the message does not mention the display"
  [ ! -e core ] || fail "$name: left a core file"
done
echo "PASS: every case ended with a message and status 1"
