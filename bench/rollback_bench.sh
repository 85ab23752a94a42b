#!/bin/bash
# The step back after an update beside the update's own swap, for 1 GiB replaced: as 256 files of 4 MiB
# and as 8 files of 128 MiB. Both are renames (the update also makes a second name of each file it
# replaces); the rollback also checks each kept file's size and time. Rounds alternate the two shapes;
# each round is printed, then the medians of each shape.
#
#   bench/rollback_bench.sh     environment: ROUNDS=7, BUILD (default build-upd)
source "$(dirname "$0")/update_common.sh"
rounds=${ROUNDS:-7}
LOG=$(mktemp /tmp/korvo-bench-rollback-XXXXXX.log)
trap 'rm -f "$LOG"' EXIT
for round in $(seq 1 "$rounds"); do
  for shape in "256 4" "8 128"; do
    WORK=$(mktemp -d /tmp/korvo-bench-rollback-XXXXXX)
    # shellcheck disable=SC2086
    "$BENCH_BIN" swap "$WORK" $shape | tee -a "$LOG"
    rm -rf "$WORK"
  done
done
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
for shape in "256 files of 4 MiB" "8 files of 128 MiB"; do
  swap=$(grep "^$shape:" "$LOG" | awk '{ print $8 }' | median)
  back=$(grep "^$shape:" "$LOG" | awk '{ print $11 }' | median)
  printf '%s, medians: update'"'"'s swap %s s, rollback %s s, ratio %.2f\n' "$shape" "$swap" "$back" "$(echo "$back / $swap" | bc -l)"
done
