/*
 * Lays out throwaway folder trees and checks what the launcher works out from them: the root, the
 * game's program, the boot file named in SYSTEM.CNF and whether the game folder can be played. The
 * root comes from BRNX_ROOT when that is set, else from a marker found on the way up from the
 * launcher's folder, else from that folder itself. The root tests therefore clear the environment
 * first, or a developer's own variables would decide the result.
 */
#include "game/game_paths.h"
#include "platform/names.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

namespace {

// Declare it before a ScopedEnv that sets either variable, since the later one has to win.
struct CleanEnvironment {
  ScopedEnv root{"BRNX_ROOT", nullptr};
  ScopedEnv settings{"BRNX_SETTINGS", nullptr};
};

TEST(LocateGamePaths, the_first_folder_upward_holding_a_marker_is_the_root) {
  struct Case {
    const char* marker;  // relative to the tree's top
  };
  for (std::string_view marker : {game_program_name, std::string_view("game/SYSTEM.CNF"), std::string_view("scripts/build.cmd")}) {
    CleanEnvironment env;
    TempFolder tree;
    write_text_file(tree / marker, "x");
    // Three levels below the marker, so the search has to climb past bin, out and QrtxRecomp
    // before it reaches the top of the tree.
    const fs::path launcher = tree / "QrtxRecomp" / "out" / "bin";
    fs::create_directories(launcher);
    GamePaths paths = locate_game_paths(launcher);
    EXPECT_EQ(paths.root, tree.path()) << marker;
    EXPECT_EQ(paths.game_dir, tree / "game");
    EXPECT_EQ(paths.settings_path, tree / "settings.ini");
  }
}

TEST(LocateGamePaths, without_a_marker_the_launcher_folder_is_the_root) {
  CleanEnvironment env;
  TempFolder tree;
  const fs::path launcher = tree / "Korvo Recomp";
  // The program sits one level below the launcher's folder, so it is no marker for the root, yet
  // it is still found as the runner.
  write_text_file(launcher / "bin" / game_program_name, "x");
  GamePaths paths = locate_game_paths(launcher);
  EXPECT_EQ(paths.root, launcher);
  EXPECT_EQ(paths.runner_path, launcher / "bin" / game_program_name);
}

// Neither path is created: a value from the environment is taken even when nothing exists there,
// and game_dir follows the new root.
TEST(LocateGamePaths, environment_names_root_and_settings_unchecked) {
  CleanEnvironment env;
  TempFolder tree;
  ScopedEnv root("BRNX_ROOT", (tree / "missing").c_str());
  ScopedEnv settings("BRNX_SETTINGS", (tree / "elsewhere.ini").c_str());
  GamePaths paths = locate_game_paths(tree.path());
  EXPECT_EQ(paths.root, tree / "missing");
  EXPECT_EQ(paths.game_dir, tree / "missing" / "game");
  EXPECT_EQ(paths.settings_path, tree / "elsewhere.ini");
}

TEST(FindGameRunner, takes_the_first_of_the_six_places) {
  TempFolder tree;
  const fs::path root = tree.path(), launcher = tree / "launcher";
  const fs::path places[] = {
      launcher / "bin" / game_program_name,
      root / "bin" / game_program_name,
      launcher / game_program_name,
      root / game_program_name,
      root / "QrtxRecomp/out/build-quick/qrtxRuntime" / game_program_name,
      root / "QrtxRecomp/out/build-release/qrtxRuntime" / game_program_name,
  };
  EXPECT_EQ(find_game_runner(root, launcher), fs::path());
  // Filled from the last place to the first, each new file must win over all the ones after it.
  for (int i = 5; i >= 0; --i) {
    write_text_file(places[i], "x");
    EXPECT_EQ(find_game_runner(root, launcher), places[i]) << i;
  }
  // Removing the launcher's folder takes places 0 and 2 with it; with 1 and 3 gone too, only the
  // two build folders still hold a program file.
  fs::remove_all(launcher);
  fs::remove(places[1]);
  fs::remove(places[3]);
  fs::create_directories(places[3]);  // a folder of that name is not the program
  EXPECT_EQ(find_game_runner(root, launcher), places[4]) << "build-quick comes before build-release";
}

TEST(ReadBootProgram, takes_the_file_name_of_the_boot2_line) {
  struct Case {
    const char* text;
    const char* expected;
  };
  // The device prefix, either kind of slash, the ";1" version and trailing blanks all drop away. A
  // BOOT2 line without "=" is passed over for the next one, a text without a usable line gives an
  // empty name, and a colon after the last slash stays part of the name.
  const Case cases[] = {
      {"BOOT2 = cdrom0:\\SLES_509.18;1\r\nVER = 1.00\r\n", "SLES_509.18"},
      {"BOOT2=cdrom0:/SLES_509.18;1", "SLES_509.18"},
      {"BOOT2 = SLES_509.18 \t\n", "SLES_509.18"},
      {"BOOT2 = cdrom0:\\\\SLUS_123.45;1", "SLUS_123.45"},
      {"BOOT2\nBOOT2 = cdrom0:\\SLES_509.18;1", "SLES_509.18"},
      {"VER = 1.00\nVMODE = PAL\n", ""},
      {"", ""},
      {"BOOT2 = cdrom0:\\A:B;1", "A:B"},
  };
  for (const Case& c : cases) EXPECT_EQ(read_boot_program(c.text), c.expected) << c.text;
}

TEST(CheckInstall, says_what_is_wrong_with_the_game_folder) {
  struct Case {
    const char* cnf;  // nullptr: no SYSTEM.CNF
    bool boot_file;
    bool ok;
    const char* message;
  };
  // The boot file exists in the rows about another disc, so the refusal there comes from
  // SYSTEM.CNF alone. The name is compared with its case, and success leaves the caller's message
  // as it was.
  const Case cases[] = {
      {nullptr, true, false, "The game files are not installed yet."},
      {"BOOT2 = cdrom0:\\SLUS_200.62;1", true, false,
       "The game folder holds another disc (SLUS_200.62); this port runs the PAL disc SLES-50918."},
      {"VMODE = PAL", true, false, "The game folder holds another disc (unknown); this port runs the PAL disc SLES-50918."},
      {"BOOT2 = cdrom0:\\sles_509.18;1", true, false,
       "The game folder holds another disc (sles_509.18); this port runs the PAL disc SLES-50918."},
      {"BOOT2 = cdrom0:\\SLES_509.18;1", false, false, "The game folder is incomplete (no SLES_509.18)."},
      {"BOOT2 = cdrom0:\\SLES_509.18;1", true, true, "untouched"},
  };
  for (const Case& c : cases) {
    TempFolder dir;
    fs::create_directories(dir / "game");
    if (c.cnf) write_text_file(dir / "game" / "SYSTEM.CNF", c.cnf);
    if (c.boot_file) write_text_file(dir / "game" / "SLES_509.18", "elf");
    std::string message = "untouched";
    EXPECT_EQ(check_install(dir / "game", &message), c.ok) << c.message;
    EXPECT_EQ(message, c.message);
  }
}

}  // namespace
