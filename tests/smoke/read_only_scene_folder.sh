#!/usr/bin/env bash
# The real viewer in a scene folder it cannot write: it runs all the same, draws, ends with
# status 0 when asked to close, and simply has no debug log. As root, write permission bits do
# not stop anyone, so the folder is then mounted read-only in a private mount namespace.
#   read_only_scene_folder.sh DRAVIK_EXE SOURCE_DIR
set -u
# A 24-bit screen (the viewer needs 32 bits per pixel).
xvfb_screen="-screen 0 1280x1024x24 -nolisten tcp"
exe=$(realpath "$1")

fail() { echo "FAIL: $*" >&2; exit 1; }
# CTest counts status 77 as skipped: what the test needs cannot be set up here.
skip() { echo "SKIPPED: $*" >&2; exit 77; }

command -v xvfb-run >/dev/null || fail "xvfb-run is not installed (scripts/install-deps.sh)"
command -v import >/dev/null || fail "import (imagemagick) is not installed (scripts/install-deps.sh)"

dir=$(mktemp -d /tmp/dravik-rofolder.XXXXXX)
trap 'chmod -R u+w "$dir" 2>/dev/null; rm -rf "$dir"' EXIT
scene="$dir/scene"
out="$dir/out"
mkdir -p "$scene" "$out"
# Background 0.2 0.4 0.6 is #336699 on screen.
printf 'basepath %s/\nbackgroundcolor 0.2 0.4 0.6\n' "$scene" > "$scene/scene.txt"

cat > "$out/inner.sh" <<'INNER'
set -u
exe=$1 scene=$2 out=$3
# xvfb-run can hand over before its server answers: wait for it, 10 s at most.
for _ in $(seq 1 40); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.25; done
xdpyinfo >/dev/null 2>&1 || { echo "the X server did not answer" > "$out/result.txt"; exit 0; }
cd "$scene"
touch probe 2>/dev/null && { echo "the scene folder is writable" > "$out/result.txt"; exit 0; }
"$exe" > "$out/viewer.out" 2>&1 &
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
  if grep -qE "could not connect to display|cannot open the display" "$out/viewer.out" 2>/dev/null; then
    echo "the X server did not answer" > "$out/result.txt"
  else
    echo "no window titled Dravik appeared" > "$out/result.txt"
  fi
  kill -KILL "$pid" 2>/dev/null; wait "$pid"; exit 0
fi
sleep 2
kill -0 "$pid" 2>/dev/null || { wait "$pid"; echo "viewer ended by itself with status $?" > "$out/result.txt"; exit 0; }
import -window root -crop 1x1+200+300 txt:- > "$out/pixel.txt" 2>&1
kill -TERM "$pid"
for _ in $(seq 1 150); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$pid" 2>/dev/null; then
  echo "viewer did not end after the close request" > "$out/result.txt"
  kill -KILL "$pid"; wait "$pid"; exit 0
fi
wait "$pid"
echo "status $?" > "$out/result.txt"
INNER

# Each try starts its own server, its display number looked for from a random start (xvfb-run -a
# alone hands runs started at the same moment the same number; -n must come first, as -a looks
# from the number set so far); a server that never started or never answered is tried again with
# another.
run() {
  for attempt in 1 2 3; do
    rm -f "$out/result.txt"
    timeout 150 xvfb-run -n "$((200 + RANDOM % 700))" -a -s "$xvfb_screen" -e "$out/xvfb.err" \
      bash "$out/inner.sh" "$exe" "$scene" "$out"
    status=$?
    case "$(cat "$out/result.txt" 2>/dev/null)" in
      "" | "the X server did not answer")
        echo "try $attempt: no X server to run on (xvfb-run status $status); its messages: $(cat "$out/xvfb.err" 2>/dev/null)" ;;
      *) return 0 ;;
    esac
  done
  return 1
}
if [ "$(id -u)" -ne 0 ]; then
  chmod a-w "$scene"
  run || fail "no X server could be started: $(cat "$out/xvfb.err" 2>/dev/null)"
else
  # A container or chroot may not grant mount namespaces: then the folder cannot be made
  # read-only for root, and there is nothing this test can show.
  unshare -m bash -c 'mount --bind "$1" "$1" && mount -o remount,bind,ro "$1"' _ "$scene" \
    2>"$out/unshare.err" || skip "a read-only mount cannot be made here: $(cat "$out/unshare.err")"
  export -f run
  export exe scene out xvfb_screen
  unshare -m bash -c 'mount --bind "$scene" "$scene" && mount -o remount,bind,ro "$scene" && run' \
    || fail "could not run the viewer on a read-only mount of the scene folder: $(cat "$out/unshare.err" "$out/xvfb.err" 2>/dev/null)"
fi

echo "--- viewer output"; cat "$out/viewer.out" 2>/dev/null
echo "--- result: $(cat "$out/result.txt" 2>/dev/null)"
[ "$(cat "$out/result.txt" 2>/dev/null)" = "status 0" ] || fail "$(cat "$out/result.txt" 2>/dev/null)"
grep -q 'srgb(51,102,153)' "$out/pixel.txt" || fail "render area does not show the background colour: $(cat "$out/pixel.txt")"
[ ! -e "$scene/debuglog.txt" ] || fail "a debug log appeared in the read-only folder"
echo "PASS: ran, drew and closed cleanly in a read-only folder, without a log"
