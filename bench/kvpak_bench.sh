#!/usr/bin/env bash
# Packing a release folder: tools/kvpak beside wimlib-imagex capture --compress=LZMS of the same folder
# (its own chunk size, and 8 MiB chunks: the blocks kvpak writes), in one run, rounds interleaved in a
# rotating order. Prints the medians of the wall time, the cores kept busy ((user + sys) / wall) and the
# peak resident memory of each, and the medians of the ratios within each round, of wall time and of
# processor time (user + sys: the work done, which a loaded machine changes least).
#
#   bench/kvpak_bench.sh [BUILD_DIR]   default build; environment: ROUNDS=3, TREE_MIB=530, SMALL_FILES=4300,
#                                      KVPAK_OPTIONS (say --threads 4), BENCH_DIR=/tmp,
#                                      KVPAK_BEFORE (another kvpak program, run beside the others)
set -euo pipefail

build_dir=${1:-build}
kvpak=$(realpath "$build_dir/kvpak")
rounds=${ROUNDS:-3}
tree_mib=${TREE_MIB:-530}
small_count=${SMALL_FILES:-4300}
for tool in wimlib-imagex /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 1; }
done

work=$(mktemp -d -p "${BENCH_DIR:-/tmp}" kvpak-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT

# A release-like folder: the system's own libraries and programs (a few large, most small), then small
# text files, up to the size asked for.
tree=$work/tree
mkdir -p "$tree/bin" "$tree/lib" "$tree/data"
limit=$((tree_mib << 20))
size=0
while read -r file; do
  bytes=$(stat -c %s "$file")
  (( size + bytes > limit )) && continue
  cp "$file" "$tree/lib/$(basename "$file").$size"
  size=$((size + bytes))
  (( size > limit * 9 / 10 )) && break
done < <(find /usr/lib/x86_64-linux-gnu /usr/bin -maxdepth 1 -type f -size +4k | sort)
i=0
while (( i < small_count && size < limit )); do
  seq "$i" $((i + 1500 + i % 4000)) >"$tree/data/table$i.txt"
  size=$((size + $(stat -c %s "$tree/data/table$i.txt")))
  i=$((i + 1))
done
echo "tree: $(find "$tree" -type f | wc -l) files, $(( $(du -sb "$tree" | cut -f1) >> 20 )) MiB; $(nproc) cores"

# Runs one command; prints "seconds cores kilobytes cpu-seconds".
measure() {
  /usr/bin/time -f "%e %U %S %M" -o "$work/time.txt" "$@" >/dev/null 2>"$work/stderr.txt" || {
    echo "failed: $*" >&2; cat "$work/stderr.txt" >&2; exit 1; }
  awk '{ printf "%.2f %.1f %d %.1f\n", $1, ($2 + $3) / ($1 > 0 ? $1 : 1), $4, $2 + $3 }' "$work/time.txt"
}

read -r -a kvpak_options <<<"${KVPAK_OPTIONS:-}"
run_kvpak()   { rm -f "$work/out.kvpak"; measure "$kvpak" "${kvpak_options[@]}" "$tree" "$work/out.kvpak"; }
run_wim()     { rm -f "$work/out.wim"; measure wimlib-imagex capture "$tree" "$work/out.wim" --compress=LZMS; }
run_wim8m()   { rm -f "$work/out8.wim"; measure wimlib-imagex capture "$tree" "$work/out8.wim" --compress=LZMS --chunk-size=8M; }

run_before()  { rm -f "$work/before.kvpak"; measure "$KVPAK_BEFORE" "$tree" "$work/before.kvpak"; }

tools=(kvpak wim wim8m)
[ -n "${KVPAK_BEFORE:-}" ] && tools+=(before)
declare -A times cores rss cpu ratios
for round in $(seq 1 "$rounds"); do
  shift_by=$(( (round - 1) % ${#tools[@]} ))
  declare -A this this_cpu
  for tool in "${tools[@]:shift_by}" "${tools[@]:0:shift_by}"; do
    read -r seconds busy kb cpu_seconds < <(run_$tool)
    times[$tool]+="$seconds "
    cores[$tool]+="$busy "
    rss[$tool]+="$kb "
    this[$tool]=$seconds this_cpu[$tool]=$cpu_seconds
    echo "round $round  $tool  ${seconds} s  ${busy} cores  ${cpu_seconds} s of processor  ${kb} KiB  (load $(cut -d' ' -f1 /proc/loadavg))" >&2
  done
  for peer in "${tools[@]:1}"; do
    ratios[$peer]+="$(awk -v a="${this[kvpak]}" -v b="${this[$peer]}" 'BEGIN { print a / b }') "
    ratios[cpu_$peer]+="$(awk -v a="${this_cpu[kvpak]}" -v b="${this_cpu[$peer]}" 'BEGIN { print a / b }') "
  done
done

if [ -n "${KVPAK_BEFORE:-}" ]; then
  cmp -s "$work/out.kvpak" "$work/before.kvpak" && echo "the two kvpak packages are identical" >&2 ||
    echo "the two kvpak packages differ" >&2
fi

median() { printf '%s\n' $1 | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
printf '\n%-44s %9s %7s %10s %9s\n' "median of $rounds" "seconds" "cores" "peak RSS" "output"
label_kvpak="kvpak ${kvpak_options[*]:-(all cores)}"
label_wim="wimlib-imagex --compress=LZMS"
label_wim8m="wimlib-imagex --compress=LZMS --chunk-size=8M"
label_before="kvpak before: ${KVPAK_BEFORE:-}"
output_kvpak=$work/out.kvpak output_wim=$work/out.wim output_wim8m=$work/out8.wim output_before=$work/before.kvpak
for tool in "${tools[@]}"; do
  label=label_$tool output=output_$tool
  printf '%-44s %9s %7s %7d MiB %5d MiB\n' "${!label}" "$(median "${times[$tool]}")" "$(median "${cores[$tool]}")" \
    $(( $(median "${rss[$tool]}") >> 10 )) $(( $(stat -c %s "${!output}") >> 20 ))
done
awk -v w="$(median "${ratios[wim]}")" -v w8="$(median "${ratios[wim8m]}")" -v cw="$(median "${ratios[cpu_wim]}")" \
    -v cw8="$(median "${ratios[cpu_wim8m]}")" -v b="$(median "${ratios[before]:-0}")" \
    -v cb="$(median "${ratios[cpu_before]:-0}")" -v r="$(median "${rss[kvpak]}")" 'BEGIN {
  printf "\nmedians of the ratios within a round     wall time   processor time\n"
  printf "kvpak / wimlib-imagex:                   %9.2f   %14.2f   (target <= 1.3 in wall time)\n", w, cw
  printf "kvpak / wimlib-imagex, 8 MiB chunks:     %9.2f   %14.2f\n", w8, cw8
  if ("'"${KVPAK_BEFORE:-}"'" != "") printf "kvpak / kvpak before:                    %9.2f   %14.2f\n", b, cb
  printf "kvpak peak memory:                       %.0f MiB (target < 256)\n", r / 1024 }'
