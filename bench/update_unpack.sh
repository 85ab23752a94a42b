#!/bin/bash
# Unpacking throughput of method-1 parts: our container reader around wimlib's LZMS decompressor beside
# wimlib's decompressor called alone on the same blocks, and beside wimlib-imagex applying a WIM of the
# same files compressed with LZMS in the same chunk size (the tool also writes the files, to tmpfs).
source "$(dirname "$0")/update_common.sh"
WORK=$(mktemp -d /tmp/korvo-bench-unpack-XXXXXX)
OUT=$(mktemp -d /dev/shm/korvo-bench-apply-XXXXXX)
trap 'rm -rf "$WORK" "$OUT"' EXIT
mkdir -p "$WORK/tree"
# Program files are what a release mostly holds: libraries of this system, about 200 MiB of them.
size=0
for f in $(find /usr/lib/x86_64-linux-gnu -maxdepth 1 -type f -name '*.so*' -size +200k | sort); do
  cp "$f" "$WORK/tree/"
  size=$((size + $(stat -c %s "$f")))
  [ $size -gt $((200 << 20)) ] && break
done
echo "tree: $(ls "$WORK/tree" | wc -l) files, $((size >> 20)) MiB"
t0=$(now); "$BUILD/kvpak" --block-size $((8 << 20)) "$WORK/tree" "$WORK/p.kvpak" >/dev/null; t1=$(now)
echo "kvpak: $(elapsed "$t0" "$t1") s, package $(( $(stat -c %s "$WORK/p.kvpak") >> 20 )) MiB"
"$BENCH_BIN" unpack "$WORK/p.kvpak"

wimlib-imagex capture "$WORK/tree" "$WORK/t.wim" --compress=LZMS --chunk-size=8M >/dev/null
t0=$(now); wimlib-imagex apply "$WORK/t.wim" 1 "$OUT" >/dev/null; t1=$(now)
took=$(elapsed "$t0" "$t1")
echo "wimlib-imagex apply (LZMS, 8M chunks, files to tmpfs): $took s, $(echo "$size / 1048576 / $took" | bc) MiB/s"
