#!/usr/bin/env bash
# CTest's emulator for the Windows tests that show windows (the dialogs): the program runs under Wine on
# a virtual display of its own, picked by Xvfb itself (-displayfd) so that tests running at once never meet.
set -euo pipefail
answer=$(mktemp)
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$answer" >/dev/null 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null || true; rm -f "$answer"' EXIT
for _ in $(seq 100); do grep -q . "$answer" && break; sleep 0.1; done
number=$(head -n 1 "$answer")
[ -n "$number" ] || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$number"
"$(dirname "$0")/../../scripts/wine-run.sh" "$@"
