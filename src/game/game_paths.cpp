/*
 * Finds the game root by climbing from the launcher's folder, then derives the game folder,
 * settings file and program from it; environment variables can replace the root and the settings
 * path. The install check separately reads SYSTEM.CNF, cuts the boot program's name out of its
 * text and compares that with the supported one. Results are not cached, so an install check sees
 * the disk as it is at the call.
 */
#include "game/game_paths.h"

#include "platform/files.h"
#include "platform/names.h"
#include "platform/text.h"

namespace fs = std::filesystem;

namespace {

fs::path from_environment(const char* name) {
  std::string value;
  // A variable that is set but empty counts as unset, so the caller's default applies.
  if (get_environment(name, value) && !value.empty()) return path_from_utf8(value);
  return {};
}

bool is_game_root(const fs::path& folder) {
  return exists_as_file(folder / game_program_name) || exists_as_file(folder / "game" / "SYSTEM.CNF") ||
         exists_as_file(folder / "scripts" / "build.cmd");
}

}  // namespace

GamePaths locate_game_paths(const fs::path& launcher_folder) {
  GamePaths paths;
  paths.root = from_environment("BRNX_ROOT");
  // A root given by the variable is taken without the is_game_root test.
  if (paths.root.empty()) {
    paths.root = launcher_folder;
    // The nearest matching folder wins, the launcher's own first; with no match the root stays the
    // launcher's folder.
    for (fs::path folder = launcher_folder;; folder = folder.parent_path()) {
      if (is_game_root(folder)) {
        paths.root = folder;
        break;
      }
      // A file system root is its own parent and a relative path runs out to an empty one; without
      // both tests the climb would not end.
      if (folder.parent_path() == folder || folder.parent_path().empty()) break;
    }
  }
  paths.game_dir = paths.root / "game";
  paths.settings_path = from_environment("BRNX_SETTINGS");
  if (paths.settings_path.empty()) paths.settings_path = paths.root / "settings.ini";
  paths.runner_path = find_game_runner(paths.root, launcher_folder);
  return paths;
}

fs::path find_game_runner(const fs::path& root, const fs::path& launcher_folder) {
  const fs::path build_outputs = root / "QrtxRecomp" / "out";
  // Order decides: "bin" folders come before loose programs, and build outputs are the last
  // resort.
  const fs::path candidates[] = {
      launcher_folder / "bin" / game_program_name,
      root / "bin" / game_program_name,
      launcher_folder / game_program_name,
      root / game_program_name,
      build_outputs / "build-quick" / "qrtxRuntime" / game_program_name,
      build_outputs / "build-release" / "qrtxRuntime" / game_program_name,
  };
  for (const fs::path& candidate : candidates)
    if (exists_as_file(candidate)) return candidate;
  return {};
}

std::string read_boot_program(std::string_view text) {
  std::size_t from = 0;
  for (;;) {
    std::size_t at = text.find("BOOT2", from);
    if (at == std::string_view::npos) return {};
    std::size_t end = text.find_first_of("\r\n", at);
    std::string_view line = text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
    std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) {
      // Steps past this BOOT2, or the search would find it again forever.
      from = at + 5;
      continue;
    }
    std::string_view value = line.substr(eq + 1);
    // " cdrom0:\SLES_509.18;1" becomes "\SLES_509.18;1" here, then loses the backslash, and last
    // the ";1" version.
    if (std::size_t colon = value.find(':'); colon != std::string_view::npos) value = value.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\\' || value.front() == '/'))
      value.remove_prefix(1);
    if (std::size_t semi = value.find(';'); semi != std::string_view::npos) value = value.substr(0, semi);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    return std::string(value);
  }
}

bool check_install(const fs::path& game_dir, std::string* message) {
  std::string cnf;
  if (!read_whole_file(game_dir / "SYSTEM.CNF", cnf)) {
    if (message) *message = "The game files are not installed yet.";
    return false;
  }
  std::string boot = read_boot_program(cnf);
  if (boot != boot_file_name) {
    if (message)
      *message = "The game folder holds another disc (" + (boot.empty() ? std::string("unknown") : boot) +
                 "); this port runs the PAL disc " + std::string(disc_serial) + ".";
    return false;
  }
  // SYSTEM.CNF may be present without the program it names.
  if (!exists_as_file(game_dir / boot_file_name)) {
    if (message) *message = "The game folder is incomplete (no " + std::string(boot_file_name) + ").";
    return false;
  }
  return true;
}
