#!/bin/bash
# The Steam page loads and parses shortcuts.vdf in every frame it is shown. One file of 500 entries (as
# the launcher writes them, with tags), loaded whole from a warm page cache: load_shortcuts beside Python's
# vdf.binary_loads (python3-vdf) reading the same file, each the mean of many rounds; ours both into a new
# tree and into the tree and file buffer of the previous load, as the page keeps them.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${BUILD:-$ROOT/build}
ROUNDS=${ROUNDS:-2000}
cmake --build "$BUILD" --target korvo_steam_files >/dev/null
WORK=$(mktemp -d /tmp/korvo-bench-vdf-XXXXXX)
trap 'rm -rf "$WORK"' EXIT
g++ -std=c++20 -O2 -I"$ROOT/src" "$ROOT/bench/shortcuts_bench.cpp" -o "$WORK/shortcuts_bench" \
  "$BUILD/src/steam/libkorvo_steam_files.a" "$BUILD/src/saves/libkorvo_saves.a" "$BUILD/src/game/libkorvo_game.a" \
  "$BUILD/src/platform/libkorvo_platform.a" -lz

cd "$WORK"
/usr/bin/python3 - <<'PY'
import vdf
shortcuts = {}
for i in range(500):
    name = 'Game number %d' % i
    shortcuts[str(i)] = {
        'appid': -(1 << 31) + i, 'AppName': name, 'Exe': '"/home/player/Games/%s/game"' % name,
        'StartDir': '"/home/player/Games/%s"' % name, 'icon': '/home/player/Games/%s/icon.png' % name,
        'ShortcutPath': '', 'LaunchOptions': '--fullscreen', 'IsHidden': 0, 'AllowDesktopConfig': 1,
        'AllowOverlay': 1, 'OpenVR': 0, 'Devkit': 0, 'DevkitGameID': '', 'DevkitOverrideAppID': 0,
        'LastPlayTime': 1700000000 + i, 'FlatpakAppID': '', 'tags': {'0': 'favorite', '1': 'Linux'}}
open('shortcuts.vdf', 'wb').write(vdf.binary_dumps({'shortcuts': shortcuts}))
PY
echo "file: $(stat -c %s shortcuts.vdf) bytes, 500 entries"

for mode in fresh reused; do
  read -r seconds entries < <("$WORK/shortcuts_bench" shortcuts.vdf "$ROUNDS" $mode)
  [ "$entries" = 500 ] || { echo "load_shortcuts read $entries entries" >&2; exit 1; }
  declare "ours_$mode=$seconds"
done
peer=$(/usr/bin/python3 - "$ROUNDS" <<'PY'
import sys, time, vdf
rounds = int(sys.argv[1]) // 10
def load():
    with open('shortcuts.vdf', 'rb') as f:
        return vdf.binary_loads(f.read())
assert len(load()['shortcuts']) == 500
start = time.perf_counter()
for _ in range(rounds): load()
print('%.9f' % ((time.perf_counter() - start) / rounds))
PY
)
ms() { echo "$1 * 1000" | bc -l | xargs printf '%.3f'; }
echo "load_shortcuts into a new tree: $(ms "$ours_fresh") ms per load"
echo "load_shortcuts into the tree and buffer of the previous load (the Steam page): $(ms "$ours_reused") ms per load"
echo "vdf.binary_loads: $(ms "$peer") ms per load"
echo "ratio vdf.binary_loads time / load_shortcuts time, new tree: $(echo "scale=1; $peer / $ours_fresh" | bc -l)"
echo "ratio vdf.binary_loads time / load_shortcuts time, reused tree: $(echo "scale=1; $peer / $ours_reused" | bc -l)"
