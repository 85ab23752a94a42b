/*
 * Opens loopback sockets and runs nginx as a child process through POSIX calls. free_port closes
 * its socket before returning the number, so another program may take that port before nginx binds
 * it; start_nginx reports this as -1. An id it does return belongs to a running child that the
 * caller must hand to stop_nginx, which also reaps it.
 */
#include "support/nginx_platform.h"

#include "support/test_support.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

extern char** environ;

int bound_socket(int& port, bool listening) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // sin_port stays 0, which asks the kernel for a free port; getsockname reads back the one it
  // chose.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0 || (listening && ::listen(fd, 16) != 0))
    std::abort();
  port = ntohs(address.sin_port);
  return fd;
}

void close_socket(int socket) { ::close(socket); }

int free_port() {
  int port = 0;
  ::close(bound_socket(port, false));
  return port;
}

bool port_answers(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(std::uint16_t(port));
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return ok;
}

bool http_get(int port, const std::string& path) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const timeval limit{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(std::uint16_t(port));
  // Under HTTP/1.0 the server closes the connection after its answer, which ends the read loop
  // below.
  const std::string request = "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
  bool answered = false;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == ssize_t(request.size())) {
    char chunk[512];
    for (ssize_t n; (n = ::recv(fd, chunk, sizeof chunk, 0)) > 0;) answered = true;
  }
  ::close(fd);
  return answered;
}

void bypass_proxy_for_loopback() {
  // Both spellings are set because programs differ in which one they read.
  setenv("no_proxy", "127.0.0.1,localhost", 1);
  setenv("NO_PROXY", "127.0.0.1,localhost", 1);
}

int start_nginx(const std::vector<std::string>& arguments, const std::filesystem::path& dir) {
  const std::filesystem::path pid_file = dir / "nginx.pid";
  std::filesystem::remove(pid_file);
  std::vector<char*> argv{const_cast<char*>("nginx")};
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, "nginx", nullptr, nullptr, argv.data(), environ) != 0) return -1;
  bool ended = false;
  // nginx retries a taken port for a few seconds before it gives up.
  const bool bound = wait_until(
      [&] {
        int status = 0;
        ended = ::waitpid(pid, &status, WNOHANG) == pid;
        // The file must name the spawned process itself, so the arguments have to keep nginx in
        // the foreground. A partly written number, say 12 of 1234, does not match and the wait
        // goes on.
        return ended || std::atoi(read_text_file(pid_file).c_str()) == pid;
      },
      std::chrono::seconds(30));
  if (bound && !ended) return pid;
  // An ended child was already reaped by waitpid above, so its id may no longer be signalled or
  // waited for.
  if (!ended) stop_nginx(pid);
  return -1;
}

void stop_nginx(int pid) {
  ::kill(pid, SIGTERM);
  int status = 0;
  ::waitpid(pid, &status, 0);
}
