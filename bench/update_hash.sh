#!/bin/bash
# compute_changed_entries over a folder of >= 1 GiB (nothing changed, so every file is hashed) beside
# sha256sum over the same files. Both run on a warm page cache (each is run once before it is timed).
source "$(dirname "$0")/update_common.sh"
WORK=$(mktemp -d /tmp/korvo-bench-hash-XXXXXX)
trap 'rm -rf "$WORK"' EXIT
mkdir -p "$WORK/tree/data" "$WORK/tree/bin"
for i in $(seq 1 24); do head -c $((40 << 20)) /dev/urandom > "$WORK/tree/data/big$i.bin"; done
for i in $(seq 1 400); do head -c $((300 << 10)) /dev/urandom > "$WORK/tree/bin/small$i.dll"; done
cd "$WORK/tree"
find . -type f -printf '%P\n' | sort > ../names
total=$(du -sb . | cut -f1)
echo "tree: $(wc -l < ../names) files, $((total >> 20)) MiB"

xargs -d '\n' sha256sum < ../names > ../sums
t0=$(now); xargs -d '\n' sha256sum < ../names > ../sums; t1=$(now)
peer=$(elapsed "$t0" "$t1")
echo "sha256sum: $peer s, $(echo "$total / 1048576 / $peer" | bc) MiB/s"
t0=$(now); xargs -d '\n' -P 8 -n 1 sha256sum < ../names > /dev/null; t1=$(now)
peer8=$(elapsed "$t0" "$t1")
echo "sha256sum, 8 processes at once: $peer8 s, $(echo "$total / 1048576 / $peer8" | bc) MiB/s"
"$BENCH_BIN" changed "$WORK/tree" ../sums >/dev/null
t0=$(now); "$BENCH_BIN" changed "$WORK/tree" ../sums; t1=$(now)
ours=$(elapsed "$t0" "$t1")
echo "ratio sha256sum time / compute_changed_entries time: $(echo "scale=2; $peer / $ours" | bc)"
echo "ratio 8 x sha256sum time / compute_changed_entries time: $(echo "scale=2; $peer8 / $ours" | bc)"
