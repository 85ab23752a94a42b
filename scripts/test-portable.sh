#!/usr/bin/env bash
# test-portable.sh [RELEASE_DIR]: runs the portable Linux release (default: builds it with
# scripts/build-portable.sh) in minimal Debian 11 and Debian 12 roots that hold only the desktop's
# libraries (libgl1, libx11-6, libfontconfig1 and what they need), as a player's machine would.
# In each root: its libraries resolve (ldd), --help, --version, --install of a disc image made by
# xorriso, --steam-art, --install-mod, --update-now against nginx on the loopback (the root shares the
# network) and the window on an Xvfb of this machine, with a screenshot kept in SHOTS (default
# build-portable/shots). The roots are cached in KORVO_CACHE (default ~/.cache/korvo). Needs root
# (chroot, mounts) and the Debian-linked build's kvpak (build/).
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
cache=$(realpath -m "${KORVO_CACHE:-$HOME/.cache/korvo}")
if [ -n "${1:-}" ]; then release=$(realpath "$1"); else scripts/build-portable.sh >/dev/null; release=$repo/build-portable/release; fi
shots=$(realpath -m "${SHOTS:-$repo/build-portable/shots}")
mkdir -p "$shots"
program=$release/KorvoLauncher
scripts/check-portable.sh "$program"
# The check itself: the Debian-linked build needs libraries outside the desktop's base.
cmake --build build --target KorvoLauncher >/dev/null
if scripts/check-portable.sh build/KorvoLauncher >/dev/null 2>&1; then
  echo "FAILED: check-portable.sh let the Debian-linked build pass" >&2; exit 1
fi
runtime_check=$(dirname "$release")/portable_runtime_check
[ -x "$runtime_check" ] || runtime_check=$repo/build-portable/portable_runtime_check
cmake --build build --target kvpak >/dev/null

work=$(mktemp -d)
mounted=() nginx_pid= xvfb_pid=
cleanup() {
  local i
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do umount "${mounted[i]}" 2>/dev/null || umount -l "${mounted[i]}" || true; done
  [ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAILED ($suite): $*" >&2; exit 1; }

# What the ways work on, made once: a disc image, a text pack, a release served by nginx.
mkdir -p "$work/disc" "$work/release/bin" "$work/www/dl" "$work/www/repos/tarnwick/korvo-recomp/releases" "$work/tmp"
printf 'BOOT2 = cdrom0:\\SLES_509.18;1\r\nVER = 1.00\r\nVMODE = PAL\r\n' >"$work/disc/SYSTEM.CNF"
head -c 3000000 /dev/urandom >"$work/disc/SLES_509.18"
head -c 5000000 /dev/urandom >"$work/disc/DATA.BIN"
xorriso -as mkisofs -quiet --norock -D -iso-level 3 -o "$work/disc.iso" "$work/disc" 2>/dev/null
printf 'greeting=Hello\n' >"$work/French.txt"
head -c 200000 /dev/urandom >"$work/release/bin/update-data.bin"
printf 'patched\n' >"$work/release/bin/notes.txt"
build/kvpak --version v9.9.9 "$work/release" "$work/www/dl/files.kvpak" >/dev/null
source scripts/nginx.sh
start_nginx "$work" "$work/www"
port=$nginx_port
printf '{"tag_name":"v9.9.9","assets":[{"name":"KorvoRecomp-files-linux-x86_64.kvpak","size":%s,"browser_download_url":"http://127.0.0.1:%s/dl/files.kvpak"}],"body":"test"}' \
  "$(stat -c %s "$work/www/dl/files.kvpak")" "$port" >"$work/www/repos/tarnwick/korvo-recomp/releases/latest"
source scripts/xvfb.sh
start_xvfb

for suite in bullseye bookworm; do
  root=$cache/$suite-desktop
  # What a run stopped half-way left mounted goes first.
  for dir in tmp/.X11-unix dev proc; do mountpoint -q "$root/$dir" 2>/dev/null && umount -l "$root/$dir"; done
  scripts/debian-root.sh "$suite" "$root" libgl1 libx11-6 libfontconfig1
  rm -rf --one-file-system "$root/korvo"
  mkdir -p "$root/korvo/game" "$root/korvo/home" "$root/korvo/art" "$root/tmp/.X11-unix"
  cp "$program" "$runtime_check" "$work/disc.iso" "$work/French.txt" "$root/korvo/"
  for dir in proc dev tmp/.X11-unix; do
    case $dir in proc) mount -t proc proc "$root/proc" ;; *) mount --bind "/$dir" "$root/$dir" ;; esac
    mounted+=("$root/$dir")
  done
  inside() {  # runs a command in the root with a player's environment and nothing of this machine's
    chroot "$root" /usr/bin/env -i PATH=/usr/bin:/bin HOME=/korvo/home LANG=C.UTF-8 DISPLAY="$DISPLAY" \
      BRNX_ROOT=/korvo/game KORVO_UPDATE_SERVER="http://127.0.0.1:$port" "$@"
  }
  echo "== Debian $suite ($(cat "$root/etc/debian_version"), glibc $(inside /usr/bin/ldd --version | head -n 1 | grep -oE '[0-9.]+$'))"
  libraries=$(inside /usr/bin/ldd /korvo/KorvoLauncher)
  echo "$libraries" | grep -q 'not found' && fail "libraries missing: $(echo "$libraries" | grep 'not found')"
  inside /korvo/portable_runtime_check >/dev/null || fail "the C++ runtime's check"
  inside /korvo/KorvoLauncher --help | grep -q -- '--update-now' || fail "--help"
  [ "$(inside /korvo/KorvoLauncher --version)" = "$("$program" --version)" ] || fail "--version"
  inside /korvo/KorvoLauncher --install /korvo/disc.iso >"$work/out.txt" 2>&1 || { cat "$work/out.txt"; fail "--install"; }
  cmp -s "$work/disc/DATA.BIN" "$(find "$root/korvo/game" -iname DATA.BIN | head -n 1)" || fail "--install left no DATA.BIN as on the disc"
  inside /korvo/KorvoLauncher --steam-art /korvo/art >"$work/out.txt" 2>&1 || { cat "$work/out.txt"; fail "--steam-art"; }
  [ "$(find "$root/korvo/art" -name '*.png' | wc -l)" -eq 4 ] || fail "--steam-art wrote $(ls "$root/korvo/art")"
  inside /korvo/KorvoLauncher --install-mod /korvo/French.txt >"$work/out.txt" 2>&1 || { cat "$work/out.txt"; fail "--install-mod"; }
  cmp -s "$work/French.txt" "$root/korvo/game/Packs/lang/French.txt" || fail "--install-mod put no French.txt into Packs/lang"
  inside /korvo/KorvoLauncher --update-now >"$work/out.txt" 2>&1 || { cat "$work/out.txt"; fail "--update-now"; }
  cmp -s "$work/release/bin/update-data.bin" "$root/korvo/game/bin/update-data.bin" || fail "--update-now fetched no bin/update-data.bin"
  # The window: its first frame on this machine's Xvfb, through the root's own GL and fontconfig.
  inside /usr/bin/env KORVO_FIRST_FRAME_FILE=/korvo/frame /korvo/KorvoLauncher >"$work/window.txt" 2>&1 &
  window=$!
  for _ in $(seq 300); do [ -e "$root/korvo/frame" ] && break; kill -0 "$window" 2>/dev/null || break; sleep 0.1; done
  [ -e "$root/korvo/frame" ] || { cat "$work/window.txt"; fail "the window showed no frame"; }
  sleep 1
  import -display "$DISPLAY" -window root "$shots/portable-$suite.png"
  kill "$window"; wait "$window" 2>/dev/null || true
  echo "   ldd, the C++ runtime, --help, --version, --install, --steam-art, --install-mod, --update-now, window: passed ($shots/portable-$suite.png)"
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do umount "${mounted[i]}"; done
  mounted=()
  rm -rf --one-file-system "$root/korvo"
done
