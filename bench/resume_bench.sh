#!/bin/bash
# A resumed 1 GiB part against the same part whole and against the missing bytes alone, from a local
# nginx: the access log counts what was sent (only the missing bytes for the resumed part), and the
# resume should cost no more than 1.05 x the time of fetching those bytes as a file of their own.
#   bench/resume_bench.sh [KEPT_MIB] [RUNS]     (defaults: 768 MiB kept of 1024, 5 runs; the median counts)
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${BUILD:-$ROOT/build}
KEPT_MIB=${1:-768}
RUNS=${2:-5}
cmake --build "$BUILD" --target korvo_updates >/dev/null
WORK=$(mktemp -d /tmp/korvo-bench-resume-XXXXXX)
trap 'kill $NGINX_PID 2>/dev/null; wait $NGINX_PID 2>/dev/null; rm -rf "$WORK"' EXIT
g++ -std=c++20 -O2 -I"$ROOT/src" "$ROOT/bench/resume_bench.cpp" -o "$WORK/resume_bench" \
  "$BUILD/src/updates/libkorvo_updates.a" "$BUILD/src/platform/libkorvo_platform.a" \
  -lwim -lcurl -lcrypto -lz -pthread
mkdir -p "$WORK/www" "$WORK/tmp" "$WORK/out"
source "$ROOT/scripts/nginx.sh"
start_nginx "$WORK" "$WORK/www" '$request_uri $status $body_bytes_sent $http_range'
PORT=$nginx_port
NGINX_PID=$nginx_pid

SIZE=$((1024 * 1048576)); KEPT=$((KEPT_MIB * 1048576)); MISSING=$((SIZE - KEPT))
head -c $SIZE /dev/urandom > "$WORK/www/part.bin"
tail -c $MISSING "$WORK/www/part.bin" > "$WORK/www/missing.bin"
head -c $KEPT "$WORK/www/part.bin" > "$WORK/kept.bin"
URL=http://127.0.0.1:$PORT

log_size() { stat -c %s "$WORK/access.log" 2>/dev/null || echo 0; }
sent_since() { tail -c +$(($1 + 1)) "$WORK/access.log" | awk '{ n += $3 } END { print n + 0 }'; }
median() { sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }

# Each way once per round, in turn, so the machine's load falls on all three alike.
: > "$WORK/whole.t"; : > "$WORK/resumed.t"; : > "$WORK/alone.t"
for run in $(seq 1 "$RUNS"); do
  rm -f "$WORK/out/"*
  "$WORK/resume_bench" "$URL/part.bin" "$WORK/out/whole.bin" | awk '{ print $1 }' >> "$WORK/whole.t"
  rm -f "$WORK/out/"*
  cp "$WORK/kept.bin" "$WORK/out/part.bin.part"; sync
  mark=$(log_size)
  read -r took from status < <("$WORK/resume_bench" "$URL/part.bin" "$WORK/out/part.bin")
  echo "$took" >> "$WORK/resumed.t"
  sleep 0.1  # nginx logs a request just after its answer
  sent=$(sent_since "$mark")
  cmp -s "$WORK/out/part.bin" "$WORK/www/part.bin" || { echo "the resumed part differs from the original" >&2; exit 1; }
  [ "$status" = 206 ] && [ "$from" = "$KEPT" ] || { echo "not resumed: status $status from $from" >&2; exit 1; }
  [ "$sent" = "$MISSING" ] || { echo "sent $sent bytes, the missing bytes are $MISSING" >&2; exit 1; }
  rm -f "$WORK/out/"*
  "$WORK/resume_bench" "$URL/missing.bin" "$WORK/out/missing.bin" | awk '{ print $1 }' >> "$WORK/alone.t"
done
WHOLE=$(median < "$WORK/whole.t"); RESUMED=$(median < "$WORK/resumed.t"); ALONE=$(median < "$WORK/alone.t")
echo "1 GiB part, $KEPT_MIB MiB kept, $RUNS runs (medians):"
echo "  whole part        $WHOLE s  ($SIZE bytes sent)"
echo "  resumed part      $RESUMED s  ($MISSING bytes sent, counted in nginx's log: only the missing bytes)"
echo "  missing bytes     $ALONE s  (the same $MISSING bytes as a file of their own)"
echo "  resumed / alone   $(echo "scale=3; $RESUMED / $ALONE" | bc) (at most 1.05 expected)"
