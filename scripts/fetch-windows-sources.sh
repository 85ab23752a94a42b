#!/usr/bin/env bash
# Fetches the third-party sources the Windows build compiles with the cross compiler (Dear ImGui, GLFW,
# stb, libarchive, 7-Zip's LZMS decoder) with `apt-get source`, into DEST (default
# build-windows/third_party); PACKAGE... fetches only those (the Linux build's tests need one of them). The sources list is the
# machine's own apt sources with deb-src in place of deb, written with private lists and state folders
# under DEST/apt and passed to apt-get with -o options: the machine's apt configuration stays untouched.
# Idempotent: a package already unpacked is not fetched again.
set -euo pipefail
cd "$(dirname "$0")/.."

dest=$(realpath -m "${1:-build-windows/third_party}")
packages=(imgui glfw3 libstb libarchive 7zip)
# Other callers name their own set after DEST.
[ $# -gt 1 ] && packages=("${@:2}")

missing=()
for p in "${packages[@]}"; do [ -f "$dest/$p.done" ] || missing+=("$p"); done
[ ${#missing[@]} -eq 0 ] && exit 0

apt_dir=$dest/apt
mkdir -p "$apt_dir/sources.list.d" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/etc"
: >"$apt_dir/etc/sources.list"

# One-line lists: every "deb" line becomes "deb-src" (options in brackets kept).
for list in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
  [ -f "$list" ] || continue
  sed -n -E 's/^[[:space:]]*deb([[:space:]])/deb-src\1/p' "$list" >>"$apt_dir/etc/sources.list"
done
# deb822 files: the "Types:" field of each entry gets deb-src.
for sources in /etc/apt/sources.list.d/*.sources; do
  [ -f "$sources" ] || continue
  sed -E 's/^Types:.*$/Types: deb-src/' "$sources" >"$apt_dir/sources.list.d/$(basename "$sources")"
done

apt_options=(
  -o "Dir::Etc::SourceList=$apt_dir/etc/sources.list"
  -o "Dir::Etc::SourceParts=$apt_dir/sources.list.d"
  -o "Dir::State::Lists=$apt_dir/lists"
  -o "Dir::Cache=$apt_dir/cache"
  -o "Dir::State::status=/var/lib/dpkg/status"
  -o "Debug::NoLocking=1"
  # apt drops to its own user for downloads; that user cannot write into a root-owned build folder.
  -o "APT::Sandbox::User=$(id -un)"
)

echo "fetching sources: ${missing[*]}" >&2
apt-get "${apt_options[@]}" -qq update
mkdir -p "$dest/src"
for p in "${missing[@]}"; do
  rm -rf "${dest:?}/src/$p"
  mkdir -p "$dest/src/$p"
  (cd "$dest/src/$p" && apt-get "${apt_options[@]}" -qq source "$p" >/dev/null)
  # The unpacked tree is the one folder apt-get source made beside the downloaded files.
  tree=$(find "$dest/src/$p" -mindepth 1 -maxdepth 1 -type d | head -n 1)
  [ -n "$tree" ] || { echo "apt-get source $p unpacked nothing" >&2; exit 1; }
  ln -sfn "$tree" "$dest/$p"
  touch "$dest/$p.done"
done
