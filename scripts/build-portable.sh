#!/usr/bin/env bash
# build-portable.sh [OUTDIR]: builds the portable Linux release of the launcher into OUTDIR (default
# build-portable/release): KorvoLauncher (optimised, stripped, needing only glibc 2.31 or newer, X11,
# the system's OpenGL, fontconfig and freetype), KorvoLauncher.debug (its debug information, found by
# gdb through the program's debug link), KorvoLauncher.png and KorvoLauncher.desktop.
#
# It builds against a Debian 11 root (scripts/debian-root.sh) with the host's g++ and links the C++
# runtime statically. The root, the third-party sources and the libraries built from them are cached
# in KORVO_CACHE (default ~/.cache/korvo), so a second run rebuilds only the launcher.
# KORVO_VERSION=X.Y.Z builds the program under another version than the project's (release tests).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
out=$(realpath -m "${1:-build-portable/release}")
cache=$(realpath -m "${KORVO_CACHE:-$HOME/.cache/korvo}")
jobs=${KORVO_JOBS:-$(nproc)}
build=${KORVO_PORTABLE_BUILD:-$root/build-portable}

export KORVO_SYSROOT=$cache/bullseye-sysroot
export KORVO_PORTABLE_PREFIX=$cache/portable
scripts/debian-root.sh bullseye "$KORVO_SYSROOT" libc6-dev libx11-dev libxrandr-dev libxinerama-dev \
  libxcursor-dev libxi-dev libxext-dev libgl-dev libfontconfig-dev libfreetype-dev libssl-dev zlib1g-dev \
  nlohmann-json3-dev
# The root's absolute links (libc's loader, the -dev packages' .so links) would lead the linker out of it.
if [ ! -f "$KORVO_SYSROOT/.korvo-relative-links" ]; then
  find "$KORVO_SYSROOT/usr/lib" "$KORVO_SYSROOT/usr/lib64" -type l -lname '/*' | while read -r link; do
    ln -sfn "$(realpath -m --relative-to="$(dirname "$link")" "$KORVO_SYSROOT$(readlink "$link")")" "$link"
  done
  touch "$KORVO_SYSROOT/.korvo-relative-links"
fi
scripts/fetch-windows-sources.sh "$KORVO_PORTABLE_PREFIX/sources" imgui glfw3 libstb libarchive curl wimlib

# libcurl: HTTP and HTTPS only, OpenSSL for TLS (verified against the system's store), zlib.
if [ ! -f "$KORVO_PORTABLE_PREFIX/curl.done" ]; then
  echo "building libcurl" >&2
  rm -rf "$KORVO_PORTABLE_PREFIX/curl-build"
  cmake -S "$KORVO_PORTABLE_PREFIX/sources/curl" -B "$KORVO_PORTABLE_PREFIX/curl-build" -G Ninja -Wno-dev \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/portable-linux.cmake" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$KORVO_PORTABLE_PREFIX" -DCMAKE_POSITION_INDEPENDENT_CODE=ON \
    -DBUILD_SHARED_LIBS=OFF -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DENABLE_MANUAL=OFF -DHTTP_ONLY=ON \
    -DCURL_USE_OPENSSL=ON -DCURL_ZLIB=ON -DCURL_USE_LIBSSH2=OFF -DUSE_NGHTTP2=OFF -DCURL_USE_LIBPSL=OFF \
    -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DUSE_LIBIDN2=OFF -DCURL_DISABLE_LDAP=ON -DENABLE_UNIX_SOCKETS=OFF \
    -DCURL_CA_BUNDLE=/etc/ssl/certs/ca-certificates.crt -DCURL_CA_PATH=/etc/ssl/certs -DCURL_CA_FALLBACK=ON \
    >"$KORVO_PORTABLE_PREFIX/curl-build.log" 2>&1 || { tail -n 30 "$KORVO_PORTABLE_PREFIX/curl-build.log" >&2; exit 1; }
  cmake --build "$KORVO_PORTABLE_PREFIX/curl-build" -j"$jobs" --target install >>"$KORVO_PORTABLE_PREFIX/curl-build.log" 2>&1 ||
    { tail -n 30 "$KORVO_PORTABLE_PREFIX/curl-build.log" >&2; exit 1; }
  touch "$KORVO_PORTABLE_PREFIX/curl.done"
fi

cmake -S . -B "$build" -G Ninja -Wno-dev -DCMAKE_TOOLCHAIN_FILE="$root/cmake/portable-linux.cmake" \
  -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_C_FLAGS_RELEASE="-O2 -g -DNDEBUG" -DCMAKE_CXX_FLAGS_RELEASE="-O2 -g -DNDEBUG" -DKORVO_VERSION_OVERRIDE="${KORVO_VERSION:-}" >/dev/null
cmake --build "$build" -j"$jobs" --target KorvoLauncher portable_runtime_check

# The release folder: the program stripped, its debug information beside it, the icon and a menu entry.
mkdir -p "$out"
# The Release build leaves them so (korvo_split_debug): the program names KorvoLauncher.debug.
for file in KorvoLauncher.debug KorvoLauncher; do
  cp "$build/$file" "$out/$file.tmp" && mv "$out/$file.tmp" "$out/$file"
done
readelf --string-dump=.gnu_debuglink "$out/KorvoLauncher" | grep -q 'KorvoLauncher\.debug$' ||
  { echo "the program does not name KorvoLauncher.debug for its debug information" >&2; exit 1; }
cp "$build/resources/logo-256.png" "$out/KorvoLauncher.png.tmp" && mv "$out/KorvoLauncher.png.tmp" "$out/KorvoLauncher.png"
# The menu entry a desktop installs as it stands (the launcher on PATH); "Add to the applications menu"
# writes one that names the program where it is.
cat >"$out/KorvoLauncher.desktop.tmp" <<'ENTRY'
[Desktop Entry]
Type=Application
Name=Korvo Recomp Launcher
Comment=Install, update and start the PC port of Brennix
Exec=KorvoLauncher
Icon=KorvoLauncher
Terminal=false
Categories=Game;
ENTRY
mv "$out/KorvoLauncher.desktop.tmp" "$out/KorvoLauncher.desktop"
scripts/check-portable.sh "$out/KorvoLauncher"
echo "$out/KorvoLauncher"
