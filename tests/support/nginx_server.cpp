#include "support/nginx_server.h"

#include "support/test_support.h"

#include "support/nginx_platform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>

namespace {

std::unique_ptr<TempFolder> server_folder;
// The fixture's own requests, which settle the access log (answered with 204, left out of the log read).
constexpr const char* mark_path = "/korvo-log-mark-";

}  // namespace

NginxServer& NginxServer::shared() {
  static NginxServer server;
  return server;
}

NginxServer::NginxServer() {
  bypass_proxy_for_loopback();
  server_folder = std::make_unique<TempFolder>();
  dir_ = server_folder->path();
  www_ = dir_ / "www";
  certificate_ = dir_ / "cert.pem";
  fs::create_directories(www_);
  fs::create_directories(dir_ / "tmp");
  if (run_shell("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 -addext "
                "subjectAltName=IP:127.0.0.1 -keyout " + shell_quote(linux_path(dir_ / "key.pem")) + " -out " +
                shell_quote(linux_path(certificate_)) + " >/dev/null 2>&1") != 0)
    std::abort();
  silent_socket_ = bound_socket(silent_port_, true);
  // The ports are found free here and bound by nginx a moment later, when another test program may have
  // taken one meanwhile: nginx then ends, and starts again on other ports.
  for (int attempt = 0; attempt < 5 && pid_ <= 0; ++attempt) {
    http_port_ = free_port();
    https_port_ = free_port();
    slow_port_ = free_port();
    write_configuration();
    const std::string d = linux_path(dir_);
    pid_ = start_nginx({"-p", d, "-c", linux_path(dir_ / "nginx.conf"), "-e", linux_path(dir_ / "error.log")}, dir_);
  }
  if (pid_ <= 0) {
    std::fprintf(stderr, "nginx did not start:\n%s\n", read_text_file(dir_ / "error.log").c_str());
    std::abort();
  }
  if (!wait_until([&] { return port_answers(http_port_) && port_answers(https_port_); }, std::chrono::seconds(10))) {
    std::fprintf(stderr, "nginx does not answer on its ports\n");
    std::abort();
  }
}

void NginxServer::write_configuration() const {
  const std::string d = linux_path(dir_);
  std::ostringstream conf;
  conf << "daemon off;\nmaster_process off;\nworker_processes 1;\npid " << d << "/nginx.pid;\n"
       << "error_log " << d << "/error.log;\nevents { worker_connections 64; }\nhttp {\n"
       << "  log_format korvo '$server_port $request_uri $status $body_bytes_sent $http_range \"$http_user_agent\" \"$http_accept\"';\n"
       << "  access_log " << d << "/access.log korvo;\n"
       << "  client_body_temp_path " << d << "/tmp/body;\n  proxy_temp_path " << d << "/tmp/proxy;\n"
       << "  fastcgi_temp_path " << d << "/tmp/fastcgi;\n  uwsgi_temp_path " << d << "/tmp/uwsgi;\n"
       << "  scgi_temp_path " << d << "/tmp/scgi;\n  default_type application/octet-stream;\n"
       << "  server {\n    listen 127.0.0.1:" << http_port_ << ";\n    root " << d << "/www;\n"
       << "    location /norange/ { alias " << d << "/www/; max_ranges 0; }\n"
       << "    location /redirect/ { rewrite ^/redirect/(.*)$ /$1 redirect; }\n"
       << "    location /to-https/ { rewrite ^/to-https/(.*)$ https://127.0.0.1:" << https_port_ << "/$1 redirect; }\n"
       << "    location /missing/ { return 404; }\n"
       << "    location /slow/ { alias " << d << "/www/; limit_rate 65536; }\n"
       << "    location /paced/ { alias " << d << "/www/; limit_rate 2097152; }\n"
       << "    location /status500/ { return 500; }\n"
       << "    location ^~ " << mark_path << " { return 204; }\n"
       << "    location /cut/ { proxy_pass http://127.0.0.1:" << slow_port_ << "/; proxy_buffering off;"
       << " proxy_read_timeout 300ms; }\n"
       << "    location /stall/ { proxy_pass http://127.0.0.1:" << silent_port_ << "/; proxy_read_timeout 120s; }\n"
       << "  }\n"
       // The peer behind /cut/: the first 8 KiB at once, then a byte now and then, which the proxy gives up on.
       << "  server {\n    listen 127.0.0.1:" << slow_port_ << ";\n    root " << d << "/www;\n"
       << "    limit_rate_after 8192;\n    limit_rate 1;\n  }\n"
       << "  server {\n    listen 127.0.0.1:" << https_port_ << " ssl;\n    root " << d << "/www;\n"
       << "    ssl_certificate " << linux_path(certificate_) << ";\n    ssl_certificate_key " << d << "/key.pem;\n"
       << "    location /to-http/ { rewrite ^/to-http/(.*)$ http://127.0.0.1:" << http_port_ << "/$1 redirect; }\n"
       << "  }\n}\n";
  write_text_file(dir_ / "nginx.conf", conf.str());
}

std::string closed_loopback_base() {
  // Bound for the rest of the test program and never listening: a connection is refused at once, and no
  // other program can take the port meanwhile.
  static const std::string base = [] {
    int port = 0;
    bound_socket(port, false);
    return "http://127.0.0.1:" + std::to_string(port);
  }();
  return base;
}

NginxServer::~NginxServer() {
  if (pid_ > 0) stop_nginx(pid_);
  if (silent_socket_ >= 0) close_socket(silent_socket_);
  server_folder.reset();
}

// A client can be done before nginx has written its request's line, so the fixture sends a request of
// its own first: nginx's one worker answers and logs requests in turn, so once that line is in the log,
// so is the line of every request answered before it. The fixture's lines are left out.
std::string NginxServer::access_log() const {
  const std::string mark = mark_path + std::to_string(++marks_);
  const bool settled =
      http_get(http_port_, mark) &&
      wait_until([&] { return read_text_file(dir_ / "access.log").find(" " + mark + " ") != std::string::npos; });
  if (!settled) ADD_FAILURE() << "nginx did not log the fixture's own request " << mark;
  std::istringstream lines(read_text_file(dir_ / "access.log"));
  std::string log;
  for (std::string line; std::getline(lines, line);)
    if (line.find(std::string(" ") + mark_path) == std::string::npos) log += line + "\n";
  return log;
}

std::uint64_t NginxServer::log_mark() const { return access_log().size(); }

std::uint64_t NginxServer::requests_since(std::uint64_t mark) const {
  std::string log = access_log().substr(mark);
  return std::uint64_t(std::count(log.begin(), log.end(), '\n'));
}

std::uint64_t NginxServer::body_bytes_since(std::uint64_t mark) const {
  std::istringstream lines(access_log().substr(mark));
  std::uint64_t total = 0;
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::string port, uri, status;
    std::uint64_t bytes = 0;
    fields >> port >> uri >> status >> bytes;
    total += bytes;
  }
  return total;
}
