#!/usr/bin/env bash
# The Windows program as a player meets it, under Wine: program_test.sh CASE BUILD SOURCE.
#   started_as_explorer_starts_it  started by a window program through ShellExecuteExW, it shows its own
#                                  window and no other (no console beside it); --help from a terminal
#                                  still prints, with its exit code
#   no_opengl_33_is_shown          with OpenGL 3.0 only, the reason is shown in a message box (answered
#                                  here) as well as on standard error, and the exit code is 1
#   planted_dlls_are_not_loaded    stand-ins for winhttp, bcrypt and crypt32 beside the program, with Wine
#                                  told to search as Windows does, are not loaded by a way that uses both
#   version_resource_reads_back    the version resource holds the version --version prints, the product
#                                  and file descriptions; the manifest its settings
set -euo pipefail
case=$1
build=$2
source=$3
. "$source/scripts/xvfb.sh"

work=$(mktemp -d /tmp/korvo-program-XXXXXX)
xvfb_pid=
own_prefix=
cleanup() {
  [ -n "$own_prefix" ] && /usr/lib/wine/wineserver -k 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
export KORVO_BUILD_DIR=$build LP_NUM_THREADS=2
# The cases with windows take a prefix (and so a desktop process) of their own, ended with the case; the
# others share the build's prefix with the rest of the tests.
case $case in
started_as_explorer_starts_it | no_opengl_33_is_shown)
  own_prefix=1
  export WINEPREFIX=$build/wineprefix-$case ;;
*) export WINEPREFIX=$build/wineprefix ;;
esac
run() { "$source/scripts/wine-run.sh" "$@"; }
windows_path() { printf 'Z:%s' "${1//\//\\}"; }
fail() { echo "$*" >&2; exit 1; }

# The program in a folder of its own that already holds its settings, so it does not move itself.
folder=$work/Downloads
mkdir -p "$folder"
cp "$build/KorvoLauncher.exe" "$folder/"
: >"$folder/settings.ini"
program=$folder/KorvoLauncher.exe
export BRNX_ROOT=$(windows_path "$folder") KORVO_UPDATE_SERVER=http://127.0.0.1:9

# The ids of the top-level windows on the display that are mapped and bigger than Wine's 1 x 1 helper
# windows, one a line.
mapped_windows() {
  xwininfo -root -children 2>/dev/null | awk '/^ +0x/ { print $1 }' | while read -r id; do
    xwininfo -id "$id" 2>/dev/null | awk '/Map State: IsViewable/ { v = 1 } /Width:/ { w = $2 } /Height:/ { h = $2 }
      END { exit !(v && w > 1 && h > 1) }' && echo "$id"
  done || true
}
window_named() { xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1; }

case $case in
started_as_explorer_starts_it)
  # The display first: Wine's desktop process keeps the display of the program that starts it.
  start_xvfb
  help=$(run "$program" --help) || fail "--help failed"
  grep -q -- "--update-now" <<<"$help" || fail "--help printed no usage: $help"
  set +e
  failed=$(run "$program" --install-mod "$(windows_path "$work/no-such-mod.zip")" 2>&1)
  code=$?
  set -e
  [ "$code" = 1 ] && [ -n "$failed" ] || fail "a failing way from a terminal: exit code $code, printed '$failed'"
  export KORVO_FIRST_FRAME_FILE=$(windows_path "$work/first-frame")
  run "$build/tests/windows/shell_parent.exe" "$(windows_path "$program")" >"$work/out.txt" 2>&1 &
  parent=$!
  for _ in $(seq 1200); do [ -s "$work/first-frame" ] && break; kill -0 "$parent" 2>/dev/null || break; sleep 0.1; done
  if [ ! -s "$work/first-frame" ]; then
    set +e; wait "$parent"; code=$?; set -e
    cat "$work/out.txt" >&2
    fail "the window drew no frame (the parent ended with $code)"
  fi
  sleep 2  # a console would be up by now
  ids=$(mapped_windows)
  names=$(for id in $ids; do xdotool getwindowname "$id" 2>/dev/null || echo "(no name)"; done)
  import -window root "$build/started-as-explorer-starts-it.png"
  [ "$(wc -w <<<"$ids")" = 1 ] && [ "$names" = "Korvo Recomp Launcher" ] ||
    fail "windows on the display besides the launcher's alone: $(tr '\n' ',' <<<"$names")"
  ;;
no_opengl_33_is_shown)
  start_xvfb
  set +e
  MESA_GL_VERSION_OVERRIDE=3.0 run "$program" >"$work/out.txt" 2>"$work/err.txt" &
  launcher=$!
  box=
  for _ in $(seq 600); do
    box=$(window_named "Korvo Recomp Launcher")
    [ -n "$box" ] && break
    kill -0 "$launcher" 2>/dev/null || break
    sleep 0.1
  done
  [ -n "$box" ] || { cat "$work/err.txt" >&2; fail "no message box named Korvo Recomp Launcher"; }
  sleep 1
  import -window root "$build/no-opengl-33-message-box.png"
  kill -0 "$launcher" 2>/dev/null || fail "the program ended without waiting for its message box"
  # The box answered as a player would, with Enter on its OK button.
  xdotool windowactivate --sync "$box" 2>/dev/null || xdotool windowfocus --sync "$box" 2>/dev/null || true
  xdotool key --window "$box" Return
  for _ in $(seq 200); do kill -0 "$launcher" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$launcher" 2>/dev/null && fail "the message box did not close when answered"
  wait "$launcher"
  code=$?
  set -e
  [ "$code" = 1 ] || fail "exit code $code, not 1"
  grep -q "The window could not be opened (OpenGL 3.3 is needed)." "$work/err.txt" ||
    { cat "$work/err.txt" >&2; fail "standard error does not say OpenGL 3.3 is needed"; }
  ;;
planted_dlls_are_not_loaded)
  cp "$build"/tests/windows/planted/*.dll "$folder/"
  # n,b: the stand-in beside the program before Wine's own, the order of Windows' search.
  set +e
  WINEDLLOVERRIDES="mscoree,mshtml=;winhttp,bcrypt,crypt32=n,b" run "$program" --update-now >"$work/out.txt" 2>&1
  code=$?
  set -e
  loaded=$(cd "$folder" && ls -- *.loaded 2>/dev/null || true)
  [ -z "$loaded" ] || fail "stand-ins beside the program were loaded: $loaded"
  # The way reached its download (through WinHTTP) and failed on the closed port, not on a missing DLL.
  [ "$code" = 1 ] && grep -q "^updater: failed" "$work/out.txt" ||
    { cat "$work/out.txt" >&2; fail "the update check did not run to its failure (exit code $code)"; }
  ;;
version_resource_reads_back)
  version=$(run "$program" --version | tr -d '\r')
  python3 "$source/tests/windows/pe_resources.py" "$program" >"$work/resources.json"
  python3 - "$work/resources.json" "$version" <<'PY'
import json, sys
found = json.load(open(sys.argv[1]))
version = sys.argv[2]
info = found["version"] or sys.exit("no version resource")
strings = info["strings"]
problems = []
for key in ("FileVersion", "ProductVersion"):
    if strings.get(key) != version:
        problems.append("%s is %r, --version prints %r" % (key, strings.get(key), version))
for key in ("file_version", "product_version"):
    if info[key] != version + ".0":
        problems.append("the fixed %s is %s" % (key, info[key]))
for key in ("ProductName", "FileDescription"):
    if "Korvo Recomp Launcher" not in strings.get(key, ""):
        problems.append("%s is %r" % (key, strings.get(key)))
manifest = found["manifest"] or ""
for setting in ("PerMonitorV2", ">UTF-8<", "<longPathAware", "Microsoft.Windows.Common-Controls"):
    if setting not in manifest:
        problems.append("the manifest lacks " + setting)
sys.exit("\n".join(problems) or None)
PY
  ;;
*) fail "no case $case" ;;
esac
