#!/usr/bin/env bash
# The real viewer under a virtual X server: it opens its window in a scene folder, draws frames,
# ends with status 0 when asked to close (SIGTERM is its close request), and leaves a debug log
# that starts with the GL implementation lines.
#   viewer_under_xvfb.sh DRAVIK_EXE SOURCE_DIR
set -u
# A 24-bit screen (the viewer needs 32 bits per pixel).
xvfb_screen="-screen 0 1280x1024x24 -nolisten tcp"
exe=$(realpath "$1")

fail() { echo "FAIL: $*" >&2; exit 1; }

command -v xvfb-run >/dev/null || fail "xvfb-run is not installed (scripts/install-deps.sh)"
command -v import >/dev/null || fail "import (imagemagick) is not installed (scripts/install-deps.sh)"

dir=$(mktemp -d /tmp/dravik-smoke.XXXXXX)
trap 'rm -rf "$dir"' EXIT
cd "$dir"
# Background 0.2 0.4 0.6 is #336699 on screen.
printf 'basepath %s/\nbackgroundcolor 0.2 0.4 0.6\n' "$dir" > scene.txt

cat > inner.sh <<'INNER'
set -u
exe=$1
# xvfb-run can hand over before its server answers: wait for it, 10 s at most.
for _ in $(seq 1 40); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.25; done
xdpyinfo >/dev/null 2>&1 || { echo "the X server did not answer" > result.txt; exit 0; }
"$exe" > viewer.out 2>&1 &
pid=$!
found=0
for _ in $(seq 1 120); do
  if xwininfo -root -tree 2>/dev/null | grep -q '"Dravik'; then found=1; break; fi
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.25
done
if [ "$found" -ne 1 ]; then
  # The server the wait above reached may not be the one xvfb-run started (a server that
  # failed to start leaves the display to another run's, which may be gone by now): a viewer
  # that could not connect is a missing X server, tried again.
  if grep -qE "could not connect to display|cannot open the display" viewer.out 2>/dev/null; then
    echo "the X server did not answer" > result.txt
  else
    echo "no window titled Dravik appeared" > result.txt
  fi
  kill -KILL "$pid" 2>/dev/null; wait "$pid"; exit 0
fi
sleep 2
kill -0 "$pid" 2>/dev/null || { wait "$pid"; echo "viewer ended by itself with status $?" > result.txt; exit 0; }
# A point inside the render area (the frame window's client area starts at 50, 50).
import -window root -crop 1x1+200+300 txt:- > pixel.txt 2>&1
xwininfo -root -tree > windows.txt 2>&1
kill -TERM "$pid"
for _ in $(seq 1 150); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$pid" 2>/dev/null; then
  echo "viewer did not end after the close request" > result.txt
  kill -KILL "$pid"; wait "$pid"; exit 0
fi
wait "$pid"
echo "status $?" > result.txt
INNER

# Each try starts its own server, its display number looked for from a random start (xvfb-run -a
# alone hands runs started at the same moment the same number; -n must come first, as -a looks
# from the number set so far); a server that never started or never answered is tried again with
# another.
for attempt in 1 2 3; do
  rm -f result.txt
  timeout 150 xvfb-run -n "$((200 + RANDOM % 700))" -a -s "$xvfb_screen" -e xvfb.err \
    bash inner.sh "$exe"
  status=$?
  case "$(cat result.txt 2>/dev/null)" in
    "" | "the X server did not answer")
      echo "try $attempt: no X server to run on (xvfb-run status $status); its messages: $(cat xvfb.err 2>/dev/null)" ;;
    *) break ;;
  esac
done
[ -s result.txt ] || fail "no X server could be started: $(cat xvfb.err 2>/dev/null)"

echo "--- viewer output"; cat viewer.out 2>/dev/null
echo "--- result: $(cat result.txt 2>/dev/null)"
[ "$(cat result.txt 2>/dev/null)" = "status 0" ] || fail "$(cat result.txt 2>/dev/null)"

grep -q 'srgb(51,102,153)' pixel.txt || fail "render area does not show the background colour: $(cat pixel.txt)"

[ -f debuglog.txt ] || fail "no debuglog.txt"
vendor=$(sed -n 1p debuglog.txt)
renderer=$(sed -n 2p debuglog.txt)
version=$(sed -n 3p debuglog.txt)
[ -n "$vendor" ] || fail "the log's first line (GL vendor) is empty"
[ -n "$renderer" ] || fail "the log's second line (GL renderer) is empty"
case "$version" in
  "GL Version: "?*) ;;
  *) fail "the log's third line is not the GL version: '$version'" ;;
esac
echo "PASS: window, frames, clean close; log starts with '$vendor'"
