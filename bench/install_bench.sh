#!/usr/bin/env bash
# Installing a disc image of over 1 GiB: KorvoLauncher --install beside two peers on the same disk, in
# one run, each timed until its data is on the disk (the command, then sync): cp of the image file (the
# floor: one read, one write of the same bytes) and bsdtar -xf of the image (another ISO 9660
# extractor). Prints the median of each, the ratios, and the peak memory from /usr/bin/time -v beside
# the launcher's idle size (the same start-up, refusing a missing image).
#
#   bench/install_bench.sh [BUILD_DIR]     default build; environment: ROUNDS=5, IMAGE_MIB=1100,
#                                           SMALL_FILES=1500 (64 KiB each, beside 4 large files), BENCH_DIR=/tmp
set -euo pipefail

build_dir=${1:-build}
launcher=$(realpath "$build_dir/KorvoLauncher")
rounds=${ROUNDS:-5}
image_mib=${IMAGE_MIB:-1100}
for tool in xorriso bsdtar /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 1; }
done

work=$(mktemp -d -p "${BENCH_DIR:-/tmp}" install-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT

# A disc-like tree: a few large archives and many small files, of random bytes.
tree=$work/tree
mkdir -p "$tree/DATA/SMALL" "$tree/MOVIES"
printf 'BOOT2 = cdrom0:\\SLES_509.18;1\r\nVER = 1.00\r\nVMODE = PAL\r\n' >"$tree/SYSTEM.CNF"
head -c 3000000 /dev/urandom >"$tree/SLES_509.18"
small_count=${SMALL_FILES:-1500}
small_bytes=$((small_count * 65536))
large_bytes=$(( (image_mib * 1048576 - small_bytes - 3000000) / 4 ))
for i in 1 2 3 4; do head -c "$large_bytes" /dev/urandom >"$tree/MOVIES/PART$i.PSS"; done
for i in $(seq 1 "$small_count"); do head -c 65536 /dev/urandom >"$tree/DATA/SMALL/F$i.BIN"; done
image=$work/disc.iso
xorriso -as mkisofs -quiet --norock -D -iso-level 3 -o "$image" "$tree" 2>/dev/null
rm -rf "$tree"
echo "image: $(( $(stat -c %s "$image") / 1048576 )) MiB, $((small_count + 6)) files, on $(df --output=fstype "$work" | tail -1)"

export BRNX_ROOT=$work/root
unset BRNX_SETTINGS

# Runs one command with the image in the page cache and no writes pending; prints "seconds kilobytes":
# the wall time until its files are on the disk (the command, then sync) and its peak RSS.
measure() {
  cat "$image" >/dev/null
  sync
  local start end
  start=$(date +%s.%N)
  /usr/bin/time -v -o "$work/time.txt" "$@" >/dev/null 2>"$work/stderr.txt" || {
    echo "failed: $*" >&2; cat "$work/stderr.txt" >&2; exit 1; }
  sync
  end=$(date +%s.%N)
  awk -v start="$start" -v end="$end" -F': ' '
    /Maximum resident set size/ { kb = $2 }
    END { printf "%.3f %d\n", end - start, kb }' "$work/time.txt"
}

run_launcher() { rm -rf "$work/root/game"; sync; measure "$launcher" --install "$image"; }
run_cp()       { rm -rf "$work/cp"; mkdir -p "$work/cp"; sync; measure cp "$image" "$work/cp/disc.iso"; }
run_bsdtar()   { rm -rf "$work/bsdtar"; mkdir -p "$work/bsdtar"; sync; measure bsdtar -xf "$image" -C "$work/bsdtar"; }

mkdir -p "$work/root"
# The launcher's idle size: the same start-up, ending at once on an image that is not there.
idle=$( (/usr/bin/time -f "%M" "$launcher" --install "$work/no-such.iso" 2>&1 >/dev/null || true) | tail -1)

declare -a t_launcher t_cp t_bsdtar
rss_launcher=0 rss_cp=0 rss_bsdtar=0
for round in $(seq 1 "$rounds"); do
  # Rotate the order so that no tool always follows the same one.
  tools=(launcher cp bsdtar)
  shift_by=$(( (round - 1) % 3 ))
  for tool in "${tools[@]:shift_by}" "${tools[@]:0:shift_by}"; do
    read -r seconds kb < <(run_$tool)
    eval "t_$tool+=($seconds)"
    eval "(( kb > rss_$tool )) && rss_$tool=$kb || true"
    echo "round $round  $tool  ${seconds} s  ${kb} KiB" >&2
  done
done
cmp -s "$work/root/game/MOVIES/PART4.PSS" "$work/bsdtar/MOVIES/PART4.PSS" || { echo "installed files differ" >&2; exit 1; }

median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
m_launcher=$(median "${t_launcher[@]}")
m_cp=$(median "${t_cp[@]}")
m_bsdtar=$(median "${t_bsdtar[@]}")
idle_kb=$idle

printf '\n%-22s %10s %12s\n' "median of $rounds" "seconds" "peak RSS"
printf '%-22s %10s %9d KiB\n' "KorvoLauncher --install" "$m_launcher" "$rss_launcher"
printf '%-22s %10s %9d KiB\n' "cp" "$m_cp" "$rss_cp"
printf '%-22s %10s %9d KiB\n' "bsdtar -xf" "$m_bsdtar" "$rss_bsdtar"
printf '%-22s %10s %9d KiB\n' "launcher idle" "" "$idle_kb"
awk -v l="$m_launcher" -v c="$m_cp" -v b="$m_bsdtar" -v r="$rss_launcher" -v i="$idle_kb" 'BEGIN {
  printf "\nlauncher / cp:      %.3f   (target <= 1.1)\n", l / c
  printf "launcher / bsdtar:  %.3f   (target < 1)\n", l / b
  printf "memory above idle:  %.1f MiB (target < 32)\n", (r - i) / 1024 }'
