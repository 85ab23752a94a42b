#!/usr/bin/env bash
# Start to first frame under Xvfb: the launcher (KORVO_FIRST_FRAME_FILE, written once its first frame is
# shown) beside a bare GLFW + OpenGL 3.3 window (bench/bare_window.cpp) that only clears and shows one
# frame, with the launcher's 4x multisampling and without it. One Xvfb, one program at a time, the order
# rotating each round; the time runs from just before the program is started to the moment its file is
# written (the file's change time).
#
#   bench/first_frame.sh     environment: ROUNDS=9, BUILD_DIR (default build), LAUNCHER_BEFORE (another
#                            build of the launcher, run beside the others), HEADER_PICTURE (a PNG put
#                            in the game root as the HD pack's header picture), WINDOWS_LAUNCHER (the
#                            Windows program, e.g. build-windows/KorvoLauncher.exe, run under Wine on the
#                            same display with a prefix of its own beside it, its server kept running)
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${ROUNDS:-9}
build=${BUILD_DIR:-build}
cmake --build "$build" --target KorvoLauncher >/dev/null
launcher=$PWD/$build/KorvoLauncher
work=$(mktemp -d)
bare=$work/bare_window
g++ -std=c++20 -O2 bench/bare_window.cpp -o "$bare" -lglfw -lGL
xvfb=
windows_prefix=
cleanup() {
  [ -n "$windows_prefix" ] && WINEPREFIX=$windows_prefix /usr/lib/wine/wineserver -k 2>/dev/null
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null; wait 2>/dev/null || true; rm -rf "$work"
}
trap cleanup EXIT

Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 200); do [ -s "$work/display" ] && break; sleep 0.025; done
export DISPLAY=":$(head -n1 "$work/display")" LP_NUM_THREADS=2
mkdir -p "$work/root"
if [ -n "${HEADER_PICTURE:-}" ]; then
  mkdir -p "$work/root/Packs/replacements"
  cp "$HEADER_PICTURE" "$work/root/Packs/replacements/4c912549c69df556-bench.png"
fi

# Starts the command with the frame file as $file, waits for the file, ends the command; prints seconds.
first_frame() {
  local file=$work/frame start pid
  rm -f "$file"
  start=$(date +%s.%N)
  "$@" >/dev/null 2>&1 &
  pid=$!
  for _ in $(seq 1000); do [ -s "$file" ] && break; sleep 0.01; done
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  [ -s "$file" ] || { echo "no first frame from: $*" >&2; exit 1; }
  awk -v a="$start" -v b="$(stat -c %.Z "$file")" 'BEGIN { printf "%.3f\n", b - a }'
}
run_launcher() {
  BRNX_ROOT=$work/root KORVO_UPDATE_SERVER=http://127.0.0.1:9 KORVO_FIRST_FRAME_FILE=$work/frame \
    first_frame "$launcher"
}
run_before() {
  BRNX_ROOT=$work/root KORVO_UPDATE_SERVER=http://127.0.0.1:9 KORVO_FIRST_FRAME_FILE=$work/frame \
    first_frame "$LAUNCHER_BEFORE"
}
windows_path() { printf 'Z:%s' "${1//\//\\}"; }
run_windows() {
  WINEPREFIX=$windows_prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" BRNX_ROOT=$(windows_path "$work/root") \
    KORVO_UPDATE_SERVER=http://127.0.0.1:9 KORVO_FIRST_FRAME_FILE=$(windows_path "$work/frame") \
    first_frame /usr/lib/wine/wine64 "$WINDOWS_LAUNCHER"
}
run_bare()   { first_frame "$bare" "$work/frame" 4; }
run_bare0()  { first_frame "$bare" "$work/frame" 0; }

tools=(launcher bare bare0)
[ -n "${LAUNCHER_BEFORE:-}" ] && tools+=(before)
if [ -n "${WINDOWS_LAUNCHER:-}" ]; then
  tools+=(windows)
  windows_prefix=$(dirname "$(realpath "$WINDOWS_LAUNCHER")")/wineprefix-bench
  WINEPREFIX=$windows_prefix /usr/lib/wine/wine64 wineboot --init >/dev/null 2>&1 || true
  WINEPREFIX=$windows_prefix /usr/lib/wine/wineserver -w
  WINEPREFIX=$windows_prefix /usr/lib/wine/wineserver -p  # one server for every start, as on a running desktop
fi
declare -A times ratios this
for tool in "${tools[@]}"; do run_$tool >/dev/null; done  # warm the page cache and Mesa's shader cache
for round in $(seq 1 "$rounds"); do
  shift_by=$(( (round - 1) % ${#tools[@]} ))
  line="round $round:"
  for tool in "${tools[@]:shift_by}" "${tools[@]:0:shift_by}"; do
    seconds=$(run_$tool)
    times[$tool]+="$seconds "
    this[$tool]=$seconds
    line+="  $tool $seconds s"
  done
  echo "$line  (load $(cut -d' ' -f1 /proc/loadavg))" >&2
  for peer in "${tools[@]:1}"; do
    ratios[$peer]+="$(awk -v a="${this[launcher]}" -v b="${this[$peer]}" 'BEGIN { print a / b }') "
  done
done

median() { printf '%s\n' $1 | sort -g | awk '{ v[NR] = $1 } END { printf "%.3g\n", v[int((NR + 1) / 2)] }'; }
echo "medians of $rounds rounds: launcher $(median "${times[launcher]}") s, bare window (4x multisampling)" \
     "$(median "${times[bare]}") s, bare window (none) $(median "${times[bare0]}") s"
if [ -n "${LAUNCHER_BEFORE:-}" ]; then echo "  launcher before: $(median "${times[before]}") s"; fi
if [ -n "${WINDOWS_LAUNCHER:-}" ]; then echo "  Windows program under Wine: $(median "${times[windows]}") s"; fi
echo "medians of the ratios within a round:"
echo "  launcher / bare window, same multisampling: $(median "${ratios[bare]}")   (target <= 1.5)"
echo "  launcher / bare window without it:          $(median "${ratios[bare0]}")"
if [ -n "${LAUNCHER_BEFORE:-}" ]; then echo "  launcher / launcher before:                 $(median "${ratios[before]}")"; fi
if [ -n "${WINDOWS_LAUNCHER:-}" ]; then echo "  launcher / Windows program under Wine:      $(median "${ratios[windows]}")"; fi
