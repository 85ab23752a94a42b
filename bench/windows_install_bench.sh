#!/usr/bin/env bash
# Installing a disc image of about 1 GiB: the Windows program under Wine (KorvoLauncher.exe --install)
# beside the Linux program (KorvoLauncher --install) on the same disk, in one run, each timed until its
# data is on the disk (the command, then sync). Prints the median of each and the ratio Windows / Linux.
#
#   bench/windows_install_bench.sh [LINUX_BUILD] [WINDOWS_BUILD]   defaults build, build-windows;
#                                   environment: ROUNDS=3, IMAGE_MIB=1024, BENCH_DIR=/tmp
set -euo pipefail
cd "$(dirname "$0")/.."
linux=$(realpath "${1:-build}/KorvoLauncher")
windows_build=$(realpath "${2:-build-windows}")
rounds=${ROUNDS:-3}
image_mib=${IMAGE_MIB:-1024}

work=$(mktemp -d -p "${BENCH_DIR:-/tmp}" windows-install-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT
tree=$work/tree
mkdir -p "$tree/DATA"
printf 'BOOT2 = cdrom0:\\SLES_509.18;1\r\nVER = 1.00\r\nVMODE = PAL\r\n' >"$tree/SYSTEM.CNF"
head -c 3000000 /dev/urandom >"$tree/SLES_509.18"
for i in 1 2 3 4; do head -c $((image_mib * 1048576 / 4 - 1048576)) /dev/urandom >"$tree/DATA/PART$i.BIN"; done
for i in $(seq 200); do head -c 65536 /dev/urandom >"$tree/DATA/S$i.BIN"; done
xorriso -as mkisofs -quiet -o "$work/brennix.iso" "$tree" 2>/dev/null
rm -rf "$tree"
echo "image: $(( $(stat -c %s "$work/brennix.iso") >> 20 )) MiB"

windows_path() { printf 'Z:%s' "${1//\//\\}"; }
time_run() {  # seconds for one install into a fresh root, until synced
  local root=$work/root
  rm -rf "$root"
  mkdir -p "$root"
  local start end
  start=$(date +%s.%N)
  if [ "$1" = linux ]; then
    BRNX_ROOT=$root "$linux" --install "$work/brennix.iso" >/dev/null 2>&1
  else
    BRNX_ROOT=$(windows_path "$root") KORVO_BUILD_DIR=$windows_build \
      scripts/wine-run.sh "$windows_build/KorvoLauncher.exe" --install "$(windows_path "$work/brennix.iso")" >/dev/null 2>&1
  fi
  sync
  end=$(date +%s.%N)
  [ -f "$root/game/DATA/PART4.BIN" ] || { echo "the $1 install left no game files" >&2; exit 1; }
  echo "$end - $start" | bc
}
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

# Wine started once before timing, so its own start-up is not counted in the first round only.
KORVO_BUILD_DIR=$windows_build scripts/wine-run.sh "$windows_build/KorvoLauncher.exe" --version >/dev/null
linux_times=() windows_times=()
for _ in $(seq "$rounds"); do
  linux_times+=("$(time_run linux)")
  windows_times+=("$(time_run windows)")
done
l=$(printf '%s\n' "${linux_times[@]}" | median)
w=$(printf '%s\n' "${windows_times[@]}" | median)
echo "Linux KorvoLauncher --install:          median $l s of ${linux_times[*]}"
echo "Windows KorvoLauncher.exe under Wine:   median $w s of ${windows_times[*]}"
echo "ratio Windows / Linux: $(echo "scale=2; $w / $l" | bc)"
