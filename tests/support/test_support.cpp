#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

TempFolder::TempFolder() {
  std::string pattern = (fs::temp_directory_path() / "korvo-test-XXXXXX").string();
  char* made = mkdtemp(pattern.data());
  if (!made) std::abort();
  path_ = made;
}

TempFolder::~TempFolder() {
  std::error_code ec;
  // Tests may leave read-only folders behind; make them writable so the removal succeeds.
  run_shell("chmod -R u+rwX " + shell_quote(path_.string()) + " 2>/dev/null");
  fs::remove_all(path_, ec);
}

void write_text_file(const fs::path& path, std::string_view bytes) {
  if (path.has_parent_path()) fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
}

std::string read_text_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

int run_shell(const std::string& command, std::string* output) {
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return -1;
  char chunk[4096];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0)
    if (output) output->append(chunk, n);
  int status = pclose(pipe);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string shell_quote(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') out += "'\\''";
    else out += c;
  }
  return out + "'";
}

fs::path build_dir() {
  const char* dir = std::getenv("KORVO_BUILD_DIR");
  return dir ? fs::path(dir) : fs::current_path();
}

bool make_reproducers(const fs::path& folder, const std::string& names) {
  std::string output;
  const int status = run_shell("/usr/bin/python3 " + shell_quote(KORVO_SOURCE_DIR "/tests/reproducers/make_reproducers.py") +
                                   " " + shell_quote(folder.string()) + " " + names + " 2>&1",
                               &output);
  EXPECT_EQ(status, 0) << output;
  return status == 0;
}

fs::path launcher_program() { return build_dir() / "KorvoLauncher"; }

fs::path standin_game_program() { return build_dir() / "standin" / "ps2EntryRunner"; }

fs::path install_fake_game(const fs::path& root) {
  write_text_file(root / "game" / "SYSTEM.CNF", "BOOT2 = cdrom0:\\SLES_509.18;1\r\nVER = 1.00\r\nVMODE = PAL\r\n");
  write_text_file(root / "game" / "SLES_509.18", "\x7f" "ELF");
  fs::create_directories(root / "bin");
  fs::copy_file(standin_game_program(), root / "bin" / "ps2EntryRunner", fs::copy_options::overwrite_existing);
  return root / "bin" / "ps2EntryRunner";
}

SmallDisk::SmallDisk(const fs::path& where, const std::string& options) : where_(where) {
  fs::create_directories(where);
  mounted_ = run_shell("mount -t tmpfs -o " + options + " tmpfs " + shell_quote(where.string()) + " 2>&1", &refusal_) == 0;
}

SmallDisk::~SmallDisk() {
  if (mounted_) run_shell("umount " + shell_quote(where_.string()));
}

bool SmallDisk::remount(const std::string& options) {
  return run_shell("mount -o remount," + options + " " + shell_quote(where_.string())) == 0;
}

ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name) {
  if (const char* old = std::getenv(name)) {
    had_ = true;
    old_ = old;
  }
  if (value) setenv(name, value, 1);
  else unsetenv(name);
}

ScopedEnv::~ScopedEnv() {
  if (had_) setenv(name_.c_str(), old_.c_str(), 1);
  else unsetenv(name_.c_str());
}
