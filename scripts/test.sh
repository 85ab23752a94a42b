#!/usr/bin/env bash
# Builds the launcher and runs every test: once as built, case by case and then each test program whole
# with its cases shuffled (the seed is printed; KORVO_SHUFFLE_SEED repeats it), once under
# AddressSanitizer and UndefinedBehaviorSanitizer, and the threaded tests once more under
# ThreadSanitizer; the portable release in minimal Debian 11 and 12 roots, and a release updating
# itself to the next; then the same suites built for Windows, under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

jobs=$(nproc)
build() {
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja -Wno-dev "$@" >/dev/null
  cmake --build "$dir" -j"$jobs"
}
run_tests() {
  local dir=$1; shift
  ctest --test-dir "$dir" -j"$jobs" --timeout 600 --output-on-failure "$@"
}

build build
run_tests build
# Whole and shuffled: a case that leans on what another left behind fails here.
scripts/run-shuffled.py build "$jobs"

build build-asan -DKORVO_SANITIZE=address,undefined
ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1 \
  LSAN_OPTIONS=suppressions=$PWD/tests/support/lsan.supp run_tests build-asan

build build-tsan -DKORVO_SANITIZE=thread
TSAN_OPTIONS=halt_on_error=1 run_tests build-tsan -L thread

# The portable Linux release, in minimal Debian 11 and 12 roots (the roots and libraries are cached).
scripts/test-portable.sh
# A release made twice (make-release.sh), the first updating itself to the second through nginx, the
# Linux program and the Windows one under Wine.
scripts/test-release.sh --windows

# The fuzz targets replay their seeds and every reproducer once (a clang build of its own).
scripts/fuzz.sh --replay

# The Windows program, cross-built with mingw-w64, and its tests under Wine.
scripts/test-windows.sh
