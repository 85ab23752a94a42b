# Sourced by the scripts and benchmarks that serve files over HTTP. start_nginx WORK ROOT [LOG_FORMAT]
# starts nginx on a free loopback port, serving ROOT, with its state under WORK; with LOG_FORMAT (nginx
# variables, such as '$request_uri $status $body_bytes_sent') each request is logged in WORK/access.log.
# Sets nginx_port and nginx_pid, and returns once the server takes connections.
start_nginx() {
  local work=$1 root=$2 format=${3:-}
  local log="access_log off;"
  [ -n "$format" ] && log="log_format counted '$format'; access_log $work/access.log counted;"
  nginx_port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  mkdir -p "$work/tmp"
  cat >"$work/nginx.conf" <<CONF
daemon off; master_process off; worker_processes 1; pid $work/nginx.pid; error_log $work/error.log;
events { worker_connections 64; }
http {
  $log
  sendfile on;
  client_body_temp_path $work/tmp/b; proxy_temp_path $work/tmp/p; fastcgi_temp_path $work/tmp/f;
  uwsgi_temp_path $work/tmp/u; scgi_temp_path $work/tmp/s;
  server { listen 127.0.0.1:$nginx_port; root $root; }
}
CONF
  nginx -p "$work" -c "$work/nginx.conf" -e "$work/error.log" &
  nginx_pid=$!
  for _ in $(seq 100); do (exec 3<>"/dev/tcp/127.0.0.1/$nginx_port") 2>/dev/null && return 0; sleep 0.05; done
  echo "nginx did not start (see $work/error.log)" >&2
  return 1
}
