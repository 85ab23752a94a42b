#!/usr/bin/env bash
# debian-root.sh SUITE DIR [PACKAGE...]: makes DIR a minimal Debian root of SUITE (bullseye, bookworm)
# with `debootstrap --variant=minbase` and the named packages, from the Debian mirror of the machine's
# own apt sources. Cached: a root already made with the same suite and packages is kept as it is; any
# other is made anew (in DIR.new, renamed into place when whole).
set -euo pipefail
suite=$1 dir=$(realpath -m "$2"); shift 2
packages=$(printf '%s\n' "$@" | sort -u | paste -sd, -)
wanted="$suite $packages"
[ -f "$dir/.korvo-root" ] && [ "$(cat "$dir/.korvo-root")" = "$wanted" ] && exit 0

command -v debootstrap >/dev/null || {
  echo "debootstrap is needed to make the Debian $suite root (apt-get install debootstrap)" >&2; exit 1; }
# The first Debian archive among the machine's sources (one-line and deb822 forms), security excluded.
mirror=$( (cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources 2>/dev/null || true) |
  grep -v '^[[:space:]]*#' | grep -oE '(https?|file)://[^[:space:]]*/debian/?([[:space:]]|$)' | head -n 1 | tr -d '[:space:]' || true)
[ -n "$mirror" ] || { echo "no Debian archive in the machine's apt sources" >&2; exit 1; }

echo "making a Debian $suite root in $dir (from $mirror)" >&2
# A root that something is still mounted in (a test stopped half-way) is never removed: the removal would
# reach into the mounted folders.
if grep -qF " $dir/" /proc/self/mounts; then
  echo "$dir has file systems mounted in it; unmount them first" >&2; exit 1
fi
mkdir -p "$(dirname "$dir")"
rm -rf --one-file-system "$dir.new"
include=()
[ -n "$packages" ] && include=(--include="$packages")
debootstrap --variant=minbase "${include[@]}" "$suite" "$dir.new" "$mirror" >"$dir.log" 2>&1 || {
  tail -n 20 "$dir.log" >&2; echo "debootstrap $suite failed (log: $dir.log)" >&2; exit 1; }
printf '%s\n' "$wanted" >"$dir.new/.korvo-root"
rm -rf --one-file-system "$dir"
mv "$dir.new" "$dir"
