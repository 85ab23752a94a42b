#!/usr/bin/env bash
# Builds the Windows program (build-windows/KorvoLauncher.exe) with mingw-w64 from the same sources and
# runs its tests under Wine. The Linux build comes first: its kvpak makes the packages the tests serve.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

jobs=${KORVO_JOBS:-$(nproc)}
cmake -S . -B build -G Ninja -Wno-dev >/dev/null
cmake --build build -j"$jobs" --target kvpak
cmake -S . -B build-windows -G Ninja -Wno-dev -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
  -DKORVO_LINUX_BUILD="$PWD/build" >/dev/null
cmake --build build-windows -j"$jobs"
# The prefix is made once before the tests start, not by the first few at once.
KORVO_BUILD_DIR=$PWD/build-windows scripts/wine-run.sh build-windows/KorvoLauncher.exe --version >/dev/null
ctest --test-dir build-windows -j"$jobs" --timeout 600 --output-on-failure "$@"
