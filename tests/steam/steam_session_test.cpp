// Adding, updating and removing the game's shortcut on a Steam installation under a temporary HOME, with
// Steam stopped and with a stand-in Steam running; and the command-line ways end to end.
#include "steam/steam_session.h"

#include "app/steam_way.h"
#include "fake_steam.h"
#include "platform/files.h"
#include "platform/names.h"
#include "python_vdf.h"
#include "ui/status_line.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

using namespace std::string_literals;

const char* const sentinel = "nothing posted yet";
const char* const own_pictures_text =
    "Added to Steam with the launcher's pictures: the game's own come from the HD pack (Mods page), and are put in "
    "Steam once it is downloaded.";

// One signed-in user whose shortcuts.vdf holds another game and, when asked, the entry an earlier launcher
// made under its old name, with that entry's four pictures.
struct SteamLibrary : ::testing::Test {
  SteamLibrary() {
    steam.install();
    config = steam.add_user("1234");
    session.steam_folder = steam.folder();
    session.users = list_steam_users(steam.folder());
    session.launcher_folder = steam.home() / "Korvo Recomp";
    session.game_root = steam.root();
    post_status(sentinel);
  }

  std::string exe() const { return "\"" + (session.launcher_folder / std::string(launcher_program_name)).string() + "\""; }
  std::string id_text(const char* name) const { return id_text(name, exe()); }
  static std::string id_text(const char* name, const std::string& exe) { return std::to_string(shortcut_id(exe, name)); }
  fs::path grid() const { return config / "grid"; }

  // `old_exe`: the launcher whose entry an earlier version made under the old name, none when empty.
  void write_library(const std::string& old_exe) {
    run_python_vdf(config, std::string("s = {'0': {'appid': -5, 'AppName': 'Other', 'Exe': '/bin/other', 'LastPlayTime': 77}}\n") +
                               (old_exe.empty() ? "" : "s['1'] = {'AppName': 'Korvo Recomp', 'Exe': '" + old_exe + "'}\n") +
                               "open('shortcuts.vdf', 'wb').write(vdf.binary_dumps({'shortcuts': s}))\n");
    if (!old_exe.empty())
      for (const char* suffix : {"p.png", ".png", "_hero.png", "_logo.png"})
        write_text_file(grid() / (id_text("Korvo Recomp", old_exe) + suffix), "old picture");
    write_text_file(grid() / "999.png", "another game's picture");
  }

  // "name:Exe" of each entry, as Python's vdf module reads the file.
  std::string entries() {
    return run_python_vdf(config, "for k, e in vdf.binary_loads(open('shortcuts.vdf', 'rb').read())['shortcuts'].items():\n"
                                  "    print(k, e['AppName'], e['Exe'])\n");
  }

  ShortcutTarget loaded_target() {
    ShortcutTarget target = steam_user_target(session);
    EXPECT_TRUE(load_shortcuts(target.shortcuts_path, target.tree));
    return target;
  }

  std::string status() const { return status_line().text; }
  std::size_t backups() const {
    std::size_t n = 0;
    if (fs::exists(steam.root() / "saves/backups"))
      for (const auto& entry : fs::directory_iterator(steam.root() / "saves/backups"))
        n += entry.path().filename().string().rfind("shortcuts.vdf.bak-", 0) == 0;
    return n;
  }

  FakeSteam steam;
  fs::path config;
  SteamSession session;
};

}  // namespace

TEST_F(SteamLibrary, adding_replaces_the_entry_of_the_old_name_and_its_pictures) {
  write_library(exe());
  ShortcutTarget target = loaded_target();
  ASSERT_TRUE(apply_steam_change(session, target, SteamChange::add));
  EXPECT_EQ(status(), own_pictures_text);
  EXPECT_EQ(entries(), "0 Other /bin/other\n1 Brennix " + exe() + "\n");
  for (const char* suffix : {"p.png", ".png", "_hero.png", "_logo.png"}) {
    EXPECT_FALSE(fs::exists(grid() / (id_text("Korvo Recomp") + suffix))) << suffix;
    EXPECT_TRUE(fs::exists(grid() / (id_text("Brennix") + suffix))) << suffix;
  }
  EXPECT_TRUE(fs::exists(grid() / "999.png"));
  EXPECT_EQ(backups(), 1u);

  // The icon the entry names is the launcher's, as Pillow reads it.
  const std::string icon = run_python_vdf(config, "print(vdf.binary_loads(open('shortcuts.vdf', 'rb').read())['shortcuts']['1']['icon'])\n");
  EXPECT_EQ(icon, (grid() / (id_text("Brennix") + "_icon.png")).string() + "\n");
  EXPECT_EQ(run_python_vdf(config, "from PIL import Image\nprint(Image.open(" + shell_quote(icon.substr(0, icon.size() - 1)) + ").size)\n"),
            "(256, 256)\n");

  target = loaded_target();  // a second add keeps the single entry
  ASSERT_TRUE(apply_steam_change(session, target, SteamChange::add));
  EXPECT_EQ(entries(), "0 Other /bin/other\n1 Brennix " + exe() + "\n");
}

TEST_F(SteamLibrary, removing_backs_the_file_up_and_reports_even_when_nothing_matched) {
  write_library("");
  ShortcutTarget target = loaded_target();
  EXPECT_TRUE(apply_steam_change(session, target, SteamChange::remove));
  EXPECT_EQ(status(), "Removed from Steam.");
  EXPECT_EQ(backups(), 1u);
  EXPECT_EQ(entries(), "0 Other /bin/other\n");
}

TEST_F(SteamLibrary, a_backup_that_cannot_be_written_stops_the_change) {
  write_library("");
  const std::string before = read_text_file(config / "shortcuts.vdf");
  write_text_file(steam.root() / "saves/backups", "a file where the folder should be");
  ShortcutTarget target = loaded_target();
  EXPECT_FALSE(apply_steam_change(session, target, SteamChange::add));
  EXPECT_EQ(status(), "Not added: the old shortcuts.vdf could not be backed up.");
  target = loaded_target();
  EXPECT_TRUE(apply_steam_change(session, target, SteamChange::remove));
  EXPECT_EQ(status(), "Not removed: the old shortcuts.vdf could not be backed up.");
  EXPECT_EQ(read_text_file(config / "shortcuts.vdf"), before);
  EXPECT_FALSE(fs::exists(config / "shortcuts.vdf.tmp"));
}

TEST_F(SteamLibrary, with_steam_stopped_a_request_applies_at_once_and_offers_the_library) {
  SKIP_WITHOUT_FAKE_STEAM();
  ShortcutTarget target = loaded_target();
  steam.answer(true);
  request_steam_change(session, target, SteamChange::add);
  EXPECT_EQ(status(), own_pictures_text);
  EXPECT_NE(steam.questions().find("--title=Open Steam"), std::string::npos) << steam.questions();
  ASSERT_TRUE(wait_until([&] { return !steam.opened().empty(); }));
  EXPECT_EQ(steam.opened(), "steam://open/games\n");
  EXPECT_EQ(session.pending_change, SteamChange::none);
}

TEST_F(SteamLibrary, with_steam_running_a_refused_or_failed_restart_changes_nothing) {
  SKIP_WITHOUT_FAKE_STEAM();
  steam.start_steam();
  ShortcutTarget target = loaded_target();
  request_steam_change(session, target, SteamChange::add);
  EXPECT_NE(steam.questions().find("--title=Restart Steam"), std::string::npos) << steam.questions();
  EXPECT_EQ(session.pending_change, SteamChange::none);
  EXPECT_EQ(steam.shutdown_requests(), "");
  EXPECT_FALSE(fs::exists(config / "shortcuts.vdf"));
  EXPECT_EQ(status(), sentinel);

  // Yes, but nothing can take the request (no steam.sh, no steam on PATH): nothing waits for Steam.
  fs::remove(steam.folder() / "steam.sh");
  steam.answer(true);
  request_steam_change(session, target, SteamChange::add);
  EXPECT_EQ(status(), "Steam could not be asked to close; close it yourself and try again.");
  EXPECT_EQ(session.pending_change, SteamChange::none);
  EXPECT_FALSE(fs::exists(config / "shortcuts.vdf"));
}

TEST_F(SteamLibrary, the_hd_pack_redraws_the_pictures_only_of_a_game_in_steam) {
  SKIP_WITHOUT_FAKE_STEAM();
  refresh_steam_pictures(session);  // not in Steam: nothing asked, nothing posted
  EXPECT_EQ(steam.questions(), "");
  EXPECT_EQ(status(), sentinel);

  ShortcutTarget target = loaded_target();
  apply_steam_change(session, target, SteamChange::add);
  for (const char* suffix : {"p.png", ".png", "_hero.png", "_logo.png"}) fs::remove(grid() / (id_text("Brennix") + suffix));
  const std::string file = read_text_file(config / "shortcuts.vdf");
  refresh_steam_pictures(session);
  EXPECT_EQ(status(), "The HD pack is installed; the game's pictures in Steam now come from it.");
  EXPECT_TRUE(fs::exists(grid() / (id_text("Brennix") + "p.png")));
  EXPECT_EQ(read_text_file(config / "shortcuts.vdf"), file);

  steam.start_steam();
  refresh_steam_pictures(session);
  EXPECT_EQ(status(), "The game's Steam pictures are changed on Steam's page here (Update in Steam).");
  EXPECT_EQ(session.pending_change, SteamChange::none);
  steam.answer(true);
  session.discovered = true;
  refresh_steam_pictures(session);
  EXPECT_EQ(status(), "Closing Steam...");
  EXPECT_EQ(session.pending_change, SteamChange::add);
  EXPECT_FALSE(session.discovered);
  ASSERT_TRUE(wait_until([&] { return !steam.shutdown_requests().empty(); }));  // the request is a detached start
  EXPECT_EQ(steam.shutdown_requests(), "-shutdown\n");
}

// The command-line ways run the built launcher on this HOME and a game root of its own.
struct SteamWay : SteamLibrary {
  int run(const char* option, std::string& output) {
    output.clear();
    return run_shell("BRNX_ROOT=" + shell_quote(steam.root().string()) + " " + shell_quote(launcher_program().string()) +
                         " " + option + " 2>/dev/null",
                     &output);
  }
  std::string launcher_exe() const { return "\"" + launcher_program().string() + "\""; }
};

TEST_F(SteamWay, add_and_remove_with_steam_stopped) {
  SKIP_WITHOUT_FAKE_STEAM();
  write_library(launcher_exe());
  std::string out;
  EXPECT_EQ(run("--steam-add", out), 0);
  EXPECT_EQ(out, std::string(own_pictures_text) + "\n");
  EXPECT_EQ(entries(), "0 Other /bin/other\n1 Brennix " + launcher_exe() + "\n");
  for (const char* suffix : {"p.png", ".png", "_hero.png", "_logo.png", "_icon.png"})
    EXPECT_TRUE(fs::exists(grid() / (id_text("Brennix", launcher_exe()) + suffix))) << suffix;
  for (const char* suffix : {"p.png", ".png", "_hero.png", "_logo.png"})
    EXPECT_FALSE(fs::exists(grid() / (id_text("Korvo Recomp", launcher_exe()) + suffix))) << suffix;
  EXPECT_EQ(run("--steam-remove", out), 0);
  EXPECT_EQ(out, "Removed from Steam.\n");
  EXPECT_EQ(entries(), "0 Other /bin/other\n");
  EXPECT_EQ(steam.opened(), "");  // Steam was not running: it is not started either
}

TEST_F(SteamWay, a_running_steam_is_closed_for_the_change_and_opened_again) {
  SKIP_WITHOUT_FAKE_STEAM();
  steam.start_steam();
  std::string out;
  EXPECT_EQ(run("--steam-add", out), 0);
  EXPECT_EQ(out, std::string(own_pictures_text) + "\n");
  EXPECT_EQ(steam.shutdown_requests(), "-shutdown\n");
  EXPECT_EQ(entries(), "0 Brennix " + launcher_exe() + "\n");
  ASSERT_TRUE(wait_until([&] { return !steam.opened().empty(); }));
  EXPECT_EQ(steam.opened(), "steam://open/games\n");
}

TEST_F(SteamWay, fails_without_changing_anything_when_it_cannot_make_the_change) {
  SKIP_WITHOUT_FAKE_STEAM();
  std::string out;
  write_text_file(config / "shortcuts.vdf", "\0shortcuts\0\x05w\0\0\0\x08\x08"s);
  EXPECT_EQ(run("--steam-add", out), 1);
  EXPECT_EQ(out, "Steam's list of shortcuts is damaged; the launcher leaves it alone.\n");
  EXPECT_EQ(read_text_file(config / "shortcuts.vdf"), "\0shortcuts\0\x05w\0\0\0\x08\x08"s);

  fs::remove(config / "shortcuts.vdf");
  steam.start_steam();
  steam.close_on_request(false);
  testing::internal::CaptureStdout();
  EXPECT_EQ(run_steam_way(SteamChange::add, steam.root(), 0.5), 1);  // the limit made short
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Steam did not close; nothing was changed. Close it yourself and try again.\n");
  EXPECT_FALSE(fs::exists(config / "shortcuts.vdf"));

  fs::remove_all(steam.folder() / "userdata" / "1234");
  EXPECT_EQ(run("--steam-remove", out), 1);
  EXPECT_EQ(out, "Sign in to Steam once first.\n");
  fs::remove_all(steam.folder());
  EXPECT_EQ(run("--steam-remove", out), 1);
  EXPECT_EQ(out, "Steam is not installed.\n");
}
