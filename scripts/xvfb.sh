# Sourced by the scripts that need a virtual display. start_xvfb starts Xvfb on a display number it
# picks itself (-displayfd, so runs at the same time never collide), exports DISPLAY and sets xvfb_pid;
# it fails when no display came up within 10 s.
start_xvfb() {
  local answer
  answer=$(mktemp)
  Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$answer" >/dev/null 2>&1 &
  xvfb_pid=$!
  # The number is written, with its line end, once the server takes connections.
  for _ in $(seq 100); do grep -q . "$answer" && break; sleep 0.1; done
  local number
  number=$(head -n 1 "$answer")
  rm -f "$answer"
  [ -n "$number" ] || { echo "Xvfb did not start" >&2; return 1; }
  export DISPLAY=":$number"
}
