#!/usr/bin/env bash
# Runs a program under a virtual X server in the current folder for some seconds, saves a PNG
# screenshot of the whole screen, then ends the program cleanly (SIGTERM, which the viewer takes
# as closing its window) and returns its exit status.
#   xvfb-screenshot.sh PROGRAM OUTPUT.png [SECONDS]
set -euo pipefail

if [ $# -lt 2 ]; then
  echo "usage: $0 PROGRAM OUTPUT.png [SECONDS]" >&2
  exit 2
fi
program=$(realpath "$1")
shot=$(realpath -m "$2")
seconds=${3:-5}

inner=$(mktemp /tmp/xvfb-screenshot.XXXXXX.sh)
trap 'rm -f "$inner"' EXIT
cat > "$inner" <<'INNER'
set -u
program=$1; shot=$2; seconds=$3
"$program" &
pid=$!
sleep "$seconds"
if ! kill -0 "$pid" 2>/dev/null; then
  wait "$pid"; status=$?
  echo "xvfb-screenshot: the program ended early with status $status" >&2
  import -window root "$shot" || true
  exit "$status"
fi
import -window root "$shot"
kill -TERM "$pid"
for _ in $(seq 1 100); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$pid" 2>/dev/null; then
  echo "xvfb-screenshot: the program did not end; killing it" >&2
  kill -KILL "$pid"
fi
wait "$pid"
INNER

# A 24-bit screen: the viewer needs 32 bits per pixel (xvfb-run's default screen has 8).
xvfb-run -n "$((200 + RANDOM % 700))" -a -s "-screen 0 1280x1024x24 -nolisten tcp" \
  bash "$inner" "$program" "$shot" "$seconds"
