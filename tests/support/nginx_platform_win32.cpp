#include "support/nginx_platform.h"

#include "support/test_support.h"

#include <winsock2.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace {

void start_winsock() {
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  if (!started) std::abort();
}

sockaddr_in loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(std::uint16_t(port));
  return address;
}

}  // namespace

int bound_socket(int& port, bool listening) {
  start_winsock();
  SOCKET s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address = loopback(0);
  int size = sizeof address;
  if (s == INVALID_SOCKET || ::bind(s, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
      ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &size) != 0 || (listening && ::listen(s, 16) != 0))
    std::abort();
  port = ntohs(address.sin_port);
  return int(s);
}

void close_socket(int socket) { ::closesocket(SOCKET(socket)); }

int free_port() {
  int port = 0;
  close_socket(bound_socket(port, false));
  return port;
}

bool port_answers(int port) {
  start_winsock();
  SOCKET s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address = loopback(port);
  bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::closesocket(s);
  return ok;
}

bool http_get(int port, const std::string& path) {
  start_winsock();
  SOCKET s = ::socket(AF_INET, SOCK_STREAM, 0);
  const DWORD limit = 10000;
  ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&limit), sizeof limit);
  ::setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&limit), sizeof limit);
  sockaddr_in address = loopback(port);
  const std::string request = "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
  bool answered = false;
  if (::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::send(s, request.data(), int(request.size()), 0) == int(request.size())) {
    char chunk[512];
    for (int n; (n = ::recv(s, chunk, sizeof chunk, 0)) > 0;) answered = true;
  }
  ::closesocket(s);
  return answered;
}

// WinHTTP's default is no proxy unless one is configured for it; a fresh Wine prefix has none.
void bypass_proxy_for_loopback() {}

// nginx is the Linux one, started in the background by the Linux shell; it writes its pid file itself,
// and the shell its exit status when it ends.
int start_nginx(const std::vector<std::string>& arguments, const std::filesystem::path& dir) {
  const fs::path pid_file = dir / "nginx.pid", exit_file = dir / "nginx.exit";
  fs::remove(pid_file);
  fs::remove(exit_file);
  std::string command = "nginx";
  for (const std::string& a : arguments) command += " " + shell_quote(a);
  if (run_shell("{ " + command + "; echo $? > " + shell_quote(linux_path(exit_file)) + "; } </dev/null >/dev/null 2>&1 &") != 0)
    return -1;
  // nginx retries a taken port for a few seconds before it gives up.
  const bool settled = wait_until([&] { return !read_text_file(pid_file).empty() || fs::exists(exit_file); },
                                  std::chrono::seconds(60));
  const int pid = std::atoi(read_text_file(pid_file).c_str());
  if (settled && pid > 0 && !fs::exists(exit_file)) return pid;
  if (pid > 0) stop_nginx(pid);
  return -1;
}

void stop_nginx(int pid) {
  const std::string id = std::to_string(pid);
  // Ten seconds to end by itself, then killed.
  run_shell("kill " + id + "; for i in $(seq 200); do kill -0 " + id + " 2>/dev/null || exit 0; sleep 0.05; done; kill -9 " +
            id);
}
