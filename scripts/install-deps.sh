#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the benchmarks need; only what is missing.
set -euo pipefail

packages=(
  # build
  cmake ninja-build g++ pkg-config
  libglfw3-dev libgl-dev libimgui-dev libstb-dev libfontconfig-dev
  libcurl4-openssl-dev libssl-dev libwim-dev libarchive-dev nlohmann-json3-dev
  libgtest-dev librsvg2-bin libx11-dev
  zlib1g-dev
  # the Windows build and its tests
  g++-mingw-w64-x86-64-posix libz-mingw-w64-dev dpkg-dev wine64
  # the portable release: its Debian 11 root, and the minimal roots it is tested in
  debootstrap
  # tests: real peers and a display
  xorriso genisoimage ipxe libarchive-tools nginx-light openssl wimtools zip python3 python3-vdf python3-pil
  xvfb xdotool x11-apps x11-utils imagemagick openbox zenity
  # fonts: the stand-in for Segoe UI in the Wine window tests, faces for the Linux window, a fallback for CJK
  fonts-liberation fonts-dejavu-core fonts-droid-fallback
  # tests: stopping a process at a chosen system call, and the order of writes, flushes and renames
  strace
  # benchmarks
  time
  # fuzzing: clang and its libFuzzer runtime
  clang libclang-rt-dev
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "missing packages: ${missing[*]} (run this script as root to install them)" >&2
  exit 1
fi
echo "installing: ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq "${missing[@]}" >/dev/null
