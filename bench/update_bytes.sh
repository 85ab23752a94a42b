#!/bin/bash
# What an update downloads: --update-now against a local nginx, first on an empty folder, then after a
# few files of the release changed. nginx's access log gives the bytes served; the expectation is the
# check's three answers (release JSON, 80-byte header, file list) plus the changed entries' stored sizes.
source "$(dirname "$0")/update_common.sh"
WORK=$(mktemp -d /tmp/korvo-bench-bytes-XXXXXX)
trap 'kill $NGINX_PID 2>/dev/null; wait $NGINX_PID 2>/dev/null; rm -rf "$WORK"' EXIT
mkdir -p "$WORK/www/dl" "$WORK/www/repos/tarnwick/korvo-recomp/releases" "$WORK/tree/bin" "$WORK/tree/data" "$WORK/install" "$WORK/tmp"
source "$ROOT/scripts/nginx.sh"
start_nginx "$WORK" "$WORK/www" '$request_uri $status $body_bytes_sent'
PORT=$nginx_port
NGINX_PID=$nginx_pid

for i in $(seq 1 60); do head -c $((RANDOM * 40)) /dev/urandom > "$WORK/tree/data/level$i.bin"; done
for i in $(seq 1 40); do seq 1 $((RANDOM * 3)) > "$WORK/tree/bin/text$i.txt"; done
cp "$BUILD/KorvoLauncher" "$WORK/tree/KorvoLauncher"

publish() {
  "$BUILD/kvpak" --version "$1" "$WORK/tree" "$WORK/www/dl/KorvoRecomp-files.kvpak" >/dev/null
  printf '{"tag_name":"%s","assets":[{"name":"KorvoRecomp-files-linux-x86_64.kvpak","size":%s,"browser_download_url":"http://127.0.0.1:%s/dl/KorvoRecomp-files.kvpak"}],"body":"bench"}' \
    "$1" "$(stat -c %s "$WORK/www/dl/KorvoRecomp-files.kvpak")" "$PORT" > "$WORK/www/repos/tarnwick/korvo-recomp/releases/latest"
}
# Bytes served since the log had $1 bytes, and the bytes the check and the changed parts should take.
served_since() { tail -c +$(($1 + 1)) "$WORK/access.log" | awk '{ n += $3 } END { print n + 0 }'; }
expected() {
  /usr/bin/python3 - "$WORK/www/dl/KorvoRecomp-files.kvpak" "$WORK/www/repos/tarnwick/korvo-recomp/releases/latest" "$@" <<'PY'
import os, struct, sys
data = open(sys.argv[1], 'rb').read()
(length,) = struct.unpack_from('<I', data, 8)
changed = set(sys.argv[3:])
parts = 0
for line in data[80:80 + length].decode().split('\n'):
    if line and not line.startswith('#'):
        f = line.split(' ', 5)
        if not changed or f[5] in changed:
            parts += int(f[3])
print(os.path.getsize(sys.argv[2]) + 80 + length + parts)
PY
}
run() { (cd "$WORK/install" && KORVO_UPDATE_SERVER=http://127.0.0.1:$PORT BRNX_ROOT="$WORK/install" "$BUILD/KorvoLauncher" --update-now) | tail -1; }

publish v1
mark=$(stat -c %s "$WORK/access.log" 2>/dev/null || echo 0)
echo "fresh install: $(run)"
echo "  served $(served_since "$mark") bytes, expected $(expected) (package $(stat -c %s "$WORK/www/dl/KorvoRecomp-files.kvpak"))"

echo changed >> "$WORK/tree/data/level7.bin"; echo changed >> "$WORK/tree/bin/text3.txt"; echo changed >> "$WORK/tree/KorvoLauncher"
publish v2
mark=$(stat -c %s "$WORK/access.log")
echo "three files changed: $(run)"
echo "  served $(served_since "$mark") bytes in $(tail -c +$((mark + 1)) "$WORK/access.log" | wc -l) requests, expected $(expected data/level7.bin bin/text3.txt KorvoLauncher)"
mark=$(stat -c %s "$WORK/access.log")
echo "nothing changed: $(run)"
echo "  served $(served_since "$mark") bytes in $(tail -c +$((mark + 1)) "$WORK/access.log" | wc -l) requests, expected $(expected NONE)"
