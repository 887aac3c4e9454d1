#!/usr/bin/env bash
# The real viewer under a virtual X server, driven by keys sent with xdotool: holding Left turns
# the orbit camera (the picture changes) and F1 shows the help screen (its white text appears in
# the upper left of the render area).
#   keys_under_xvfb.sh DRAVIK_EXE SOURCE_DIR DEMO_EXE
set -u
# A 24-bit screen (the viewer needs 32 bits per pixel).
xvfb_screen="-screen 0 1280x1024x24 -nolisten tcp"
exe=$(realpath "$1")
demo=$(realpath "${3:-}" 2>/dev/null)

fail() { echo "FAIL: $*" >&2; exit 1; }

command -v xvfb-run >/dev/null || fail "xvfb-run is not installed (scripts/install-deps.sh)"
command -v import >/dev/null || fail "import (imagemagick) is not installed (scripts/install-deps.sh)"
command -v xdotool >/dev/null || fail "xdotool is not installed (scripts/install-deps.sh)"
[ -x "$demo" ] || fail "the demo scene writer is missing: '${3:-}'"

dir=$(mktemp -d /tmp/dravik-keys.XXXXXX)
trap 'rm -rf "$dir"' EXIT
cd "$dir"
"$demo" "$dir" > demo.out 2>&1 || fail "the demo scene could not be written: $(cat demo.out)"
# A still scene, so that only the keys change the picture: the character without its walk, and
# no light carried by a joint.
sed -i -e '/^modelanim /d' -e '/^bind_to_bone /d' -e '/^posoffset /d' scene.txt

cat > inner.sh <<'INNER'
set -u
exe=$1
# xvfb-run can hand over before its server answers: wait for it, 10 s at most.
for _ in $(seq 1 40); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.25; done
xdpyinfo >/dev/null 2>&1 || { echo "the X server did not answer" > result.txt; exit 0; }
# The render area starts at the frame window's client origin (50, 50) and is 470 pixels wide.
area() { import -window root -crop "$1" -depth 8 rgb:- 2>/dev/null | md5sum | cut -d' ' -f1; }
white() { import -window root -crop "$1" txt:- 2>/dev/null | grep -c '#FFFFFF'; }
picture=400x400+70+70
helpText=300x140+55+80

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
sleep 3
win=$(xdotool search --name '^Dravik' 2>/dev/null | head -1)
[ -n "$win" ] && xdotool windowfocus "$win" 2>/dev/null
# A click in the render area gives the keyboard to the frame window as well.
xdotool mousemove 300 300 click 1
sleep 1

before=$(area $picture); sleep 1; still=$(area $picture)
echo "still $before $still" >> trace.txt
xdotool keydown Left; sleep 2; xdotool keyup Left
sleep 1
turned=$(area $picture)
echo "turned $turned" >> trace.txt

helpBefore=$(white $helpText)
xdotool key F1
sleep 1.5
helpAfter=$(white $helpText)
echo "white before F1 $helpBefore, after $helpAfter" >> trace.txt

kill -TERM "$pid"
for _ in $(seq 1 150); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$pid" 2>/dev/null; then kill -KILL "$pid"; fi
wait "$pid"
status=$?

if [ "$before" != "$still" ]; then echo "the picture changes without keys" > result.txt
elif [ "$turned" = "$still" ]; then echo "holding Left did not change the picture" > result.txt
elif [ "$helpAfter" -le $((helpBefore + 100)) ]; then echo "F1 showed no help text" > result.txt
else echo "status $status" > result.txt
fi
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
echo "--- trace"; cat trace.txt 2>/dev/null
echo "--- result: $(cat result.txt 2>/dev/null)"
[ "$(cat result.txt 2>/dev/null)" = "status 0" ] || fail "$(cat result.txt 2>/dev/null)"
echo "PASS: Left turned the camera and F1 showed the help screen"
