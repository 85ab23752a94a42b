#!/usr/bin/env bash
# Installing a disc image of over 1 GiB: KorvoLauncher --install beside three peers on the same disk, in
# one run: cp -r of the installed tree (the same files made from a copy of them in the page cache), cp of
# the image file (one read, one write of the same bytes) and bsdtar -xf of the image (another ISO 9660
# extractor). Each is timed twice: the command alone, and until its data is on the disk (then sync).
# Prints the median of each, the ratios, and the peak memory from /usr/bin/time -v beside the
# launcher's idle size (the same start-up, refusing a missing image).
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

# Runs one command with its source in the page cache and no writes pending; prints "seconds synced
# kilobytes": the wall time of the command, the time until its files are on the disk (then sync), and
# its peak RSS.
measure() {
  cat "$image" >/dev/null
  find "$work/installed" -type f -exec cat {} + >/dev/null
  sync
  local start done end
  start=$(date +%s.%N)
  /usr/bin/time -v -o "$work/time.txt" "$@" >/dev/null 2>"$work/stderr.txt" || {
    echo "failed: $*" >&2; cat "$work/stderr.txt" >&2; exit 1; }
  done=$(date +%s.%N)
  sync
  end=$(date +%s.%N)
  awk -v start="$start" -v done="$done" -v end="$end" -F': ' '
    /Maximum resident set size/ { kb = $2 }
    END { printf "%.3f %.3f %d\n", done - start, end - start, kb }' "$work/time.txt"
}

run_launcher() { rm -rf "$work/root/game"; sync; measure "$launcher" --install "$image"; }
run_cp()       { rm -rf "$work/cp"; mkdir -p "$work/cp"; sync; measure cp "$image" "$work/cp/disc.iso"; }
run_cptree()   { rm -rf "$work/cptree"; sync; measure cp -r "$work/installed" "$work/cptree"; }
run_bsdtar()   { rm -rf "$work/bsdtar"; mkdir -p "$work/bsdtar"; sync; measure bsdtar -xf "$image" -C "$work/bsdtar"; }

mkdir -p "$work/root"
# The tree cp -r copies: the installed files themselves, made once by the launcher.
"$launcher" --install "$image" >/dev/null
mv "$work/root/game" "$work/installed"
# The launcher's idle size: the same start-up, ending at once on an image that is not there.
idle=$( (/usr/bin/time -f "%M" "$launcher" --install "$work/no-such.iso" 2>&1 >/dev/null || true) | tail -1)

tools=(launcher cptree cp bsdtar)
declare -A t s rss
for tool in "${tools[@]}"; do rss[$tool]=0; done
for round in $(seq 1 "$rounds"); do
  # Rotate the order so that no tool always follows the same one.
  shift_by=$(( (round - 1) % ${#tools[@]} ))
  for tool in "${tools[@]:shift_by}" "${tools[@]:0:shift_by}"; do
    read -r seconds synced kb < <(run_$tool)
    t[$tool]+="$seconds "
    s[$tool]+="$synced "
    (( kb > rss[$tool] )) && rss[$tool]=$kb
    echo "round $round  $tool  ${seconds} s  ${synced} s with sync  ${kb} KiB  (load $(cut -d' ' -f1 /proc/loadavg))" >&2
  done
done
cmp -s "$work/root/game/MOVIES/PART4.PSS" "$work/bsdtar/MOVIES/PART4.PSS" || { echo "installed files differ" >&2; exit 1; }

median() { printf '%s\n' $1 | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
printf '\n%-26s %10s %12s %12s\n' "median of $rounds" "seconds" "with sync" "peak RSS"
declare -A label=([launcher]="KorvoLauncher --install" [cptree]="cp -r of the tree" [cp]="cp of the image" [bsdtar]="bsdtar -xf")
for tool in "${tools[@]}"; do
  printf '%-26s %10s %12s %9d KiB\n' "${label[$tool]}" "$(median "${t[$tool]}")" "$(median "${s[$tool]}")" "${rss[$tool]}"
done
printf '%-26s %10s %12s %9d KiB\n' "launcher idle" "" "" "$idle"
awk -v l="$(median "${t[launcher]}")" -v ls="$(median "${s[launcher]}")" -v c="$(median "${t[cptree]}")" \
    -v cs="$(median "${s[cptree]}")" -v i="$(median "${t[cp]}")" -v is="$(median "${s[cp]}")" \
    -v b="$(median "${t[bsdtar]}")" -v bs="$(median "${s[bsdtar]}")" -v r="${rss[launcher]}" -v idle="$idle" 'BEGIN {
  printf "\nlauncher / cp -r of the tree:  %.3f, with sync %.3f   (target <= 1.1)\n", l / c, ls / cs
  printf "launcher / cp of the image:    %.3f, with sync %.3f\n", l / i, ls / is
  printf "launcher / bsdtar:             %.3f, with sync %.3f   (target < 1)\n", l / b, ls / bs
  printf "memory above idle:             %.1f MiB (target < 32)\n", (r - idle) / 1024 }'
