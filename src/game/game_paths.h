// Where the game lives: the game root, the installed disc files, the settings file and the game's
// program, decided once at start; and whether the installed files are the supported disc.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

struct GamePaths {
  std::filesystem::path root;
  std::filesystem::path game_dir;       // root / "game"
  std::filesystem::path settings_path;  // BRNX_SETTINGS, else root / "settings.ini"
  std::filesystem::path runner_path;    // the game's program; empty when none was found
};

// The boot file and serial of the one disc this port runs.
inline constexpr std::string_view boot_file_name = "SLES_509.18";
inline constexpr std::string_view disc_serial = "SLES-50918";

GamePaths locate_game_paths(const std::filesystem::path& launcher_folder);
// The first of the six places the game's program may be, or empty.
std::filesystem::path find_game_runner(const std::filesystem::path& root, const std::filesystem::path& launcher_folder);
// The boot program named by SYSTEM.CNF's BOOT2 line ("cdrom0:\SLES_509.18;1" gives "SLES_509.18"), or "".
std::string read_boot_program(std::string_view system_cnf);
// True when the game folder holds the supported disc's files; otherwise `message` (when given) says why.
bool check_install(const std::filesystem::path& game_dir, std::string* message);

// The launcher-wide result of the latest install check.
struct InstallStatus {
  bool installed = false;
  std::string message;
};
