#!/bin/bash
# compute_changed_entries (nothing changed, so every file is hashed) on a warm page cache, beside the
# machine's SHA-256 limit measured in the same run: openssl speed on one core times the cores, and
# openssl speed -multi on all cores at once. Two folders of about 1.1 GB: many files of 40 MiB, and a
# few of 300 MiB, where one file's digest (one core) bounds the time. Rounds interleave the three.
#
#   bench/update_hash.sh     environment: ROUNDS=5, BUILD (default build-upd)
source "$(dirname "$0")/update_common.sh"
WORK=$(mktemp -d /tmp/korvo-bench-hash-XXXXXX)
trap 'rm -rf "$WORK"' EXIT
rounds=${ROUNDS:-5}
cores=$(nproc)

make_tree() {  # name, count and MiB of the large files, count and KiB of the small ones
  mkdir -p "$WORK/$1/data" "$WORK/$1/bin"
  for i in $(seq 1 "$2"); do head -c $(($3 << 20)) /dev/urandom > "$WORK/$1/data/big$i.bin"; done
  for i in $(seq 1 "$4"); do head -c $(($5 << 10)) /dev/urandom > "$WORK/$1/bin/small$i.dll"; done
  (cd "$WORK/$1" && find . -type f -printf '%P\n' | sort | xargs -d '\n' sha256sum > "$WORK/$1.sums")
}
make_tree medium 24 40 400 300
make_tree large 3 300 800 250

# openssl speed's figure for 1 MiB blocks, in MB/s (10^6 bytes, as openssl counts).
openssl_rate() {
  openssl speed "$@" -evp sha256 -bytes 1048576 -seconds 1 2>/dev/null | awk '/^sha256/ { sub("k", "", $2); print $2 / 1000 }'
}
ours_rate() {  # MB/s of compute_changed_entries over one tree
  "$BENCH_BIN" changed "$WORK/$1" "$WORK/$1.sums" | awk '{ for (i = 1; i <= NF; ++i) if ($i == "MiB,") mib = $(i - 1); \
    for (i = 1; i <= NF; ++i) if ($i == "s,") s = $(i - 1) } END { print mib * 1.048576 / s }'
}

for tree in medium large; do "$BENCH_BIN" changed "$WORK/$tree" "$WORK/$tree.sums" >/dev/null; done  # warm the cache
declare -a single multi medium large
for round in $(seq 1 "$rounds"); do
  single+=("$(openssl_rate)")
  medium+=("$(ours_rate medium)")
  multi+=("$(openssl_rate -multi "$cores")")
  large+=("$(ours_rate large)")
  echo "round $round: openssl 1 core ${single[-1]} MB/s, -multi $cores ${multi[-1]} MB/s," \
       "ours ${medium[-1]} MB/s (40 MiB files), ${large[-1]} MB/s (300 MiB files); load $(cut -d' ' -f1 /proc/loadavg)" >&2
done

median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
awk -v s="$(median "${single[@]}")" -v m="$(median "${multi[@]}")" -v c="$cores" -v a="$(median "${medium[@]}")" \
    -v b="$(median "${large[@]}")" -v total="$(du -sb "$WORK/large" | cut -f1)" 'BEGIN {
  printf "\nmedians of %d rounds, %d cores\n", '"$rounds"', c
  printf "openssl speed, one core:     %8.0f MB/s   x %d cores = %.0f MB/s\n", s, c, s * c
  printf "openssl speed -multi %d:     %8.0f MB/s\n", c, m
  printf "40 MiB files:                %8.0f MB/s   %.2f of cores x one core, %.2f of -multi (target >= 0.9)\n", a, a / (s * c), a / m
  printf "300 MiB files:               %8.0f MB/s   %.2f of cores x one core, %.2f of -multi\n", b, b / (s * c), b / m
  bound = total / 1e6 / (300 * 1.048576 / s)
  printf "  (one 300 MiB file on one core alone bounds this folder at %.0f MB/s: %.2f of -multi)\n", bound, bound / m }'
