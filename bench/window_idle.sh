#!/usr/bin/env bash
# What the launcher's window costs while nobody touches it: CPU time over 60 seconds with the window
# shown and idle under Xvfb, beside the same program told to redraw every frame (KORVO_REDRAW_EVERY_FRAME,
# still capped at 60 frames a second), both in one run on displays of their own. Also the time from
# start to the first frame drawn (KORVO_FIRST_FRAME_FILE), as the program's clock and as seen from here.
# Usage: bench/window_idle.sh [seconds]   (BUILD_DIR picks the build folder, default build)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
build=${BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -Wno-dev >/dev/null
cmake --build "$build" --target KorvoLauncher >/dev/null
program=$PWD/$build/KorvoLauncher
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

declare -A display
start_display() {  # sets display[$1] to the number Xvfb chose (in this shell, so its pid is kept)
  local file=$work/display-$1
  Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$file" >/dev/null 2>&1 &
  pids+=($!)
  for _ in $(seq 200); do [ -s "$file" ] && break; sleep 0.025; done
  display[$1]=$(head -n1 "$file")
}

cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }

declare -A launcher started seen
for kind in idle redraw; do
  start_display "$kind"
  mkdir -p "$work/$kind/root"
  env_redraw=0
  [ "$kind" = redraw ] && env_redraw=1
  started[$kind]=$(date +%s.%N)
  DISPLAY=":${display[$kind]}" BRNX_ROOT="$work/$kind/root" LP_NUM_THREADS=2 KORVO_UPDATE_SERVER=http://127.0.0.1:9 \
    KORVO_FIRST_FRAME_FILE="$work/$kind/first-frame" KORVO_REDRAW_EVERY_FRAME=$env_redraw \
    "$program" >/dev/null 2>&1 &
  launcher[$kind]=$!
  pids+=($!)
  # One start at a time, so the two first frames do not compete for the processor.
  for _ in $(seq 400); do [ -s "$work/$kind/first-frame" ] && break; sleep 0.025; done
  seen[$kind]=$(stat -c %.Y "$work/$kind/first-frame" 2>/dev/null || echo 0)
done
sleep 2  # the frames that follow the first one

declare -A before after
for kind in idle redraw; do before[$kind]=$(cpu_ticks "${launcher[$kind]}"); done
sleep "$seconds"
for kind in idle redraw; do after[$kind]=$(cpu_ticks "${launcher[$kind]}"); done

hz=$(getconf CLK_TCK)
echo "window idle for ${seconds}s under Xvfb (Mesa llvmpipe, LP_NUM_THREADS=2), CPU time of the launcher process:"
for kind in idle redraw; do
  ticks=$((after[$kind] - before[$kind]))
  awk -v t="$ticks" -v hz="$hz" -v s="$seconds" -v k="$kind" \
    'BEGIN { printf "  %-7s %7.2f s CPU  = %6.2f %% of one core\n", k, t / hz, 100 * t / hz / s }'
done
awk -v a=$((after[idle] - before[idle])) -v b=$((after[redraw] - before[redraw])) \
  'BEGIN { if (a > 0) printf "  redraw / idle = %.0f x\n", b / a; else printf "  redraw / idle = (idle used no measurable CPU)\n" }'
for kind in idle redraw; do
  awk -v own="$(cat "$work/$kind/first-frame")" -v from="${started[$kind]}" -v to="${seen[$kind]}" -v k="$kind" \
    'BEGIN { printf "  first frame (%s): %.3f s by the program'"'"'s clock, %.3f s from the start of the process\n", k, own, to - from }'
done
