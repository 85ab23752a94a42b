#!/usr/bin/env bash
# The Windows program's window under Wine on a virtual display of its own: it must appear with its title
# and draw its first frame with the eight tabs, Game files chosen (nothing is installed), in the stand-in
# for Segoe UI. The screenshot is kept in the build folder (window-under-wine.png) for a person.
set -euo pipefail
build=$1
source=$2
. "$source/scripts/xvfb.sh"

root=$(mktemp -d /tmp/korvo-window-XXXXXX)
xvfb_pid=
launcher=
holder=
cleanup() {
  [ -n "$launcher" ] && kill "$launcher" 2>/dev/null || true
  [ -n "$holder" ] && kill "$holder" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$root"
}
trap cleanup EXIT
start_xvfb

windows_path() { printf 'Z:%s' "${1//\//\\}"; }
export LP_NUM_THREADS=2 KORVO_BUILD_DIR=$build
# A prefix of its own: Wine's desktop process, started by whichever program of a prefix comes first,
# keeps the display it found, and the other tests run without one.
export WINEPREFIX=$build/wineprefix-window
export BRNX_ROOT=$(windows_path "$root") KORVO_FIRST_FRAME_FILE=$(windows_path "$root/first-frame")
# The tabs are looked for where the window draws them at 100 %; on this 1280 x 800 display Automatic
# would open it full-screen at the large size.
printf '[launcher]\ninterface_size = 100\n' >"$root/settings.ini"
# The start-up update check stays on this machine: a port held bound without listening, so nothing answers
# and no other program can take it while the window runs.
exec 3< <(exec /usr/bin/python3 -c '
import signal, socket
s = socket.socket()
s.bind(("127.0.0.1", 0))
print(s.getsockname()[1], flush=True)
signal.pause()')
holder=$!
read -r -t 20 closed_port <&3 || { echo "no port could be held" >&2; exit 1; }
export KORVO_UPDATE_SERVER=http://127.0.0.1:$closed_port
# Segoe UI, as a player's Windows has it: Liberation Sans (Debian's) under its file names in the prefix's
# Fonts folder, so the screenshot shows the interface font at its size. The prefix is made first.
"$source/scripts/wine-run.sh" "$build/KorvoLauncher.exe" --version >/dev/null
fonts=$WINEPREFIX/drive_c/windows/Fonts
mkdir -p "$fonts"
cp /usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf "$fonts/segoeui.ttf"
cp /usr/share/fonts/truetype/liberation/LiberationSans-Bold.ttf "$fonts/seguisb.ttf"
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
# The tab bar, as the Linux window test reads it: a row under the header crossed by eight runs of pixels
# that are not the window's background, the chosen one in the theme's dark red. Wine's frame moves the
# window a little from the screen's corner, so the rows looked at reach further down. The frames after the
# first may come late on a loaded machine: screenshots until one shows the tab bar, for 30 seconds at most
# (the last one is kept either way).
check_tabs() {
/usr/bin/python3 - "$build/window-under-wine.png" <<'PY'
import sys
from PIL import Image
shot = Image.open(sys.argv[1]).convert("RGB")
near = lambda a, b: all(abs(x - y) <= 6 for x, y in zip(a, b))
background, chosen = (21, 21, 23), (146, 29, 29)
for y in range(120, 220):
    tabs, x = [], 20
    while x < 1020:
        if near(shot.getpixel((x, y)), background):
            x += 1
            continue
        start, red = x, 0
        while x < 1020 and not near(shot.getpixel((x, y)), background):
            red += near(shot.getpixel((x, y)), chosen)
            x += 1
        if x - 1 - start >= 20:
            tabs.append(red * 2 > x - 1 - start)
    if len(tabs) == 8:
        if [i for i, red in enumerate(tabs) if red] == [7]:
            sys.exit(0)
        sys.exit("the chosen tab is not Game files alone: %s" % tabs)
sys.exit("no row of eight tabs under the header")
PY
}
verdict=
for _ in $(seq 30); do
  import -window root "$build/window-under-wine.png"
  verdict=$(check_tabs 2>&1) && { verdict=; break; }
  sleep 1
done
echo "the window under Wine: $build/window-under-wine.png"
[ -z "$verdict" ] || { echo "$verdict" >&2; exit 1; }
