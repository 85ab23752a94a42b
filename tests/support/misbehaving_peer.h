// A loopback HTTP peer that misbehaves on purpose (misbehaving_peer.py beside this file): it drips, never
// ends, cuts its body short, or serves a package whose last part never ends. It stops by itself after
// its lifetime, and when the object goes.
#pragma once

#include "support/test_support.h"

#include <string>

class MisbehavingPeer {
 public:
  // mode: "drip", "endless", "short", "package", "package-drip" or "wrong-range" (with `file`).
  explicit MisbehavingPeer(const std::string& mode, const fs::path& file = {}, int lifetime_seconds = 60);
  ~MisbehavingPeer();
  MisbehavingPeer(const MisbehavingPeer&) = delete;
  MisbehavingPeer& operator=(const MisbehavingPeer&) = delete;

  // False when the peer did not start (the test then fails with that).
  bool running() const { return port_ > 0; }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  TempFolder dir_;
  int port_ = 0;
  long pid_ = 0;
};
