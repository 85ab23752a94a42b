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
# Once in CI a Wine process ended at its start, in 0.01 s and before the program printed a line; the
# case passes in every run here and on Linux, where the same cases also run shuffled and under the
# sanitizers. So up to three failed cases run once more on their own, named on standard error; more
# failures, or a second failure of one, fail the run.
if ctest --test-dir build-windows -j"$jobs" --timeout 600 --output-on-failure "$@"; then exit 0; fi
failed=build-windows/Testing/Temporary/LastTestsFailed.log
[ -s "$failed" ] && [ "$(wc -l <"$failed")" -le 3 ] || exit 8
echo "Running once more under Wine, one at a time: $(cut -d: -f2 "$failed" | paste -sd' ')" >&2
ctest --test-dir build-windows --rerun-failed --timeout 600 --output-on-failure
