#!/usr/bin/env bash
# CTest's emulator for the Windows tests that show windows (the dialogs): the program runs under Wine on a
# virtual display of its own, in a prefix of its own. Wine's desktop process keeps the display of the
# program that started it, and the other tests of the build's prefix run without one; so the tests that
# use this take turns (one lock), and the prefix's server ends with each run and its display.
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
build=${KORVO_BUILD_DIR:-}
if [ -z "$build" ]; then
  build=$(dirname "$(realpath "$1")")
  while [ "$build" != / ] && [ ! -f "$build/CMakeCache.txt" ]; do build=$(dirname "$build"); done
fi
. "$source_dir/scripts/xvfb.sh"
export WINEPREFIX=$build/wineprefix-display
xvfb_pid=
cleanup() {
  /usr/lib/wine/wineserver -k 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
}
trap cleanup EXIT
start_xvfb
"$source_dir/scripts/wine-run.sh" "$@"
