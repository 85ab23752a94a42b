# Shared by the update benchmarks: the build folder and the timing helper built against it.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${BUILD:-$ROOT/build-upd}
cmake --build "$BUILD" --target korvo_updates kvpak KorvoLauncher >/dev/null
BENCH_BIN="$BUILD/update_bench"
g++ -std=c++20 -O2 -I"$ROOT/src" "$ROOT/bench/update_bench.cpp" -o "$BENCH_BIN" \
  "$BUILD/src/updates/libkorvo_updates.a" "$BUILD/src/platform/libkorvo_platform.a" \
  -lwim -lcurl -lcrypto -lz -pthread
now() { date +%s.%N; }
elapsed() { echo "$2 - $1" | bc; }
