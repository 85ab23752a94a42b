#!/usr/bin/env bash
# The portable Linux release beside the Debian-linked build, in one run: --install of a disc image of
# about 1 GiB (warm in the page cache, the target emptied first), --update-now on an installed tree of
# about 1 GiB that is already up to date (every file hashed against the release's list, nginx on the
# loopback), and the programs' sizes. Rounds interleave the two; prints each median and the ratio
# portable / Debian. The first frame: bench/first_frame.sh with LAUNCHER_BEFORE set to the portable one.
#
#   bench/portable_bench.sh [DEBIAN_PROGRAM] [PORTABLE_PROGRAM]   defaults build/KorvoLauncher,
#            build-portable/release/KorvoLauncher; environment: ROUNDS=5, IMAGE_MIB=1024, BENCH_DIR=/tmp
set -euo pipefail
cd "$(dirname "$0")/.."
debian=$(realpath "${1:-build/KorvoLauncher}")
portable=$(realpath "${2:-build-portable/release/KorvoLauncher}")
rounds=${ROUNDS:-5}
image_mib=${IMAGE_MIB:-1024}
cmake --build build --target kvpak >/dev/null
work=$(mktemp -d -p "${BENCH_DIR:-/tmp}" portable-bench-XXXXXX)
nginx_pid=
trap '[ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null; rm -rf "$work"' EXIT

# A disc: four large files and 400 small ones of random bytes.
mkdir -p "$work/disc/DATA" "$work/tmp"
printf 'BOOT2 = cdrom0:\\SLES_509.18;1\r\nVER = 1.00\r\nVMODE = PAL\r\n' >"$work/disc/SYSTEM.CNF"
head -c 3000000 /dev/urandom >"$work/disc/SLES_509.18"
for i in 1 2 3 4; do head -c $(( (image_mib - 30) << 18 )) /dev/urandom >"$work/disc/DATA/PART$i.BIN"; done
for i in $(seq 400); do head -c 65536 /dev/urandom >"$work/disc/DATA/F$i.BIN"; done
xorriso -as mkisofs -quiet --norock -D -iso-level 3 -o "$work/disc.iso" "$work/disc" 2>/dev/null
build/kvpak --version v1 "$work/disc" "$work/files.kvpak" >/dev/null
rm -rf "$work/disc"

source scripts/nginx.sh
start_nginx "$work" "$work/www"
port=$nginx_port
mkdir -p "$work/www/dl" "$work/www/repos/tarnwick/korvo-recomp/releases"
mv "$work/files.kvpak" "$work/www/dl/files.kvpak"
printf '{"tag_name":"v1","assets":[{"name":"KorvoRecomp-files-linux-x86_64.kvpak","size":%s,"browser_download_url":"http://127.0.0.1:%s/dl/files.kvpak"}],"body":"bench"}' \
  "$(stat -c %s "$work/www/dl/files.kvpak")" "$port" >"$work/www/repos/tarnwick/korvo-recomp/releases/latest"
export KORVO_UPDATE_SERVER=http://127.0.0.1:$port

timed() {  # prints the seconds the command took; it must succeed
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null 2>"$work/stderr.txt" || { echo "failed: $*" >&2; cat "$work/stderr.txt" >&2; exit 1; }
  end=$(date +%s.%N)
  echo "$end - $start" | bc
}
install_run() {
  rm -rf "$work/install-root"
  cat "$work/disc.iso" >/dev/null
  BRNX_ROOT=$work/install-root timed "$1" --install "$work/disc.iso"
}
# The update tree: the package's files installed once; each run then finds them all up to date.
BRNX_ROOT=$work/update-root "$debian" --update-now >/dev/null 2>&1
update_run() { BRNX_ROOT=$work/update-root timed "$1" --update-now; }
update_run "$debian" >/dev/null
update_run "$portable" >/dev/null

median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
for way in install update; do
  d=() p=()
  for round in $(seq "$rounds"); do
    if [ $((round % 2)) = 1 ]; then d+=("$(${way}_run "$debian")"); p+=("$(${way}_run "$portable")")
    else p+=("$(${way}_run "$portable")"); d+=("$(${way}_run "$debian")"); fi
  done
  dm=$(median "${d[@]}") pm=$(median "${p[@]}")
  echo "--$way: Debian-linked median $dm s (${d[*]}), portable $pm s (${p[*]}), ratio $(echo "scale=3; $pm / $dm" | bc)"
done
echo "sizes: Debian-linked $(stat -c %s "$debian") bytes (not stripped; its libraries apart),"\
  "portable $(stat -c %s "$portable") bytes (stripped, everything but the desktop's base inside)"
