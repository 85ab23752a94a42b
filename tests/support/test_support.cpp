#include "support/test_support.h"

#include "platform/names.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

void write_text_file(const fs::path& path, std::string_view bytes) {
  if (path.has_parent_path()) fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
}

std::string read_text_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  // A file that did not open inserts nothing, which gives the empty result.
  s << in.rdbuf();
  return s.str();
}

fs::path build_dir() {
  const char* dir = std::getenv("KORVO_BUILD_DIR");
  return dir ? from_linux_path(dir) : fs::current_path();
}

bool make_reproducers(const fs::path& folder, const std::string& names) {
  std::string output;
  // The names are left unquoted to become separate arguments, and stderr joins the output so that
  // a failure shows the script's message.
  const int status = run_shell("/usr/bin/python3 " + shell_quote(KORVO_SOURCE_DIR "/tests/reproducers/make_reproducers.py") +
                                   " " + shell_quote(linux_path(folder)) + " " + names + " 2>&1",
                               &output);
  EXPECT_EQ(status, 0) << output;
  return status == 0;
}

fs::path launcher_program() { return build_dir() / launcher_program_name; }

fs::path standin_game_program() { return build_dir() / "standin" / game_program_name; }

fs::path install_fake_game(const fs::path& root) {
  write_text_file(root / "game" / "SYSTEM.CNF", "BOOT2 = cdrom0:\\SLES_509.18;1\r\nVER = 1.00\r\nVMODE = PAL\r\n");
  // Two literals, because E is a hex digit and would otherwise be read as part of the \x7f escape.
  write_text_file(root / "game" / "SLES_509.18", "\x7f" "ELF");
  fs::create_directories(root / "bin");
  // Removed first: the C++ library of mingw-w64 does not replace an existing file in copy_file.
  fs::remove(root / "bin" / game_program_name);
  fs::copy_file(standin_game_program(), root / "bin" / game_program_name);
  return root / "bin" / game_program_name;
}


SmallDisk::SmallDisk(const fs::path& where, const std::string& options) : where_(where) {
  fs::create_directories(where);
  // The destructor unmounts only when this succeeded, so a refused mount leaves nothing to undo.
  mounted_ = run_shell("mount -t tmpfs -o " + options + " tmpfs " + shell_quote(where.string()) + " 2>&1", &refusal_) == 0;
}

SmallDisk::~SmallDisk() {
  if (mounted_) run_shell("umount " + shell_quote(where_.string()));
}

bool SmallDisk::remount(const std::string& options) {
  return run_shell("mount -o remount," + options + " " + shell_quote(where_.string())) == 0;
}

// The last check after the loop catches a condition met during the final sleep: with a limit of 50
// ms and an interval of 20 ms, checks fall at about 0, 20, 40 and 60 ms. A limit of zero still
// checks once.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit, std::chrono::milliseconds interval) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(interval);
  }
  return done();
}

std::string random_bytes(std::size_t size, std::uint64_t seed) {
  static std::mt19937_64 unseeded{std::random_device{}()};
  std::mt19937_64 seeded{seed};
  // Seed 0 means no fixed seed: the static generator carries on between calls, so each call gives
  // new bytes.
  std::mt19937_64& generator = seed == 0 ? unseeded : seeded;
  std::string bytes(size, '\0');
  for (char& c : bytes) c = char(generator());
  return bytes;
}
