#!/usr/bin/env bash
# Installs what is missing, builds the launcher and starts it on a game root of its own (.run/ in this
# checkout). On a machine without a display it runs the launcher under Xvfb for a few seconds, saves a
# screenshot of the window and prints where it is, so the window can be seen all the same.
# Arguments are passed to the launcher (for example: scripts/run.sh --page Graphics).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

build=${BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -Wno-dev >/dev/null
cmake --build "$build" -j"$(nproc)" --target KorvoLauncher

export BRNX_ROOT=$PWD/.run
mkdir -p "$BRNX_ROOT"

if [ -n "${DISPLAY:-}" ]; then
  exec "$build/KorvoLauncher" "$@"
fi

# No display: a virtual one on the first free number.
display=99
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
Xvfb ":$display" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
launcher=
cleanup() {
  [ -n "$launcher" ] && kill "$launcher" 2>/dev/null || true
  kill "$xvfb" 2>/dev/null || true
}
trap cleanup EXIT
export DISPLAY=":$display"
for _ in $(seq 50); do [ -S "/tmp/.X11-unix/X$display" ] && break; sleep 0.1; done

LP_NUM_THREADS=${LP_NUM_THREADS:-2} "$build/KorvoLauncher" "$@" &
launcher=$!
if ! timeout 30 xdotool search --sync --name "Korvo Recomp Launcher" >/dev/null; then
  echo "The launcher's window did not appear under Xvfb." >&2
  exit 1
fi
sleep 2  # the first frames
shot=$BRNX_ROOT/screenshot.png
import -window root "$shot"
echo "No display here: the launcher ran under Xvfb; its window is in $shot"
