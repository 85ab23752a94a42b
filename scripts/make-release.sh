#!/usr/bin/env bash
# make-release.sh TAG GAMEFILES OUTDIR: makes a release of the port.
#
#   TAG        a plain version: 1.2.3 or v1.2.3 (two to four numbers); the launchers are built under it
#   GAMEFILES  the game's files for each platform, as the port's maintainers build them:
#              GAMEFILES/linux-x86_64/ (with ps2EntryRunner) and GAMEFILES/windows/ (with ps2EntryRunner.exe)
#   OUTDIR     an empty or missing folder that receives the release
#
# Builds both launchers in release mode (the portable Linux program, scripts/build-portable.sh, and the
# Windows program with mingw-w64), each stripped with its debug information in a file beside it; lays
# each platform's files out (its launcher beside the game's files) and packs them with tools/kvpak into
# KorvoRecomp-files-linux-x86_64.kvpak and KorvoRecomp-files.kvpak. OUTDIR then holds those packages,
# the two programs, their debug files, the Linux icon and menu entry, and release.json: the release as
# the updater reads it (tag_name, body, and each asset's name, size, sha256 digest and download address
# KORVO_DOWNLOAD_BASE/NAME; by default the port's GitHub release of TAG). To serve it from a mirror,
# put release.json at repos/tarnwick/korvo-recomp/releases/latest under the server's root and point
# KORVO_UPDATE_SERVER at it. The builds are kept (build-portable, build-windows-release) so a second
# release recompiles little.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
refuse() { echo "make-release: $*" >&2; exit 1; }
[ $# -eq 3 ] || refuse "usage: scripts/make-release.sh TAG GAMEFILES OUTDIR"
tag=$1 gamefiles=$2 out=$3
[[ $tag =~ ^v?[0-9]+(\.[0-9]+){1,3}$ ]] || refuse "the tag \"$tag\" is not a plain version (such as 1.2.3 or v1.2.3)"
version=${tag#v}
[ -d "$gamefiles" ] || refuse "the game's files $gamefiles are not a folder"
[ -f "$gamefiles/linux-x86_64/ps2EntryRunner" ] ||
  refuse "$gamefiles/linux-x86_64 does not hold the game's program (ps2EntryRunner)"
[ -f "$gamefiles/windows/ps2EntryRunner.exe" ] ||
  refuse "$gamefiles/windows does not hold the game's program (ps2EntryRunner.exe)"
if [ -e "$out" ]; then
  [ -d "$out" ] || refuse "$out is not a folder"
  [ -z "$(ls -A "$out")" ] || refuse "$out is not empty"
fi
gamefiles=$(realpath "$gamefiles")
out=$(realpath -m "$out")
base=${KORVO_DOWNLOAD_BASE:-https://github.com/tarnwick/korvo-recomp/releases/download/$tag}
jobs=${KORVO_JOBS:-$(nproc)}
cache=$(realpath -m "${KORVO_CACHE:-$HOME/.cache/korvo}")
scripts/install-deps.sh

# Everything is made in a folder beside OUTDIR and renamed into place when whole.
mkdir -p "$(dirname "$out")"
stage=$(mktemp -d "$(dirname "$out")/.release-XXXXXX")
trap 'rm -rf "$stage"' EXIT
mkdir -p "$stage/assets" "$stage/linux-x86_64" "$stage/windows"

echo "building the Linux launcher $version" >&2
KORVO_VERSION=$version scripts/build-portable.sh "$stage/linux" >/dev/null
[ "$("$stage/linux/KorvoLauncher" --version)" = "$version" ] || refuse "the Linux launcher was not built as $version"

echo "building the Windows launcher $version" >&2
windows_build=${KORVO_WINDOWS_RELEASE_BUILD:-$repo/build-windows-release}
cmake -S . -B "$windows_build" -G Ninja -Wno-dev -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_FLAGS_RELEASE="-O2 -g -DNDEBUG" -DCMAKE_CXX_FLAGS_RELEASE="-O2 -g -DNDEBUG" \
  -DKORVO_THIRD_PARTY="$cache/portable/sources" -DKORVO_VERSION_OVERRIDE="$version" >/dev/null
cmake --build "$windows_build" -j"$jobs" --target KorvoLauncher >/dev/null
# The Release build leaves the program stripped beside its debug information (korvo_split_debug).
mkdir -p "$stage/win"
cp "$windows_build/KorvoLauncher.exe" "$windows_build/KorvoLauncher.exe.debug" "$stage/win/"
cmake -S . -B build -G Ninja -Wno-dev >/dev/null
cmake --build build -j"$jobs" --target kvpak >/dev/null

# Each platform's files: the game's as the maintainers gave them, the launcher beside its program.
cp -a "$gamefiles/linux-x86_64/." "$stage/linux-x86_64/"
cp "$stage/linux/KorvoLauncher" "$stage/linux-x86_64/KorvoLauncher"
cp -a "$gamefiles/windows/." "$stage/windows/"
cp "$stage/win/KorvoLauncher.exe" "$stage/windows/KorvoLauncher.exe"
build/kvpak --version "$tag" "$stage/linux-x86_64" "$stage/assets/KorvoRecomp-files-linux-x86_64.kvpak" >/dev/null
build/kvpak --version "$tag" "$stage/windows" "$stage/assets/KorvoRecomp-files.kvpak" >/dev/null
cp "$stage/linux/KorvoLauncher" "$stage/linux/KorvoLauncher.debug" "$stage/linux/KorvoLauncher.png" \
  "$stage/linux/KorvoLauncher.desktop" "$stage/win/KorvoLauncher.exe" "$stage/win/KorvoLauncher.exe.debug" "$stage/assets/"

python3 - "$stage/assets" "$tag" "$base" >"$stage/assets/release.json" <<'PY'
import hashlib, json, os, sys
folder, tag, base = sys.argv[1], sys.argv[2], sys.argv[3].rstrip("/")
assets = []
for name in sorted(os.listdir(folder)):
    if name == "release.json":
        continue
    digest = hashlib.sha256()
    with open(os.path.join(folder, name), "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            digest.update(block)
    assets.append({"name": name, "size": os.path.getsize(os.path.join(folder, name)),
                   "digest": "sha256:" + digest.hexdigest(), "browser_download_url": base + "/" + name})
json.dump({"tag_name": tag, "name": tag, "body": "Release " + tag, "assets": assets}, sys.stdout, indent=2)
PY

[ -d "$out" ] && rmdir "$out"
mv "$stage/assets" "$out"
echo "$out"
