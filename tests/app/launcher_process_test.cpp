// The built launcher run as a player would: alone in a download folder, beside its files, with --play.
#include "platform/file_lock.h"
#include "platform/desktop_menu.h"
#include "platform/files.h"
#include "platform/names.h"
#include "platform/text.h"
#include "support/default_settings.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

// No display and no inherited game root: the launcher must decide everything from where it lies.
struct PlayerEnvironment {
  ScopedEnv display{"DISPLAY", nullptr};
  ScopedEnv wayland{"WAYLAND_DISPLAY", nullptr};
  ScopedEnv root{"BRNX_ROOT", nullptr};
  ScopedEnv settings{"BRNX_SETTINGS", nullptr};
  ScopedEnv reopen{"STANDIN_EXIT", nullptr};
};

constexpr const char* no_window = "The window could not be opened (no display?).";

fs::path copy_launcher_to(const fs::path& folder) {
  fs::create_directories(folder);
  fs::copy_file(launcher_program(), folder / launcher_program_name);
  return folder / launcher_program_name;
}

bool wait_for_file(const fs::path& path) {
  return wait_until([&] { return fs::exists(path); });
}

TEST(LauncherProcess, a_lone_launcher_moves_into_its_own_folder_and_starts_there) {
  PlayerEnvironment env;
  TempFolder dir;
  const fs::path downloads = dir / "Downloads";
  const fs::path program = copy_launcher_to(downloads);
  EXPECT_EQ(run_shell(program_runner() + shell_quote(program.string())), 0);
  EXPECT_FALSE(fs::exists(program));
  EXPECT_TRUE(fs::exists(downloads / "Korvo Recomp" / launcher_program_name));
  // The moved copy ran its start-up in its new folder: there it wrote the settings file.
  ASSERT_TRUE(wait_for_file(downloads / "Korvo Recomp" / "settings.ini"));
  EXPECT_TRUE(fs::is_directory(downloads / "Korvo Recomp" / "games"));
  EXPECT_FALSE(fs::exists(downloads / "settings.ini"));
  // The moved copy said where it now lives, once: the note it was left is gone.
  EXPECT_TRUE(wait_until([&] { return !fs::exists(downloads / "Korvo Recomp" / "launcher-moved.txt"); }))
      << "the moved launcher did not take its note";
}

TEST(LauncherProcess, a_moved_launcher_says_once_where_it_now_lives_and_why) {
  PlayerEnvironment env;
  TempFolder dir;
  const fs::path folder = dir / "Downloads" / "Korvo Recomp";
  const fs::path program = copy_launcher_to(folder);
  write_text_file(folder / "launcher-moved.txt", (dir / "Downloads").string());
  std::string first, second;
  run_shell(program_runner() + shell_quote(program.string()) + " 2>&1", &first);
  EXPECT_NE(first.find("The launcher moved into " + folder.string() +
                       ", a folder of its own, to keep its files together."),
            std::string::npos)
      << first;
  run_shell(program_runner() + shell_quote(program.string()) + " 2>&1", &second);
  EXPECT_EQ(second.find("moved into"), std::string::npos) << "said once: " << second;
}

TEST(LauncherProcess, a_launcher_beside_its_files_stays) {
  PlayerEnvironment env;
  for (const char* beside : {"settings.ini", "games/"}) {
    TempFolder dir;
    const fs::path folder = dir / "Somewhere";
    const fs::path program = copy_launcher_to(folder);
    if (std::string_view(beside).ends_with('/')) fs::create_directories(folder / beside);
    else write_text_file(folder / beside, "");
    // It stays and goes on to its window, which cannot open without a display.
    std::string out;
    EXPECT_EQ(run_shell(program_runner() + shell_quote(program.string()) + " 2>&1", &out), 1) << beside << ": " << out;
    EXPECT_NE(out.find(no_window), std::string::npos) << beside << ": " << out;
    EXPECT_TRUE(fs::exists(program)) << beside;
    EXPECT_FALSE(fs::exists(folder / "Korvo Recomp")) << beside;
  }
}

TEST(LauncherProcess, play_starts_the_game_and_exits_when_told_not_to_reopen) {
  PlayerEnvironment env;
  TempFolder root;
  install_fake_game(root.path());
  const fs::path program = copy_launcher_to(root.path());
  write_text_file(root / "settings.ini", "[launcher]\nreopen_after_game = 0\n");
  const fs::path save = root / "game" / "mc0" / "BESLES-50918" / "BESLES-50918";
  write_text_file(save, "the save as the game found it");
  EXPECT_EQ(run_shell(program_runner() + shell_quote(program.string()) + " --play"), 0);
  // The save as it was before the game started is kept among the backups.
  std::vector<fs::path> backups;
  for (const auto& entry : fs::directory_iterator(root / "saves" / "backups")) backups.push_back(entry.path());
  ASSERT_EQ(backups.size(), 1u);
  EXPECT_TRUE(backups[0].filename().string().ends_with(".before-game")) << backups[0];
  EXPECT_EQ(read_text_file(backups[0]), "the save as the game found it");
  const std::string record = read_text_file(root / "bin" / "standin-record.txt");
  EXPECT_NE(record.find("arg=" + path_to_utf8(root / "game" / "SLES_509.18")), std::string::npos) << record;
  std::string log = read_text_file(root / "logs" / "game.log");
  std::erase(log, '\r');  // the stand-in writes text lines as its platform does
  EXPECT_EQ(log, "standin: to stdout\nstandin: to stderr\n");
  for (const char* folder : {"games", "Packs", "saves", "logs"}) EXPECT_TRUE(fs::is_directory(root / folder)) << folder;
}

TEST(LauncherProcess, a_newcomer_gets_the_default_settings_file_and_the_game) {
  PlayerEnvironment env;
  TempFolder root;
  install_fake_game(root.path());
  const fs::path program = copy_launcher_to(root.path());
  write_text_file(with_suffix(root / launcher_program_name, ".old"), "the launcher an update replaced");
  // The game ran and closed; by default the launcher then opens its window, which needs a display.
  std::string out;
  EXPECT_EQ(run_shell(program_runner() + shell_quote(program.string()) + " --play 2>&1", &out), 1) << out;
  EXPECT_NE(out.find(no_window), std::string::npos) << out;
  EXPECT_EQ(read_text_file(root / "settings.ini"), kDefaultFile);
  EXPECT_TRUE(fs::exists(root / "bin" / "standin-record.txt"));
  EXPECT_FALSE(fs::exists(with_suffix(root / launcher_program_name, ".old")));
}

// A way that changes files while a launcher runs on the same game root waits a few seconds for it, then
// refuses with a message and touches nothing; once the other has closed it runs.
TEST(LauncherProcess, a_way_that_changes_files_waits_for_the_running_launcher_then_refuses) {
  PlayerEnvironment env;
  TempFolder root;
  fs::create_directories(root / "games");
  FileLock running;  // the launcher that runs: its lock on the game root
  ASSERT_EQ(running.try_lock(root / "launcher.lock"), LockStatus::locked);
  const std::string way = "BRNX_ROOT=" + shell_quote(root.path().string()) + " " + program_runner() +
                          shell_quote(launcher_program().string()) + " --install " +
                          shell_quote((root / "missing.iso").string()) + " 2>&1";
  std::string out;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(run_shell(way, &out), 1) << out;
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(4)) << "it waited first";
  EXPECT_NE(out.find("Another launcher runs on this game root: waiting for it to close..."), std::string::npos) << out;
  // The root as the launcher names it (the test's own spelling of it differs under Wine).
  EXPECT_NE(out.find("Another launcher still runs on this game root ("), std::string::npos) << out;
  EXPECT_NE(out.find("): close it, then run this again. Nothing was changed."), std::string::npos) << out;
  EXPECT_EQ(out.find("the file cannot be opened"), std::string::npos) << "the image was not looked at: " << out;
  EXPECT_FALSE(fs::exists(root / "game"));

  running.unlock();
  out.clear();
  EXPECT_NE(run_shell(way, &out), 0) << "the image is missing";
  EXPECT_EQ(out.find("Another launcher"), std::string::npos) << out;
  EXPECT_NE(out.find("the file cannot be opened"), std::string::npos) << out;
}

TEST(LauncherProcess, the_menu_entry_is_made_follows_a_moved_launcher_and_is_removed) {
  PlayerEnvironment env;
  TempFolder dir;
  ScopedEnv data("XDG_DATA_HOME", dir / "data");
  const fs::path first = copy_launcher_to(dir / "A" / "Korvo Recomp");
  write_text_file(first.parent_path() / "settings.ini", "");
  std::string out;
  if (!applications_menu_offered()) {
    EXPECT_EQ(run_shell(program_runner() + shell_quote(first.string()) + " --desktop-entry 2>&1", &out), 1);
    EXPECT_NE(out.find("made on Linux only"), std::string::npos) << out;
    return;
  }
  const fs::path entry = dir / "data/applications/korvo-recomp-launcher.desktop";
  const fs::path icon = dir / "data/icons/hicolor/256x256/apps/korvo-recomp-launcher.png";
  ASSERT_EQ(run_shell(program_runner() + shell_quote(first.string()) + " --desktop-entry", &out), 0) << out;
  EXPECT_NE(read_text_file(entry).find("\nExec=\"" + first.string() + "\"\n"), std::string::npos) << read_text_file(entry);
  EXPECT_EQ(read_text_file(icon).substr(0, 4), "\x89PNG");

  // The player moves the whole folder; the launcher's next start, whatever its way, mends the entry.
  fs::rename(dir / "A", dir / "B");
  const fs::path moved = dir / "B" / "Korvo Recomp" / launcher_program_name;
  EXPECT_EQ(run_shell(program_runner() + shell_quote(moved.string()) + " --steam-art " + shell_quote((dir / "art").string()), &out), 0) << out;
  EXPECT_NE(read_text_file(entry).find("\nExec=\"" + moved.string() + "\"\n"), std::string::npos) << read_text_file(entry);

  EXPECT_EQ(run_shell(program_runner() + shell_quote(moved.string()) + " --remove-desktop-entry", &out), 0) << out;
  EXPECT_FALSE(fs::exists(entry));
  EXPECT_FALSE(fs::exists(icon));
}

TEST(LauncherProcess, help_and_version) {
  std::string out;
  EXPECT_EQ(run_shell(program_runner() + shell_quote(launcher_program().string()) + " --version", &out), 0);
  std::erase(out, '\r');  // a Windows program ends its console lines in CR LF
  EXPECT_EQ(out, "0.1.1\n");
  out.clear();
  EXPECT_EQ(run_shell(program_runner() + shell_quote(launcher_program().string()) + " --help", &out), 0);
  EXPECT_NE(out.find("--play"), std::string::npos);
  EXPECT_NE(out.find("--install IMAGE"), std::string::npos);
  EXPECT_NE(out.find("--desktop-entry"), std::string::npos);
  EXPECT_NE(out.find("--remove-desktop-entry"), std::string::npos);
}

}  // namespace
