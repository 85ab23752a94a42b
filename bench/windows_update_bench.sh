#!/usr/bin/env bash
# --update-now when nothing changed, so every installed file is hashed against the release's list: the
# Windows program under Wine (KorvoLauncher.exe) beside the Linux program (KorvoLauncher), in one run, on
# the same installed folder (about 1 GiB, warm in the page cache) and the same local nginx. Rounds
# interleave the two; prints the median of each and the ratio Windows / Linux.
#
#   bench/windows_update_bench.sh [LINUX_BUILD] [WINDOWS_BUILD]   defaults build, build-windows;
#                                  environment: ROUNDS=5, TREE_MIB=1024, SMALL_FILES=400, BENCH_DIR=/tmp
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
linux_build=$(realpath "${1:-build}")
windows_build=$(realpath "${2:-build-windows}")
rounds=${ROUNDS:-5}
tree_mib=${TREE_MIB:-1024}
small_files=${SMALL_FILES:-400}
cmake --build "$linux_build" --target KorvoLauncher kvpak >/dev/null
cmake --build "$windows_build" --target KorvoLauncher >/dev/null

work=$(mktemp -d -p "${BENCH_DIR:-/tmp}" windows-update-bench-XXXXXX)
nginx_pid=
trap '[ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null; rm -rf "$work"' EXIT
mkdir -p "$work/www/dl" "$work/www/repos/tarnwick/korvo-recomp/releases" "$work/tree/data" "$work/tree/bin" "$work/tmp"
source scripts/nginx.sh
start_nginx "$work" "$work/www"
port=$nginx_port

# Large files (one digest each) and a few hundred small ones (SMALL_FILES), as a game folder holds.
for i in $(seq $((tree_mib / 40 - 1))); do head -c $((40 << 20)) /dev/urandom >"$work/tree/data/level$i.bin"; done
for i in $(seq "$small_files"); do head -c $((RANDOM * 3 + 1024)) /dev/urandom >"$work/tree/bin/part$i.dll"; done
"$linux_build/kvpak" --version v1 "$work/tree" "$work/www/dl/KorvoRecomp-files.kvpak" >/dev/null
# One package under both platforms' asset names, so both programs update from the same bytes.
size=$(stat -c %s "$work/www/dl/KorvoRecomp-files.kvpak")
asset() { printf '{"name":"%s","size":%s,"browser_download_url":"http://127.0.0.1:%s/dl/KorvoRecomp-files.kvpak"}' "$1" "$size" "$port"; }
printf '{"tag_name":"v1","assets":[%s,%s],"body":"bench"}' "$(asset KorvoRecomp-files.kvpak)" \
  "$(asset KorvoRecomp-files-linux-x86_64.kvpak)" >"$work/www/repos/tarnwick/korvo-recomp/releases/latest"
rm -rf "$work/tree"
install=$work/install
mkdir -p "$install"

windows_path() { printf 'Z:%s' "${1//\//\\}"; }
update() {  # the program's last line of output
  if [ "$1" = linux ]; then
    (cd "$install" && KORVO_UPDATE_SERVER=http://127.0.0.1:$port BRNX_ROOT=$install "$linux_build/KorvoLauncher" --update-now) 2>&1 | tail -n 1
  else
    (cd "$install" && KORVO_UPDATE_SERVER=http://127.0.0.1:$port BRNX_ROOT=$(windows_path "$install") \
      KORVO_BUILD_DIR=$windows_build "$repo/scripts/wine-run.sh" "$windows_build/KorvoLauncher.exe" --update-now) 2>&1 | tail -n 1
  fi
}
seconds() {  # one update run, timed; it must find nothing to fetch
  local start end answer
  start=$(date +%s.%N)
  answer=$(update "$1")
  end=$(date +%s.%N)
  echo "$1: $answer" >&2
  echo "$end - $start" | bc
}
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

echo "fresh install (not timed): $(update linux)"
echo "installed: $(du -sm "$install" | cut -f1) MiB in $(find "$install" -type f | wc -l) files"
# Wine started once and the files read once by each before timing, so neither round pays for a cold start.
update windows >/dev/null
update linux >/dev/null
wine_start() {  # Wine's own start and end, as --version costs under it
  local start end
  start=$(date +%s.%N)
  KORVO_BUILD_DIR=$windows_build "$repo/scripts/wine-run.sh" "$windows_build/KorvoLauncher.exe" --version >/dev/null
  end=$(date +%s.%N)
  echo "$end - $start" | bc
}
linux_times=() windows_times=() wine_times=()
for _ in $(seq "$rounds"); do
  linux_times+=("$(seconds linux)")
  windows_times+=("$(seconds windows)")
  wine_times+=("$(wine_start)")
done
l=$(printf '%s\n' "${linux_times[@]}" | median)
w=$(printf '%s\n' "${windows_times[@]}" | median)
echo "Linux KorvoLauncher --update-now:         median $l s of ${linux_times[*]}"
echo "Windows KorvoLauncher.exe under Wine:     median $w s of ${windows_times[*]}"
s=$(printf '%s\n' "${wine_times[@]}" | median)
echo "of which Wine's start (--version):        median $s s"
echo "ratio Windows / Linux: $(echo "scale=2; $w / $l" | bc)"
echo "ratio without Wine's start: $(echo "scale=2; ($w - $s) / $l" | bc)"
