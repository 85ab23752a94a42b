#!/usr/bin/env bash
# check-portable.sh PROGRAM: prints the libraries PROGRAM needs and the newest glibc symbol version it
# takes, and fails when it needs a library outside the desktop's base (glibc, X11, the system's OpenGL,
# fontconfig, freetype) or a glibc symbol newer than 2.31 (Debian 11).
set -euo pipefail
program=$1
allowed='^(libc|libm|libpthread|libdl|librt|ld-linux-x86-64|libGL|libX11|libfontconfig|libfreetype)\.so\.[0-9]+$'
needed=$(readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
newest=$(objdump -T "$program" | grep -oE 'GLIBC_[0-9]+(\.[0-9]+)+' | sed 's/GLIBC_//' | sort -uV | tail -n 1)
echo "needed libraries: $(echo $needed)"
echo "newest glibc symbol version: $newest"
status=0
for lib in $needed; do
  [[ $lib =~ $allowed ]] || { echo "not a base library of the desktop: $lib" >&2; status=1; }
done
if [ "$(printf '%s\n2.31\n' "$newest" | sort -V | tail -n 1)" != 2.31 ]; then
  echo "takes glibc $newest symbols; the oldest desktop has 2.31:" >&2
  objdump -T "$program" | grep -E "GLIBC_$newest" >&2
  status=1
fi
exit $status
