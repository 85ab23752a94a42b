#!/usr/bin/env bash
# The in-process LZMS decoder beside wimlib's on the same blocks: kvpak packages of a release-like folder
# (the system's own programs and libraries, text, some random bytes) at block sizes of 64 KiB, 1 MiB and
# kvpak's default 8 MiB; see bench/lzms_decoder_bench.cpp.
#
#   bench/lzms_decoder_bench.sh [BUILD_DIR]   default build; environment: ROUNDS=5, TREE_MIB=200
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
rounds=${ROUNDS:-5}
tree_mib=${TREE_MIB:-200}
cmake --build "$build" --target korvo_updates korvo_lzms_7zip kvpak >/dev/null

work=$(mktemp -d /tmp/lzms-decoder-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT
g++ -std=c++20 -O2 -Isrc -Itests bench/lzms_decoder_bench.cpp -o "$work/lzms_decoder_bench" \
  "$build/src/updates/libkorvo_lzms_7zip.a" "$build/src/updates/libkorvo_updates.a" \
  "$build/src/platform/libkorvo_platform.a" -lwim -lcurl -lcrypto -lz -pthread

# About a third machine code, a third text, the rest random bytes and runs.
mkdir -p "$work/tree/bin" "$work/tree/data"
third=$(( (tree_mib << 20) / 3 ))
size=0
for f in /usr/bin/* /usr/lib/x86_64-linux-gnu/*.so*; do
  [ -f "$f" ] && [ ! -L "$f" ] || continue
  cp "$f" "$work/tree/bin/"
  size=$((size + $(stat -c %s "$f")))
  [ "$size" -ge "$third" ] && break
done
# (head ends the pipes early: their writers' SIGPIPE is expected)
(find /usr/share/doc /usr/include -type f -size -200k 2>/dev/null | xargs cat 2>/dev/null | head -c "$third" > "$work/tree/data/text.txt") || true
head -c $((third / 2)) /dev/urandom > "$work/tree/data/noise.bin"
{ head -c $((third / 4)) /dev/zero; head -c $((third / 4)) /dev/urandom; } > "$work/tree/data/runs.bin"
echo "folder: $(du -sm "$work/tree" | cut -f1) MiB in $(find "$work/tree" -type f | wc -l) files" >&2

packages=()
for block in 65536 1048576 8388608; do
  "$build/kvpak" --block-size "$block" "$work/tree" "$work/$block.kvpak" >/dev/null
  packages+=("$work/$block.kvpak")
done
"$work/lzms_decoder_bench" "$rounds" "${packages[@]}"
