#!/usr/bin/env bash
# SHA-256's own speed in the Linux program (OpenSSL) and in the Windows program under Wine (the in-process
# digest, 7-Zip's, which stands in for Wine's slower CNG there),
# with bench/sha256_speed.cpp built against each build's libraries: how much of the Windows update check's
# hashing time is the digest itself.
#
#   bench/sha256_speed.sh [LINUX_BUILD] [WINDOWS_BUILD]   defaults build, build-windows; MIB=256, THREADS
set -euo pipefail
cd "$(dirname "$0")/.."
linux_build=$(realpath "${1:-build}")
windows_build=$(realpath "${2:-build-windows}")
mib=${MIB:-256}
threads=${THREADS:-$(nproc)}
cmake --build "$linux_build" --target korvo_updates >/dev/null
cmake --build "$windows_build" --target korvo_updates korvo_sha256_7zip >/dev/null
work=$(mktemp -d /tmp/sha256-speed-XXXXXX)
trap 'rm -rf "$work"' EXIT
g++ -std=c++20 -O2 -Isrc bench/sha256_speed.cpp -o "$work/sha256_speed" \
  "$linux_build/src/updates/libkorvo_updates.a" "$linux_build/src/platform/libkorvo_platform.a" -lcrypto -pthread
x86_64-w64-mingw32-g++-posix -std=c++20 -O2 -Isrc bench/sha256_speed.cpp -o "$work/sha256_speed.exe" -static \
  "$windows_build/src/updates/libkorvo_updates.a" "$windows_build/src/updates/libkorvo_sha256_7zip.a" \
  "$windows_build/src/platform/libkorvo_platform.a" -lbcrypt
echo "Linux (OpenSSL):    $("$work/sha256_speed" "$mib" "$threads")"
echo "Windows under Wine: $(KORVO_BUILD_DIR=$windows_build scripts/wine-run.sh "$work/sha256_speed.exe" "$mib" "$threads" | tr -d '\r')"
