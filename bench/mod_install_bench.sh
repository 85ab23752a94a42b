#!/usr/bin/env bash
# Installing a ZIP of textures of about 1 GiB: KorvoLauncher --install-mod beside bsdtar -xf of the
# same archive into the same file system, in one run, each timed until its files are on the disk (the
# command, then sync). Two archives: stored, and deflated (textures that compress about 4:3). Prints the
# median of each, the ratios, the CPU time (user + system: steadier than the wall time on a busy
# machine) and the peak memory from /usr/bin/time -v beside the launcher's idle size (the same start-up,
# refusing a file it does not take).
#
#   bench/mod_install_bench.sh [BUILD_DIR]   default build; environment: ROUNDS=5, ZIP_MIB=1024,
#                                             TEXTURE_KIB=512, BENCH_DIR=/tmp
set -euo pipefail

build_dir=${1:-build}
launcher=$(realpath "$build_dir/KorvoLauncher")
rounds=${ROUNDS:-5}
zip_mib=${ZIP_MIB:-1024}
texture_kib=${TEXTURE_KIB:-512}
for tool in bsdtar base64 /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 1; }
done

work=$(mktemp -d -p "${BENCH_DIR:-/tmp}" mod-install-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT

# Textures named as the game's are, in nested folders, plus a text pack and a readme.
count=$(( zip_mib * 1024 / texture_kib ))
make_tree() {  # folder, "random" or "text"
  local tree=$1 i dir
  for i in $(seq 1 "$count"); do
    dir=$tree/textures/$((i % 16))/$((i % 7))
    [ -d "$dir" ] || mkdir -p "$dir"
    if [ "$2" = random ]; then
      head -c $((texture_kib * 1024)) /dev/urandom >"$dir/$(printf '%016x' "$i")-1.png"
    else
      head -c $((texture_kib * 768)) /dev/urandom | base64 -w 0 >"$dir/$(printf '%016x' "$i")-1.dds"
    fi
  done
  printf 'Bonjour\n' >"$tree/lang_fr.txt"
  printf 'read me\n' >"$tree/README.txt"
}
make_tree "$work/stored-tree" random
(cd "$work/stored-tree" && bsdtar --format zip --options zip:compression=store -cf "$work/stored.zip" .)
rm -rf "$work/stored-tree"
make_tree "$work/deflated-tree" text
(cd "$work/deflated-tree" && bsdtar --format zip -cf "$work/deflated.zip" .)
rm -rf "$work/deflated-tree"
for kind in stored deflated; do
  echo "$kind.zip: $(( $(stat -c %s "$work/$kind.zip") / 1048576 )) MiB, $((count + 2)) files," \
       "on $(df --output=fstype "$work" | tail -1)"
done

export BRNX_ROOT=$work/root
unset BRNX_SETTINGS
mkdir -p "$work/root"

# Runs one command with the archive in the page cache and no writes pending; prints "seconds cpu kilobytes":
# the wall time until its files are on the disk (the command, then sync), its CPU seconds and peak RSS.
measure() {
  local archive=$1; shift
  cat "$archive" >/dev/null
  sync
  local start end
  start=$(date +%s.%N)
  /usr/bin/time -v -o "$work/time.txt" "$@" >/dev/null 2>"$work/stderr.txt" || {
    echo "failed: $*" >&2; cat "$work/stderr.txt" >&2; exit 1; }
  sync
  end=$(date +%s.%N)
  awk -v start="$start" -v end="$end" -F': ' '
    /Maximum resident set size/ { kb = $2 }
    /User time|System time/ { cpu += $2 }
    END { printf "%.3f %.2f %d\n", end - start, cpu, kb }' "$work/time.txt"
}

clean() { rm -rf "$@"; mkdir -p "$@"; sync; }
run_launcher() { clean "$work/root/Packs"; measure "$1" "$launcher" --install-mod "$1"; }
run_bsdtar()   { clean "$work/bsdtar"; measure "$1" bsdtar -xf "$1" -C "$work/bsdtar"; }

idle=$( (/usr/bin/time -f "%M" "$launcher" --install-mod "$work/not-a-mod.7z" 2>&1 >/dev/null || true) | tail -1)
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

for kind in stored deflated; do
  archive=$work/$kind.zip
  declare -a t_launcher=() t_bsdtar=() c_launcher=() c_bsdtar=()
  rss_launcher=0 rss_bsdtar=0
  for round in $(seq 1 "$rounds"); do
    # Alternate the order so that neither tool always runs on a disk the other just filled.
    if (( round % 2 )); then tools=(launcher bsdtar); else tools=(bsdtar launcher); fi
    for tool in "${tools[@]}"; do
      read -r seconds cpu kb < <(run_$tool "$archive")
      eval "t_$tool+=($seconds)"
      eval "c_$tool+=($cpu)"
      eval "(( kb > rss_$tool )) && rss_$tool=$kb || true"
      echo "$kind round $round  $tool  ${seconds} s  cpu ${cpu} s  ${kb} KiB" >&2
    done
  done
  # The same bytes arrived: one texture compared, and the count of textures.
  sample=$(cd "$work/bsdtar" && find textures -type f -print -quit)
  cmp -s "$work/bsdtar/$sample" "$work/root/Packs/replacements/$(basename "$sample")" || {
    echo "$kind: installed files differ" >&2; exit 1; }
  installed=$(find "$work/root/Packs/replacements" -type f | wc -l)
  [ "$installed" -eq "$count" ] || { echo "$kind: $installed of $count textures installed" >&2; exit 1; }

  m_launcher=$(median "${t_launcher[@]}")
  m_bsdtar=$(median "${t_bsdtar[@]}")
  mc_launcher=$(median "${c_launcher[@]}")
  mc_bsdtar=$(median "${c_bsdtar[@]}")
  printf '\n%-30s %10s %8s %12s\n' "$kind, median of $rounds" "seconds" "cpu" "peak RSS"
  printf '%-30s %10s %8s %9d KiB\n' "KorvoLauncher --install-mod" "$m_launcher" "$mc_launcher" "$rss_launcher"
  printf '%-30s %10s %8s %9d KiB\n' "bsdtar -xf" "$m_bsdtar" "$mc_bsdtar" "$rss_bsdtar"
  printf '%-30s %10s %8s %9d KiB\n' "launcher idle" "" "" "$idle"
  awk -v l="$m_launcher" -v b="$m_bsdtar" -v cl="$mc_launcher" -v cb="$mc_bsdtar" -v r="$rss_launcher" -v i="$idle" 'BEGIN {
    printf "launcher / bsdtar:  %.3f   (target <= 1.1)\n", l / b
    printf "cpu ratio:          %.3f\n", cl / cb
    printf "memory above idle:  %.1f MiB\n", (r - i) / 1024 }'
done
