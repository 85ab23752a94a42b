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

# No display: a virtual one.
. scripts/xvfb.sh
xvfb_pid=
launcher=
cleanup() {
  [ -n "$launcher" ] && kill "$launcher" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
}
trap cleanup EXIT
start_xvfb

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
