#!/bin/bash
# The step back after an update beside the update's own swap, for 1 GiB replaced: as 256 files of 4 MiB
# and as 8 files of 128 MiB. Both are renames (the update also makes a second name of each file it
# replaces); the rollback also checks each kept file's size and time. Rounds alternate the two shapes.
#
#   bench/rollback_bench.sh     environment: ROUNDS=3, BUILD (default build-upd)
source "$(dirname "$0")/update_common.sh"
rounds=${ROUNDS:-3}
for round in $(seq 1 "$rounds"); do
  for shape in "256 4" "8 128"; do
    WORK=$(mktemp -d /tmp/korvo-bench-rollback-XXXXXX)
    # shellcheck disable=SC2086
    "$BENCH_BIN" swap "$WORK" $shape
    rm -rf "$WORK"
  done
done
