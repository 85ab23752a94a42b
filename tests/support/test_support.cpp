#include "support/test_support.h"

#include "platform/names.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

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

fs::path build_dir() {
  const char* dir = std::getenv("KORVO_BUILD_DIR");
  return dir ? from_linux_path(dir) : fs::current_path();
}

fs::path launcher_program() { return build_dir() / launcher_program_name; }

fs::path standin_game_program() { return build_dir() / "standin" / game_program_name; }

fs::path install_fake_game(const fs::path& root) {
  write_text_file(root / "game" / "SYSTEM.CNF", "BOOT2 = cdrom0:\\SLES_509.18;1\r\nVER = 1.00\r\nVMODE = PAL\r\n");
  write_text_file(root / "game" / "SLES_509.18", "\x7f" "ELF");
  fs::create_directories(root / "bin");
  fs::copy_file(standin_game_program(), root / "bin" / game_program_name, fs::copy_options::overwrite_existing);
  return root / "bin" / game_program_name;
}

