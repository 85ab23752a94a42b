#!/usr/bin/env bash
# Builds the fuzz targets (fuzz/) with clang's libFuzzer and ASan+UBSan in build-fuzz/, makes their seed
# corpora with real tools, and runs them.
#
#   scripts/fuzz.sh [SECONDS] [TARGET...]   fuzz each target for SECONDS (default 60), FUZZ_PARALLEL at once
#                                           (default 1, at most 6); a finding stops that target only
#   scripts/fuzz.sh --replay [TARGET...]    run every seed and reproducer once; fails on any finding
#
# Corpora grow in build-fuzz/corpus/TARGET, findings land in build-fuzz/findings/TARGET, logs and the
# per-target figures (execs, exec/s, cov, ft) in build-fuzz/logs. A finding, minimised
#   build-fuzz/fuzz/fuzz_TARGET -minimize_crash=1 -runs=20000 -exact_artifact_path=fuzz/reproducers/TARGET/NAME FINDING
# goes into fuzz/reproducers/TARGET, so that every replay runs it from then on.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

replay=0
seconds=60
if [ "${1:-}" = "--replay" ]; then
  replay=1
  shift
elif [[ "${1:-}" =~ ^[0-9]+$ ]]; then
  seconds=$1
  shift
fi
targets=("$@")
parallel=${FUZZ_PARALLEL:-1}
[ "$parallel" -gt 6 ] && parallel=6

dir=build-fuzz
jobs=$(nproc)
[ "$jobs" -gt 6 ] && jobs=6
CC=clang CXX=clang++ cmake -S . -B "$dir" -G Ninja -Wno-dev -DKORVO_FUZZ=ON -DKORVO_SANITIZE=address,undefined >/dev/null
cmake --build "$dir" -j"$jobs" --target korvo_fuzz
# Every target fuzz/CMakeLists.txt builds, unless some are named.
if [ ${#targets[@]} -eq 0 ]; then
  mapfile -t targets < <(find "$dir/fuzz" -maxdepth 1 -name 'fuzz_*' -type f -executable -printf '%f\n' | sed 's/^fuzz_//' | sort)
fi

seeds=$dir/seeds
rm -rf "$seeds"
"$dir/fuzz/make_seeds" "$seeds"
mkdir -p "$dir/logs"
export ASAN_OPTIONS=detect_leaks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

# Every input of a target: its seeds, the crafted reproducers and the committed ones.
inputs() {
  find "$seeds/$1" "$seeds/reproducers/$1" fuzz/reproducers/"$1" -type f 2>/dev/null | sort
}

replay_one() {
  local t=$1 log=$dir/logs/replay-$1.log
  mapfile -t files < <(inputs "$t")
  if "$dir/fuzz/fuzz_$t" -rss_limit_mb=1024 -timeout=30 "${files[@]}" >"$log" 2>&1; then
    echo "replay $t: ${#files[@]} inputs, no finding"
  else
    echo "replay $t: FINDING (see $log)"
    grep -E 'ERROR|SUMMARY|property broken|Running:' "$log" | tail -4
    return 1
  fi
}

fuzz_one() {
  local t=$1 log=$dir/logs/fuzz-$1.log
  mkdir -p "$dir/corpus/$t" "$dir/findings/$t"
  local extra=()
  [ -d "$seeds/reproducers/$t" ] && extra+=("$seeds/reproducers/$t")
  [ -d "fuzz/reproducers/$t" ] && extra+=("fuzz/reproducers/$t")
  local result=ok
  "$dir/fuzz/fuzz_$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=1024 -artifact_prefix="$dir/findings/$t/" \
    -print_final_stats=1 "$dir/corpus/$t" "$seeds/$t" "${extra[@]}" >"$log" 2>&1 || result="FINDING in $dir/findings/$t"
  # The last status line ("#EXECS DONE cov: C ft: F corp: ...") and the average speed.
  local last speed
  last=$(grep -E '^#[0-9]+' "$log" | tail -1 | sed -E 's/ +lim:.*//; s/\t/ /')
  speed=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
  echo "$t ${seconds}s: $result; ${last:-no status line (see $log)}; ${speed:-?} exec/s on average" | tee -a "$dir/logs/summary.txt"
}

status=0
if [ $replay -eq 1 ]; then
  for t in "${targets[@]}"; do replay_one "$t" || status=1; done
  exit $status
fi
running=0
for t in "${targets[@]}"; do
  if [ $running -ge "$parallel" ]; then
    wait -n
    running=$((running - 1))
  fi
  fuzz_one "$t" &
  running=$((running + 1))
done
wait
