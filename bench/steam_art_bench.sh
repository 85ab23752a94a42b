#!/usr/bin/env bash
# The Steam pictures: KorvoLauncher --steam-art, without a display, for each set (the launcher's own
# pictures from its logo and title; the HD pack's from six textures) beside ImageMagick's convert making
# the same four canvases with one resize and one composite each, in one process, in one run. Prints the
# median wall time of each and the ratio (ours / convert). With LAUNCHER_BEFORE (another build's
# KorvoLauncher) that one runs in every round too, and the ratio ours / before is printed as well.
#
#   bench/steam_art_bench.sh [BUILD_DIR]     default build; environment: ROUNDS=11, BENCH_DIR=/tmp,
#                                            LAUNCHER_BEFORE
set -euo pipefail

build_dir=${1:-build}
launcher=$(realpath "$build_dir/KorvoLauncher")
logo=$(realpath "$build_dir/resources/logo-1024.png")
rounds=${ROUNDS:-11}
for tool in convert /usr/bin/python3; do
  command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 1; }
done

work=$(mktemp -d -p "${BENCH_DIR:-/tmp}" steam-art-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT
unset DISPLAY WAYLAND_DISPLAY BRNX_SETTINGS

# The HD pack: six textures of the sizes such packs use, with noise so they compress like real art.
mkdir -p "$work/hd/Packs/replacements" "$work/plain"
/usr/bin/python3 - "$work/hd/Packs/replacements" <<'PY'
import sys
from PIL import Image
folder = sys.argv[1]
textures = {'7a03b91e0f47047c': (512, 768), '931f4356ea81a701': (512, 768), '4e792bee6537120b': (1024, 528),
            'f1b202457a920c39': (1024, 512), '4a779e264b942202': (256, 512), '203257ea34e05761': (256, 512)}
for number, (key, size) in enumerate(textures.items()):
    noise = Image.effect_noise(size, 40 + 10 * number)
    picture = Image.merge('RGBA', (noise, noise.rotate(90, expand=False), Image.linear_gradient('L').resize(size), noise))
    picture.save(f'{folder}/{key}-bench.png')
PY
tex=$work/hd/Packs/replacements

now_ms() { echo $(( $(date +%s%N) / 1000000 )); }
median() { sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }

# convert with the same canvases: a gradient (or a black or transparent ground), one resized input on it.
# The launcher's hero has no logo; convert still puts one on it, so that every canvas costs the same steps.
# convert runs as Debian builds it (OpenMP threads); the launcher draws its four pictures side by side too.
convert_launcher() {
  local out=$1 g="gradient:rgb(58,14,14)-rgb(21,21,23)"
  convert \
    \( -size 600x900 "$g" \( "$logo" -resize 440x440 \) -geometry +80+150 -composite -write "$out/1p.png" \) \
    \( -size 920x430 "$g" \( "$logo" -resize 340x340 \) -geometry +40+45 -composite -write "$out/1.png" \) \
    \( -size 1920x620 "$g" \( "$logo" -resize 200x200 \) -geometry +0+0 -composite -write "$out/1_hero.png" \) \
    \( -size 1200x400 xc:none \( "$logo" -resize 400x400 \) -geometry +0+0 -composite -write "$out/1_logo.png" \) \
    null:
}
convert_hd() {
  local out=$1
  convert \
    \( -size 600x900 xc:black \( "$tex/931f4356ea81a701-bench.png" -resize 600x900^ -extent 600x900 \) -composite -write "$out/1p.png" \) \
    \( -size 920x430 xc:black \( "$tex/4e792bee6537120b-bench.png" -resize 920x430^ -extent 920x430 \) -composite -write "$out/1.png" \) \
    \( -size 1920x620 xc:black \( "$tex/4e792bee6537120b-bench.png" -resize 1920x620^ -extent 1920x620 \) -composite -write "$out/1_hero.png" \) \
    \( -size 1200x600 xc:none \( "$tex/f1b202457a920c39-bench.png" -resize 1200x \) -composite -write "$out/1_logo.png" \) \
    null:
}

declare -A times
for round in $(seq "$rounds"); do
  for set in plain hd; do
    out=$work/out-$set-$round
    # With a build to compare, the two take turns at going first.
    order=ours
    [ -n "${LAUNCHER_BEFORE:-}" ] && order=$( ((round % 2)) && echo "ours before" || echo "before ours")
    for who in $order; do
      program=$launcher
      [ "$who" = before ] && program=$LAUNCHER_BEFORE
      rm -rf "$out"
      start=$(now_ms)
      BRNX_ROOT=$work/$set "$program" --steam-art "$out" >/dev/null
      times[$who-$set]+="$(( $(now_ms) - start )) "
    done
    mkdir -p "$out-convert"
    start=$(now_ms)
    if [ "$set" = plain ]; then convert_launcher "$out-convert"; else convert_hd "$out-convert"; fi
    times[convert-$set]+="$(( $(now_ms) - start )) "
    rm -rf "$out" "$out-convert"
  done
done
# The HD run must have drawn from the textures (it writes the JSON file only then).
BRNX_ROOT=$work/hd "$launcher" --steam-art "$work/check" >/dev/null
[ -f "$work/check/1.json" ] || { echo "the HD run did not use the textures" >&2; exit 1; }

echo "--steam-art, median of $rounds rounds on $(nproc) cores (load $(cut -d' ' -f1 /proc/loadavg)):"
for set in plain hd; do
  ours=$(tr ' ' '\n' <<<"${times[ours-$set]}" | grep . | median)
  peer=$(tr ' ' '\n' <<<"${times[convert-$set]}" | grep . | median)
  name=$([ "$set" = plain ] && echo "launcher's pictures" || echo "HD pack pictures   ")
  awk -v n="$name" -v o="$ours" -v p="$peer" 'BEGIN {printf "  %s  KorvoLauncher %4d ms   convert %4d ms   ratio %.2f\n", n, o, p, o / p}'
  if [ -n "${LAUNCHER_BEFORE:-}" ]; then
    before=$(tr ' ' '\n' <<<"${times[before-$set]}" | grep . | median)
    awk -v n="$name" -v o="$ours" -v b="$before" 'BEGIN {printf "  %s  before        %4d ms   ratio ours / before %.3f\n", n, b, o / b}'
  fi
done
