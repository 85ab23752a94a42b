#!/bin/bash
# The export of the save onto an 8 MB card (with spare bytes, holding the game's folder and another's),
# timed in the process (bench/card_export_bench.cpp) and as the whole `KorvoLauncher --export-card` run
# (its start included), beside a plain copy of the card file through a temporary and a rename (cp then
# mv), and the same copy flushed to disk before its rename (what the export does: its new card file is
# on the disk before it takes the card's name). Rounds interleave them; medians are printed.
#
#   bench/card_export_bench.sh     environment: ROUNDS=15, BUILD (default build)
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${BUILD:-$ROOT/build}
cmake --build "$BUILD" --target KorvoLauncher korvo_saves >/dev/null
WORK=$(mktemp -d /tmp/korvo-bench-card-XXXXXX)
trap 'rm -rf "$WORK"' EXIT
rounds=${ROUNDS:-15}

mkdir -p "$WORK/tree/BESLES-50918" "$WORK/tree/BASLUS-20764" "$WORK/root/game/mc0/BESLES-50918"
head -c 198876 /dev/urandom > "$WORK/tree/BESLES-50918/BESLES-50918"
head -c 2000000 /dev/urandom > "$WORK/tree/BASLUS-20764/BASLUS-20764"
head -c 198876 /dev/urandom > "$WORK/root/game/mc0/BESLES-50918/BESLES-50918"
head -c 964 /dev/urandom > "$WORK/root/game/mc0/BESLES-50918/icon.sys"
head -c 33688 /dev/urandom > "$WORK/root/game/mc0/BESLES-50918/view.ico"
python3 "$ROOT/tests/saves/make_card.py" "$WORK/card.ps2" "$WORK/tree" --ecc
g++ -std=c++20 -O2 -I"$ROOT/src" "$ROOT/bench/card_export_bench.cpp" -o "$WORK/card_export_bench" \
  "$BUILD/src/saves/libkorvo_saves.a" "$BUILD/src/game/libkorvo_game.a" "$BUILD/src/platform/libkorvo_platform.a" -pthread

ms() { echo "($(date +%s%N) - $1) / 1000000" | bc -l; }
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
: > "$WORK/export" ; : > "$WORK/copy" ; : > "$WORK/flushed" ; : > "$WORK/inside"
for _ in $(seq 1 "$rounds"); do
  "$WORK/card_export_bench" "$WORK/root/game/mc0/BESLES-50918" "$WORK/card.ps2" >> "$WORK/inside"
  start=$(date +%s%N)
  BRNX_ROOT="$WORK/root" DISPLAY= "$BUILD/KorvoLauncher" --export-card "$WORK/card.ps2" >/dev/null
  ms "$start" >> "$WORK/export"
  start=$(date +%s%N)
  cp "$WORK/card.ps2" "$WORK/card.ps2.tmp" && mv "$WORK/card.ps2.tmp" "$WORK/card.ps2"
  ms "$start" >> "$WORK/copy"
  start=$(date +%s%N)
  cp "$WORK/card.ps2" "$WORK/card.ps2.tmp" && sync "$WORK/card.ps2.tmp" && mv "$WORK/card.ps2.tmp" "$WORK/card.ps2"
  ms "$start" >> "$WORK/flushed"
done
python3 "$ROOT/tests/saves/check_card.py" "$WORK/card.ps2" >/dev/null
i=$(median < "$WORK/inside"); e=$(median < "$WORK/export"); c=$(median < "$WORK/copy"); f=$(median < "$WORK/flushed")
printf 'cp+mv %.1f ms, cp+sync+mv %.1f ms\n' "$c" "$f"
printf 'export in the process %.1f ms: %.2f x cp+mv, %.2f x cp+sync+mv\n' "$i" "$(echo "$i / $c" | bc -l)" "$(echo "$i / $f" | bc -l)"
printf 'KorvoLauncher --export-card %.1f ms: %.2f x cp+mv, %.2f x cp+sync+mv\n' "$e" "$(echo "$e / $c" | bc -l)" \
  "$(echo "$e / $f" | bc -l)"
