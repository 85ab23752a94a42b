#!/usr/bin/env bash
# The Windows program's window under Wine on a virtual display of its own: it must appear with its title
# and draw its first frame. The screenshot is kept in the build folder (window-under-wine.png) for a person.
set -euo pipefail
build=$1
source=$2

display=120
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
root=$(mktemp -d /tmp/korvo-window-XXXXXX)
Xvfb ":$display" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
launcher=
cleanup() {
  [ -n "$launcher" ] && kill "$launcher" 2>/dev/null || true
  kill "$xvfb" 2>/dev/null || true
  rm -rf "$root"
}
trap cleanup EXIT
for _ in $(seq 100); do [ -S "/tmp/.X11-unix/X$display" ] && break; sleep 0.1; done

windows_path() { printf 'Z:%s' "${1//\//\\}"; }
export DISPLAY=":$display" LP_NUM_THREADS=2 KORVO_BUILD_DIR=$build
export BRNX_ROOT=$(windows_path "$root") KORVO_FIRST_FRAME_FILE=$(windows_path "$root/first-frame")
# The start-up update check stays on this machine: a closed port.
export KORVO_UPDATE_SERVER=http://127.0.0.1:9
"$source/scripts/wine-run.sh" "$build/KorvoLauncher.exe" >"$root/out.txt" 2>&1 &
launcher=$!

for _ in $(seq 1200); do [ -s "$root/first-frame" ] && break; kill -0 "$launcher" 2>/dev/null || break; sleep 0.1; done
if [ ! -s "$root/first-frame" ]; then
  echo "the window drew no frame under Wine" >&2
  cat "$root/out.txt" >&2
  exit 1
fi
title=$(xdotool search --name "Korvo Recomp Launcher" getwindowname 2>/dev/null | head -n 1)
[ "$title" = "Korvo Recomp Launcher" ] || { echo "no window named Korvo Recomp Launcher (found: '$title')" >&2; exit 1; }
sleep 2  # a few more frames
import -window root "$build/window-under-wine.png"
echo "the window under Wine: $build/window-under-wine.png"
