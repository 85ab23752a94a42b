/*
 * Starts a Python HTTP peer in the background and learns its port and process id from a file it
 * writes into a temporary folder; the destructor kills it by that id.
 */
#include "support/misbehaving_peer.h"

#include <sstream>

MisbehavingPeer::MisbehavingPeer(const std::string& mode, const fs::path& file, int lifetime_seconds) {
  const std::string folder = linux_path(dir_.path());
  run_shell("/usr/bin/python3 " + shell_quote(KORVO_SOURCE_DIR "/tests/support/misbehaving_peer.py") + " " +
            shell_quote(folder) + " " + std::to_string(lifetime_seconds) + " " + mode +
            (file.empty() ? "" : " " + shell_quote(linux_path(file))) + " >/dev/null 2>&1 &");
  // On a timeout port_ stays 0, so running() is false.
  if (!wait_until([&] { return fs::exists(dir_ / "peer"); })) return;
  std::istringstream(read_text_file(dir_ / "peer")) >> port_ >> pid_;
}

MisbehavingPeer::~MisbehavingPeer() {
  if (pid_ > 0) run_shell("kill " + std::to_string(pid_) + " 2>/dev/null");
}
