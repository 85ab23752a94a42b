#!/usr/bin/env bash
# test-release.sh: the release loop end to end. scripts/make-release.sh refuses a bad tag, game files
# without the game's program and a non-empty OUTDIR, writing nothing; then makes release A and
# release B (another launcher version, one game file changed, one added). A player's folder gets A's
# Linux launcher alone, which installs A's files from nginx on the loopback (KORVO_UPDATE_SERVER); then
# B is published, A's launcher updates itself and the game to B, and B's launcher reports B. nginx's
# access log shows that the update to B fetched only the changed files' parts of the package.
# With --windows (as scripts/test.sh runs it), A's Windows launcher does the same under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
windows=0
[ "${1:-}" = --windows ] && windows=1
work=$(mktemp -d)
nginx_pid=
trap '[ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null; wait 2>/dev/null; rm -rf "$work"' EXIT
fail() { echo "FAILED: $*" >&2; exit 1; }

# The game's files of A, and of B: the game's program changed, one file added, the large one the same.
for platform in linux-x86_64 windows; do
  mkdir -p "$work/A/$platform/data"
  head -c $((8 << 20)) /dev/urandom >"$work/A/$platform/data/levels.bin"
  printf 'A\n' >"$work/A/$platform/data/version.txt"
done
printf '#!/bin/sh\necho game A\n' >"$work/A/linux-x86_64/ps2EntryRunner"
chmod +x "$work/A/linux-x86_64/ps2EntryRunner"
printf 'game A' >"$work/A/windows/ps2EntryRunner.exe"
cp -a "$work/A" "$work/B"
printf '#!/bin/sh\necho game B\n' >"$work/B/linux-x86_64/ps2EntryRunner"
printf 'game B' >"$work/B/windows/ps2EntryRunner.exe"
for platform in linux-x86_64 windows; do printf 'new in B\n' >"$work/B/$platform/data/added.txt"; done

# Refusals: exit 1, a message, and nothing written.
mkdir -p "$work/nogame/linux-x86_64" "$work/nogame/windows" "$work/full"
touch "$work/full/kept"
refused() {  # refused WHAT EXPECTED_MESSAGE_PART ARGS...
  local what=$1 expected=$2; shift 2
  local code=0
  scripts/make-release.sh "$@" >"$work/refusal.txt" 2>&1 || code=$?
  [ "$code" -eq 1 ] || fail "$what: exit $code, not 1"
  grep -q "$expected" "$work/refusal.txt" || fail "$what: said $(cat "$work/refusal.txt")"
}
refused "a tag that is no version" "not a plain version" v1.2-beta "$work/A" "$work/out-bad"
refused "a tag with a path in it" "not a plain version" "../1.2" "$work/A" "$work/out-bad"
refused "game files without the game's program" "does not hold the game's program" v1.0 "$work/nogame" "$work/out-bad"
refused "a non-empty OUTDIR" "is not empty" v1.0 "$work/A" "$work/full"
[ ! -e "$work/out-bad" ] || fail "a refused release wrote $work/out-bad"
[ "$(ls -A "$work/full")" = kept ] || fail "a refused release changed the non-empty OUTDIR"
[ -z "$(ls -A "$work" | grep '^\.release-')" ] || fail "a refused release left its staging folder"
echo "make-release refusals: passed"

www=$work/www
source scripts/nginx.sh
start_nginx "$work" "$www" '$request_uri $bytes_sent'
port=$nginx_port
for tag in v0.8.0 v0.9.0; do
  start=$(date +%s)
  letter=A; [ $tag = v0.9.0 ] && letter=B
  KORVO_DOWNLOAD_BASE=http://127.0.0.1:$port/dl/$tag scripts/make-release.sh $tag "$work/$letter" "$www/dl/$tag" >/dev/null
  echo "release $tag made in $(( $(date +%s) - start )) s"
done
mkdir -p "$www/repos/tarnwick/korvo-recomp/releases" "$work/tmp"
publish() { cp "$www/dl/$1/release.json" "$www/repos/tarnwick/korvo-recomp/releases/latest"; }
export KORVO_UPDATE_SERVER=http://127.0.0.1:$port
served() {  # bytes nginx sent for URIs matching $1 since line $2 of the access log
  tail -n +"$(($2 + 1))" "$work/access.log" | awk -v pattern="$1" '$1 ~ pattern { sum += $2 } END { print sum + 0 }'
}
log_lines() { wc -l <"$work/access.log" 2>/dev/null || echo 0; }

check_loop() {  # check_loop PLATFORM LAUNCHER PACKAGE RUN...: the player's folder, A, then B
  local platform=$1 launcher=$2 package=$3; shift 3
  local player=$work/player-$platform
  mkdir -p "$player"
  cp "$www/dl/v0.8.0/$launcher" "$player/$launcher"
  publish v0.8.0
  (cd "$player" && "$@" "$player/$launcher" --update-now) >"$work/update.txt" 2>&1 || { cat "$work/update.txt"; fail "$platform: installing A"; }
  cmp -s "$work/A/$platform/data/levels.bin" "$player/data/levels.bin" || fail "$platform: A's files were not installed"
  publish v0.9.0
  local mark
  mark=$(log_lines)
  (cd "$player" && "$@" "$player/$launcher" --update-now) >"$work/update.txt" 2>&1 || { cat "$work/update.txt"; fail "$platform: updating to B"; }
  local version
  version=$(cd "$player" && "$@" "$player/$launcher" --version | tr -d '\r')
  [ "$version" = 0.9.0 ] || fail "$platform: the launcher reports $version after the update, not 0.9.0"
  for file in data/added.txt data/version.txt; do cmp -s "$work/B/$platform/$file" "$player/$file" || fail "$platform: $file is not B's"; done
  local program=ps2EntryRunner
  [ "$platform" = windows ] && program=ps2EntryRunner.exe
  cmp -s "$work/B/$platform/$program" "$player/$program" || fail "$platform: the game's program is not B's"
  local bytes whole
  bytes=$(served "/dl/v0.9.0/$package" "$mark")
  whole=$(stat -c %s "$www/dl/v0.9.0/$package")
  # The large file is the same in A and B: all but its 8 MiB (and the answers' headers) is fetched, the
  # new launcher included.
  [ "$bytes" -gt $((1 << 20)) ] && [ "$bytes" -lt $((whole - (8 << 20) + 16384)) ] ||
    fail "$platform: the update to B fetched $bytes bytes of the $whole-byte package"
  echo "$platform: A installed, A updated itself and the game to B, B reports $version; fetched $bytes of $whole bytes of $package"
}
check_loop linux-x86_64 KorvoLauncher KorvoRecomp-files-linux-x86_64.kvpak env
if [ $windows = 1 ]; then
  check_loop windows KorvoLauncher.exe KorvoRecomp-files.kvpak env KORVO_BUILD_DIR="$repo/build-windows-release" "$repo/scripts/wine-run.sh"
fi
