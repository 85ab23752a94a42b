// A real nginx for the update tests, started once per test program on free loopback ports with a
// configuration of its own (every path inside its temporary folder) and stopped at exit.
//
//   /...            static files from www() (ranges answered with 206)
//   /norange/...    the same files, ranges ignored (200 and the whole file)
//   /redirect/...   a 302 to the same file
//   /slow/...       the same files at 64 KiB a second
//   /paced/...      the same files at 2 MiB a second (a download of some MB that a window test can watch)
//   /missing/...    404
//   /status500/...  500
//   /cut/...        the same files through a proxy that closes the connection part-way through the body
//   /stall/...      a proxy to a peer that never answers
//   https: the same static files with a self-made certificate nobody trusts; /to-http/... redirects to http
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

class NginxServer {
 public:
  static NginxServer& shared();
  ~NginxServer();

  const fs::path& www() const { return www_; }
  const fs::path& certificate() const { return certificate_; }
  std::string http_base() const { return "http://127.0.0.1:" + std::to_string(http_port_); }
  std::string https_base() const { return "https://127.0.0.1:" + std::to_string(https_port_); }

  // The access log so far: one line per request, "<port> <uri> <status> <body bytes> <range> \"<agent>\" \"<accept>\"".
  // Every request answered before the call is in it (nginx logs a request just after its answer has gone out).
  std::string access_log() const;
  // Requests and body bytes served since `log_mark` (the access log's size when the mark was taken).
  std::uint64_t log_mark() const;
  std::uint64_t requests_since(std::uint64_t mark) const;
  std::uint64_t body_bytes_since(std::uint64_t mark) const;

 private:
  NginxServer();
  void write_configuration() const;
  fs::path dir_, www_, certificate_;
  int http_port_ = 0, https_port_ = 0, slow_port_ = 0, silent_port_ = 0;
  int silent_socket_ = -1;
  int pid_ = -1;
  mutable int marks_ = 0;  // the fixture's own requests, which settle the access log
};

// An address on loopback where nothing answers ("http://127.0.0.1:<port>"): its port is held bound by this
// test program without listening, so a connection is refused and no other program can be found there.
std::string closed_loopback_base();
