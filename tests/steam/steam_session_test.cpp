// Adding, updating and removing the game's shortcut on a Steam installation under a temporary HOME, with
// Steam stopped and with a stand-in Steam running; and the command-line ways end to end.
#include "steam/steam_session.h"
#include "steam/grid_record.h"

#include "app/steam_way.h"
#include "fake_steam.h"
#include "mods/packs.h"
#include "platform/file_lock.h"
#include "platform/files.h"
#include "platform/names.h"
#include "python_vdf.h"
#include "saves/save_backups.h"
#include "ui/status_line.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <thread>

namespace {

using namespace std::string_literals;

// Put in the status line before each test, so finding it again shows that the launcher posted
// nothing.
const char* const sentinel = "nothing posted yet";
// The message of a successful add without the HD pack. These tests have no pack installed, so most
// adds here end with it.
const char* const own_pictures_text =
    "Added to Steam with the launcher's pictures: the game's own come from the HD pack (Mods page), and are put in "
    "Steam once it is downloaded.";

// One signed-in user whose shortcuts.vdf holds another game and, when asked, the entry an earlier launcher
// made under its old name, with that entry's four pictures.
struct SteamLibrary : ::testing::Test {
  SteamLibrary() {
    steam.install();
    config = steam.add_user("1234");
    // The session is filled in by hand, as discovery would do it, so these tests can call the
    // change functions without drawing a page.
    session.steam_folder = steam.folder();
    session.users = list_steam_users(steam.folder());
    session.launcher_folder = steam.home() / "Korvo Recomp";
    session.game_root = steam.root();
    post_status(sentinel);
  }

  // The path with its quotes, as the Exe field holds it. The shortcut's id is worked out from this
  // text and the name, so both have to match the entry exactly.
  std::string exe() const { return "\"" + (session.launcher_folder / std::string(launcher_program_name)).string() + "\""; }
  std::string id_text(const char* name) const { return id_text(name, exe()); }
  // Takes the Exe as an argument because the same name gives another id for a launcher in another
  // place, such as the built one that SteamWay runs.
  static std::string id_text(const char* name, const std::string& exe) { return std::to_string(shortcut_id(exe, name)); }
  fs::path grid() const { return config / "grid"; }

  // `old_exe`: the launcher whose entry an earlier version made under the old name, none when empty.
  void write_library(const std::string& old_exe) {
    // The other game's appid is -5 as a signed number; read as unsigned it is 4294967291, the form
    // used in picture names. The old entry has no appid, so the launcher has to work its id out
    // from the name and the Exe.
    run_python_vdf(config, std::string("s = {'0': {'appid': -5, 'AppName': 'Other', 'Exe': '/bin/other', 'LastPlayTime': 77}}\n") +
                               (old_exe.empty() ? "" : "s['1'] = {'AppName': 'Korvo Recomp', 'Exe': '" + old_exe + "'}\n") +
                               "open('shortcuts.vdf', 'wb').write(vdf.binary_dumps({'shortcuts': s}))\n");
    if (!old_exe.empty())
      for (const char* suffix : {"p.png", ".png", "_hero.png", "_logo.png"})
        write_text_file(grid() / (id_text("Korvo Recomp", old_exe) + suffix), "old picture");
    // 999 is no id of the game, so this picture has to outlast every change.
    write_text_file(grid() / "999.png", "another game's picture");
  }

  // "name:Exe" of each entry, as Python's vdf module reads the file.
  std::string entries() {
    // Python's reader is used instead of the launcher's own, so a mistake shared by the launcher's
    // reader and writer cannot hide. Each line is the key, the name and the Exe, as in "0 Other
    // /bin/other", which also shows how the entries are numbered.
    return run_python_vdf(config, "for k, e in vdf.binary_loads(open('shortcuts.vdf', 'rb').read())['shortcuts'].items():\n"
                                  "    print(k, e['AppName'], e['Exe'])\n");
  }

  // A Steam user without shortcuts.vdf loads as well, as an empty list. The check is an EXPECT
  // because gtest's ASSERT macros work only in functions that return nothing.
  ShortcutTarget loaded_target() {
    ShortcutTarget target = steam_user_target(session);
    EXPECT_TRUE(load_shortcuts(target.shortcuts_path, target.tree));
    return target;
  }

  std::string status() const { return status_line().text; }
  // Counts the names that begin with the backup prefix. A folder that does not exist yet counts as
  // 0; iterating over it would throw.
  std::size_t backups() const {
    std::size_t n = 0;
    if (fs::exists(steam.root() / "saves/backups/steam"))
      for (const auto& entry : fs::directory_iterator(steam.root() / "saves/backups/steam"))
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
  // The new entry takes over the old one's key, 1, so the list neither grows nor leaves a gap, and
  // the other game stays as it was.
  EXPECT_EQ(entries(), "0 Other /bin/other\n1 Brennix " + exe() + "\n");
  for (const char* suffix : {"p.png", ".png", "_hero.png", "_logo.png"}) {
    EXPECT_FALSE(fs::exists(grid() / (id_text("Korvo Recomp") + suffix))) << suffix;
    EXPECT_TRUE(fs::exists(grid() / (id_text("Brennix") + suffix))) << suffix;
  }
  EXPECT_TRUE(fs::exists(grid() / "999.png"));
  // One change makes one backup, of the file as it was before.
  EXPECT_EQ(backups(), 1u);

  // The icon the entry names is the launcher's, as Pillow reads it.
  const std::string icon = run_python_vdf(config, "print(vdf.binary_loads(open('shortcuts.vdf', 'rb').read())['shortcuts']['1']['icon'])\n");
  EXPECT_EQ(icon, (grid() / (id_text("Brennix") + "_icon.png")).string() + "\n");
  // The last character of `icon` is the newline from Python's print, so it is cut off. The single
  // quotes that shell_quote puts round the path also make it a Python string.
  EXPECT_EQ(run_python_vdf(config, "from PIL import Image\nprint(Image.open(" + shell_quote(icon.substr(0, icon.size() - 1)) + ").size)\n"),
            "(256, 256)\n");

  target = loaded_target();  // a second add keeps the single entry
  ASSERT_TRUE(apply_steam_change(session, target, SteamChange::add));
  EXPECT_EQ(entries(), "0 Other /bin/other\n1 Brennix " + exe() + "\n");
}

TEST_F(SteamLibrary, removing_backs_the_file_up_and_reports_even_when_nothing_matched) {
  write_library("");
  ShortcutTarget target = loaded_target();
  // The list does not hold the game, yet the remove goes the whole way: it backs the file up,
  // posts its message and leaves the other entry alone.
  EXPECT_TRUE(apply_steam_change(session, target, SteamChange::remove));
  EXPECT_EQ(status(), "Removed from Steam.");
  EXPECT_EQ(backups(), 1u);
  EXPECT_EQ(entries(), "0 Other /bin/other\n");
}

// Every name the launcher writes into grid for one id, under its 32-bit and its 64-bit form.
std::vector<std::string> launcher_grid_names(std::uint32_t id) {
  std::vector<std::string> names;
  // The 64-bit form has the id in its upper half and 0x02000000 in the lower: id 0x80000001 gives
  // 0x8000000102000000. The id is widened before the shift, since shifting a 32-bit value by 32 is
  // undefined. Two forms with six endings make 12 names.
  for (const std::string& n : {std::to_string(id), std::to_string((std::uint64_t(id) << 32) | 0x02000000u)})
    for (const char* suffix : {"p.png", ".png", "_hero.png", "_logo.png", ".json", "_icon.png"}) names.push_back(n + suffix);
  return names;
}

// An add, then a remove, then a remove of an entry the launcher wrote from another folder: each leaves none
// of the files of the ids the game's entry went by, and every other file in grid as it was.
TEST_F(SteamLibrary, the_grid_keeps_no_file_of_the_games_ids_and_every_file_of_the_players) {
  // The same game added by a launcher in another folder: the name is equal and the Exe is not, so
  // its pictures go by another id.
  const std::string moved_exe = "\"/old/place/KorvoLauncher.exe\"";
  const std::uint32_t moved = shortcut_id(moved_exe, "Brennix");
  const std::uint32_t current = shortcut_id(exe(), "Brennix");
  // Names close to the launcher's that are still the player's: another extension, something after
  // .png, a letter before the id, the id alone, and 4294967291, which is the other game's appid -5
  // read as unsigned. Deleting whatever begins with or contains the id would take some of them.
  const std::vector<std::string> players = {"999.png", std::to_string(moved) + "p.jpg", std::to_string(current) + "_hero.png.bak",
                                            "4294967291.png", "x" + std::to_string(current) + ".png", std::to_string(current)};
  const auto write_moved_library = [&] {
    // The file keeps the appid as a signed 32-bit number; the cast keeps the bits, so an id of
    // 2147483648 or more is written as a negative number.
    run_python_vdf(config, "s = {'0': {'appid': -5, 'AppName': 'Other', 'Exe': '/bin/other'},\n"
                           "     '1': {'appid': " + std::to_string(std::int32_t(moved)) + ", 'AppName': 'Brennix', 'Exe': '" +
                               moved_exe + "'}}\n"
                           "open('shortcuts.vdf', 'wb').write(vdf.binary_dumps({'shortcuts': s}))\n");
    for (const std::string& name : launcher_grid_names(moved)) write_text_file(grid() / name, "moved launcher's");
  };
  // Checks both sides at once: the game's 12 names are gone and the player's files still hold
  // their text. Those files are written once, before the first change, so harm done by one step
  // would also show after the next.
  const auto none_left = [&](std::uint32_t id, const char* after) {
    for (const std::string& name : launcher_grid_names(id)) EXPECT_FALSE(fs::exists(grid() / name)) << after << ": " << name;
    for (const std::string& name : players) EXPECT_EQ(read_text_file(grid() / name), "the player's") << after << ": " << name;
  };
  write_moved_library();
  for (const std::string& name : players) write_text_file(grid() / name, "the player's");

  ShortcutTarget target = loaded_target();
  ASSERT_TRUE(apply_steam_change(session, target, SteamChange::add));
  // The entry is taken over by its name although its Exe differs, so the game is not listed twice
  // after the launcher has moved.
  EXPECT_EQ(entries(), "0 Other /bin/other\n1 Brennix " + exe() + "\n");
  none_left(moved, "an add from the new folder");
  for (const char* suffix : {"p.png", ".png", "_hero.png", "_logo.png", "_icon.png"})
    EXPECT_TRUE(fs::exists(grid() / (std::to_string(current) + suffix))) << suffix;
  // What Steam or the HD pack's pictures add under the game's id goes too.
  for (const std::string& name : launcher_grid_names(current)) write_text_file(grid() / name, "launcher's");

  target = loaded_target();
  ASSERT_TRUE(apply_steam_change(session, target, SteamChange::remove));
  EXPECT_EQ(status(), "Removed from Steam.");
  EXPECT_EQ(entries(), "0 Other /bin/other\n");
  none_left(current, "a remove");

  // This launcher did not write the entry, so the remove has to take the id from the entry itself,
  // not from its own path.
  write_moved_library();
  target = loaded_target();
  ASSERT_TRUE(apply_steam_change(session, target, SteamChange::remove));
  EXPECT_EQ(entries(), "0 Other /bin/other\n");
  none_left(moved, "a remove of an entry from another folder");
}

TEST_F(SteamLibrary, a_backup_that_cannot_be_written_stops_the_change) {
  write_library("");
  const std::string before = read_text_file(config / "shortcuts.vdf");
  // A plain file in the folder's place makes creating saves/backups/steam fail, whatever rights
  // the test runs with.
  write_text_file(steam.root() / "saves/backups", "a file where the folder should be");
  ShortcutTarget target = loaded_target();
  // The backup comes before the new file, so when it fails shortcuts.vdf has not been touched.
  EXPECT_FALSE(apply_steam_change(session, target, SteamChange::add));
  EXPECT_EQ(status(), "Not added: the old shortcuts.vdf could not be backed up.");
  write_text_file(grid() / (id_text("Brennix") + "p.png"), "a picture");
  target = loaded_target();
  // For a remove, true does not mean that the entry is gone: here nothing was changed, and the
  // message tells of it. Callers must not read the result as success.
  EXPECT_TRUE(apply_steam_change(session, target, SteamChange::remove));
  EXPECT_EQ(status(), "Not removed: the old shortcuts.vdf could not be backed up.");
  EXPECT_EQ(read_text_file(config / "shortcuts.vdf"), before);
  EXPECT_TRUE(fs::exists(grid() / (id_text("Brennix") + "p.png"))) << "the pictures go only with the entry";
  // The change stops before it begins the new file, so no temporary one is left beside the old.
  EXPECT_FALSE(fs::exists(config / "shortcuts.vdf.tmp"));
}

TEST_F(SteamLibrary, with_steam_stopped_a_request_applies_at_once_and_offers_the_library) {
  SKIP_WITHOUT_FAKE_STEAM();
  ShortcutTarget target = loaded_target();
  steam.answer(true);
  // With Steam stopped the change is made before the call returns, so the status can be read
  // straight away. The offer to open the library follows it.
  request_steam_change(session, target, SteamChange::add);
  EXPECT_EQ(status(), own_pictures_text);
  EXPECT_NE(steam.questions().find("--title=Open Steam"), std::string::npos) << steam.questions();
  ASSERT_TRUE(wait_until([&] { return !steam.opened().empty(); }));
  EXPECT_EQ(steam.opened(), "steam://open/games\n");
  // Nothing was put off, so the page has nothing left to wait for.
  EXPECT_EQ(session.pending_change, SteamChange::none);
}

TEST_F(SteamLibrary, with_steam_running_a_refused_or_failed_restart_changes_nothing) {
  SKIP_WITHOUT_FAKE_STEAM();
  // No answer has been set yet, and the fake Steam's questions then count as refused.
  steam.start_steam();
  ShortcutTarget target = loaded_target();
  request_steam_change(session, target, SteamChange::add);
  EXPECT_NE(steam.questions().find("--title=Restart Steam"), std::string::npos) << steam.questions();
  EXPECT_EQ(session.pending_change, SteamChange::none);
  EXPECT_EQ(steam.shutdown_requests(), "");
  EXPECT_FALSE(fs::exists(config / "shortcuts.vdf"));
  // A No is the player's own choice, so no message is posted for it.
  EXPECT_EQ(status(), sentinel);

  // Yes, but nothing can take the request (no steam.sh, no steam on PATH): nothing waits for Steam.
  fs::remove(steam.folder() / "steam.sh");
  steam.answer(true);
  request_steam_change(session, target, SteamChange::add);
  EXPECT_EQ(status(), "Steam could not be asked to close; close it yourself and try again.");
  // If the change stayed pending, the page would wait for a Steam that was never asked to close.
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
  // The pictures are removed so that finding one again proves the refresh drew it.
  for (const char* suffix : {"p.png", ".png", "_hero.png", "_logo.png"}) fs::remove(grid() / (id_text("Brennix") + suffix));
  const std::string file = read_text_file(config / "shortcuts.vdf");
  refresh_steam_pictures(session);
  EXPECT_EQ(status(), "The HD pack is installed; the game's pictures in Steam now come from it.");
  EXPECT_TRUE(fs::exists(grid() / (id_text("Brennix") + "p.png")));
  // Redrawing concerns grid alone: with Steam stopped, shortcuts.vdf keeps its exact bytes.
  EXPECT_EQ(read_text_file(config / "shortcuts.vdf"), file);

  steam.start_steam();
  refresh_steam_pictures(session);
  // Steam is running and the question is refused, so the pictures stay as they are and the message
  // names the page where the player can do it later.
  EXPECT_EQ(status(), "The game's Steam pictures are changed on Steam's page here (Update in Steam).");
  EXPECT_EQ(session.pending_change, SteamChange::none);
  steam.answer(true);
  // Set to true first so that the false below shows the refresh reset it; the page then looks at
  // the installation again before it makes the change.
  session.discovered = true;
  refresh_steam_pictures(session);
  EXPECT_EQ(status(), "Closing Steam...");
  // What waits for Steam to close is a whole add, which writes the pictures along with the entry.
  EXPECT_EQ(session.pending_change, SteamChange::add);
  EXPECT_FALSE(session.discovered);
  ASSERT_TRUE(wait_until([&] { return !steam.shutdown_requests().empty(); }));  // the request is a detached start
  EXPECT_EQ(steam.shutdown_requests(), "-shutdown\n");
}

TEST_F(SteamLibrary, the_players_own_pictures_stay_across_an_add_until_a_redraw) {
  SKIP_WITHOUT_FAKE_STEAM();
  write_library("");
  ShortcutTarget target = loaded_target();
  ASSERT_TRUE(apply_steam_change(session, target, SteamChange::add));
  const std::string id = id_text("Brennix");
  // The launcher's own pictures are kept here, to compare with after the redraw and to put the
  // logo back.
  const std::string portrait = read_text_file(grid() / (id + "p.png")), logo = read_text_file(grid() / (id + "_logo.png"));
  ASSERT_FALSE(portrait.empty());
  EXPECT_TRUE(fs::exists(grid() / grid_record_name));

  // The player sets their own portrait and hero in Steam; the next add leaves both, and says so.
  write_text_file(grid() / (id + "p.png"), "the player's portrait");
  write_text_file(grid() / (id + "_hero.png"), "the player's hero");
  // A picture counts as the launcher's only while it matches what the launcher wrote. A damaged
  // one no longer does, so it is kept and named in the message like one the player chose.
  write_text_file(grid() / (id + "_logo.png"), "a logo the launcher wrote, damaged since");
  // `target` is not loaded again although the first add changed the file: apply_steam_change reads
  // it anew itself.
  ASSERT_TRUE(apply_steam_change(session, target, SteamChange::add));
  EXPECT_EQ(status(), "Added to Steam; your own pictures were kept: grid (portrait), hero, logo (Redraw the Steam "
                      "pictures puts the launcher's in their place).");
  EXPECT_EQ(read_text_file(grid() / (id + "p.png")), "the player's portrait");
  EXPECT_EQ(read_text_file(grid() / (id + "_hero.png")), "the player's hero");
  // With its first bytes back, the logo matches the launcher's record again.
  write_text_file(grid() / (id + "_logo.png"), logo);  // the launcher's again: rewritten from here on

  // The page sets this flag for one change after a Yes; here it is set by hand, and it stays set
  // until the test clears it.
  session.redraw_pictures = true;
  ASSERT_TRUE(apply_steam_change(session, target, SteamChange::add));
  EXPECT_EQ(status(), own_pictures_text);
  EXPECT_EQ(read_text_file(grid() / (id + "p.png")), portrait);
  EXPECT_NE(read_text_file(grid() / (id + "_hero.png")), "the player's hero");
  EXPECT_EQ(read_text_file(grid() / "999.png"), "another game's picture");

  // Redrawn pictures are the launcher's again: a plain add rewrites them.
  session.redraw_pictures = false;
  // The redraw also renewed the record. Had it not, this add would take the launcher's pictures
  // for the player's and name them as kept.
  ASSERT_TRUE(apply_steam_change(session, target, SteamChange::add));
  EXPECT_EQ(status(), own_pictures_text);
}

// The command-line ways run the built launcher on this HOME and a game root of its own.
struct SteamWay : SteamLibrary {
  // `option` goes into the command without quotes, so it can hold several words, as in
  // "--steam-add --steam-user 1234". What the launcher prints to stderr is dropped, which lets the
  // tests compare `output` exactly. The result is the launcher's exit code.
  int run(const char* option, std::string& output) {
    output.clear();
    return run_shell("BRNX_ROOT=" + shell_quote(steam.root().string()) + " " + shell_quote(launcher_program().string()) +
                         " " + option + " 2>/dev/null",
                     &output);
  }
  // The built launcher writes its own path into the entry, not the session's folder, so expected
  // entries and ids in these tests come from this and not from exe().
  std::string launcher_exe() const { return "\"" + launcher_program().string() + "\""; }
};

TEST_F(SteamWay, add_and_remove_with_steam_stopped) {
  SKIP_WITHOUT_FAKE_STEAM();
  // The old entry has to carry the built launcher's path for its pictures to have the id that
  // launcher works out.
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
  for (const char* suffix : {"p.png", ".png", "_hero.png", "_logo.png", "_icon.png"})
    EXPECT_FALSE(fs::exists(grid() / (id_text("Brennix", launcher_exe()) + suffix))) << suffix;
  EXPECT_TRUE(fs::exists(grid() / "999.png"));
  EXPECT_EQ(steam.opened(), "");  // Steam was not running: it is not started either
}

// Two and three accounts: the change goes to the one --steam-user names, or the one settings.ini remembers,
// and every other account's files stay as they were.
TEST_F(SteamWay, the_change_goes_to_the_chosen_account_and_no_other) {
  SKIP_WITHOUT_FAKE_STEAM();
  write_library(launcher_exe());
  const std::string first_library = read_text_file(config / "shortcuts.vdf");
  const fs::path second = steam.add_user("20");
  // Account numbers are the 64-bit ids less 76561197960265728: ...266962 gives 1234 for Ana and
  // ...265748 gives 20 for Bo. Bo is the most recent, so without an option the change would go to
  // 20.
  steam.write_login_users("\"users\" {\n"
                          " \"76561197960266962\" { \"PersonaName\" \"Ana\" \"timestamp\" \"100\" }\n"
                          " \"76561197960265748\" { \"PersonaName\" \"Bo\" \"MostRecent\" \"1\" \"timestamp\" \"200\" }\n}\n");
  std::string out;
  EXPECT_EQ(run("--steam-add --steam-user 1234", out), 0) << out;
  EXPECT_NE(entries().find("Brennix"), std::string::npos);
  EXPECT_FALSE(fs::exists(second / "shortcuts.vdf")) << "the most recent account is not the one named";
  EXPECT_FALSE(fs::exists(second / "grid"));

  // A third account, remembered by the window: the way takes it without --steam-user.
  const fs::path third = steam.add_user("30");
  write_text_file(steam.root() / "settings.ini", "[launcher]\nsteam_account = 30\n");
  // Taken after the first add, so the comparison below shows that the add for account 30 left
  // account 1234 alone.
  const std::string first_now = read_text_file(config / "shortcuts.vdf");
  EXPECT_EQ(run("--steam-add", out), 0) << out;
  EXPECT_TRUE(fs::exists(third / "shortcuts.vdf"));
  EXPECT_TRUE(fs::exists(third / "grid"));
  EXPECT_EQ(read_text_file(config / "shortcuts.vdf"), first_now);
  EXPECT_FALSE(fs::exists(second / "shortcuts.vdf"));

  EXPECT_EQ(run("--steam-remove --steam-user 77", out), 1);
  // An unknown account is refused, not replaced by another. The list has the most recent first,
  // and 30 comes without a name because loginusers.vdf does not mention it.
  EXPECT_EQ(out, "There is no Steam account 77 here; the accounts: 20 (Bo), 1234 (Ana), 30.\n");
  EXPECT_TRUE(fs::exists(third / "shortcuts.vdf"));
  // Shows that the first add really rewrote the file of account 1234.
  EXPECT_NE(first_library, first_now);
}

TEST_F(SteamWay, a_running_steam_is_closed_for_the_change_and_opened_again) {
  SKIP_WITHOUT_FAKE_STEAM();
  steam.start_steam();
  std::string out;
  // The launcher does not exit until Steam has closed and the change is made, so the files can be
  // read as soon as it returns.
  EXPECT_EQ(run("--steam-add", out), 0);
  EXPECT_EQ(out, std::string(own_pictures_text) + "\n");
  EXPECT_EQ(steam.shutdown_requests(), "-shutdown\n");
  // No library was written in this test, so the game is the only entry and gets key 0.
  EXPECT_EQ(entries(), "0 Brennix " + launcher_exe() + "\n");
  ASSERT_TRUE(wait_until([&] { return !steam.opened().empty(); }));
  EXPECT_EQ(steam.opened(), "steam://open/games\n");
}

TEST_F(SteamWay, fails_without_changing_anything_when_it_cannot_make_the_change) {
  SKIP_WITHOUT_FAKE_STEAM();
  std::string out;
  // This has the start of a list but an item the launcher does not accept, so the whole file is
  // taken as damaged and its bytes have to stay.
  write_text_file(config / "shortcuts.vdf", "\0shortcuts\0\x05w\0\0\0\x08\x08"s);
  EXPECT_EQ(run("--steam-add", out), 1);
  EXPECT_EQ(out, "Steam's list of shortcuts is damaged; the launcher leaves it alone.\n");
  EXPECT_EQ(read_text_file(config / "shortcuts.vdf"), "\0shortcuts\0\x05w\0\0\0\x08\x08"s);

  fs::remove(config / "shortcuts.vdf");
  steam.start_steam();
  steam.close_on_request(false);
  testing::internal::CaptureStdout();
  // Called in this process and not through run(), because the limit can be given here: half a
  // second in place of a minute's wait. Its output is therefore captured from the test's own
  // stdout.
  EXPECT_EQ(run_steam_way(SteamChange::add, steam.root(), 0.5), 1);  // the limit made short
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Steam did not close; nothing was changed. Close it yourself and try again.\n");
  EXPECT_FALSE(fs::exists(config / "shortcuts.vdf"));

  // The folders go one after the other, so each state gives its own message: first Steam without a
  // user, then no Steam at all.
  fs::remove_all(steam.folder() / "userdata" / "1234");
  EXPECT_EQ(run("--steam-remove", out), 1);
  EXPECT_EQ(out, "Sign in to Steam once first.\n");
  fs::remove_all(steam.folder());
  EXPECT_EQ(run("--steam-remove", out), 1);
  EXPECT_EQ(out, "Steam is not installed.\n");
}

namespace {

// The callback given to the session below captures nothing, so it reaches the lock and the counter
// through these two.
FileLock* lock_to_release = nullptr;
int lock_waits = 0;

}  // namespace

TEST_F(SteamLibrary, a_change_waits_for_another_launchers_lock_and_gives_up_with_a_message) {
  write_library("");
  const std::string before = read_text_file(config / "shortcuts.vdf");
  FileLock other;
  // Another FileLock object in the same process is enough to keep the change out, so no second
  // launcher has to run.
  ASSERT_EQ(other.try_lock(config / "shortcuts.vdf.lock"), LockStatus::locked);
  // Short, so that the two changes that give up do not hold the test back.
  session.lock_wait_seconds = 0.2;
  ShortcutTarget target = loaded_target();
  EXPECT_FALSE(apply_steam_change(session, target, SteamChange::add));
  EXPECT_EQ(status(), "Not added: another launcher is still changing Steam's shortcuts; try again later.");
  EXPECT_TRUE(apply_steam_change(session, target, SteamChange::remove));  // the library may still be opened
  EXPECT_EQ(status(), "Not removed: another launcher is still changing Steam's shortcuts; try again later.");
  EXPECT_EQ(read_text_file(config / "shortcuts.vdf"), before);
  // The lock is taken before the backup is made; a change that never gets it leaves no trace in
  // saves.
  EXPECT_EQ(backups(), 0u);

  // The other launcher finishes while this one waits (told once): the change goes on.
  lock_to_release = &other;
  lock_waits = 0;
  // Far longer than needed: the callback lets the lock go, so the wait ends soon after it is told.
  session.lock_wait_seconds = 30;
  session.on_lock_wait = [] {
    ++lock_waits;
    lock_to_release->unlock();
  };
  EXPECT_TRUE(apply_steam_change(session, target, SteamChange::add));
  EXPECT_EQ(status(), own_pictures_text);
  // The callback is called once per change, not at each new try for the lock; otherwise the player
  // would get the same message over and over.
  EXPECT_EQ(lock_waits, 1);
  EXPECT_EQ(entries(), "0 Other /bin/other\n1 Brennix " + exe() + "\n");
}

TEST_F(SteamLibrary, a_change_reads_the_file_again_under_its_lock_and_clears_what_a_killed_change_left) {
  write_library("");
  // Loaded before the other launcher's write on purpose. Writing this tree back as it is would
  // lose the entry added below.
  ShortcutTarget target = loaded_target();
  // Another launcher added an entry after this one read the file: it is kept.
  run_python_vdf(config, "d = vdf.binary_loads(open('shortcuts.vdf', 'rb').read())\n"
                         "d['shortcuts']['1'] = {'AppName': 'Added Meanwhile', 'Exe': '/bin/meanwhile'}\n"
                         "open('shortcuts.vdf', 'wb').write(vdf.binary_dumps(d))\n");
  const fs::path backups_dir = steam.root() / "saves/backups";
  // Leftovers in each folder a change writes to: beside shortcuts.vdf, in grid, and in the backups
  // folder and its steam subfolder. One has .tmp twice.
  const std::vector<fs::path> stray = {config / "shortcuts.vdf.tmp", grid() / "5.png.tmp",
                                       backups_dir / "shortcuts.vdf.bak-20200101-000000.tmp",
                                       backups_dir / "shortcuts.vdf.bak-20200101-000000.tmp.tmp",
                                       backups_dir / "steam" / "shortcuts.vdf.bak-20200102-000000.tmp"};
  // What the clearing must leave: a .tmp of another kind of backup in the same folder, a finished
  // backup of shortcuts.vdf without .tmp, and files that are not temporary. Going by .tmp alone
  // would take the first.
  const std::vector<fs::path> kept = {grid() / "999.png", backups_dir / "BESLES-50918.bak-20200101-000000.tmp",
                                      backups_dir / "shortcuts.vdf.bak-20200101-000000", config / "localconfig.vdf"};
  for (const fs::path& file : stray) write_text_file(file, "left by a kill");
  for (const fs::path& file : kept) write_text_file(file, "someone's");
  // A backup's temporary file is the backup's name plus ".tmp", never more: these names are taken by folders.
  for (std::time_t t = std::time(nullptr) - 1, end = t + 4; t < end; ++t)
    fs::create_directories(backups_dir / "steam" / ("shortcuts.vdf.bak-" + backup_time_stamp(t) + ".tmp.tmp"));

  ASSERT_TRUE(apply_steam_change(session, target, SteamChange::add));
  EXPECT_EQ(status(), own_pictures_text);
  // The entry added meanwhile keeps key 1 and the game goes behind it as 2, which shows that the
  // list was read again after `target` was loaded.
  EXPECT_EQ(entries(), "0 Other /bin/other\n1 Added Meanwhile /bin/meanwhile\n2 Brennix " + exe() + "\n");
  for (const fs::path& file : stray) EXPECT_FALSE(fs::exists(file)) << file;
  for (const fs::path& file : kept) EXPECT_EQ(read_text_file(file), "someone's") << file;
}

// Steam's pictures are drawn before Steam is asked to close: a texture gone by the time Steam has closed
// is still in them.
TEST_F(SteamWay, the_pictures_are_drawn_before_steam_is_closed) {
  SKIP_WITHOUT_FAKE_STEAM();
  const fs::path replacements = steam.root() / "Packs" / "replacements";
  fs::create_directories(replacements);
  // A plain coloured picture in the texture's place, so that a hero drawn with it differs from one
  // drawn without.
  ASSERT_EQ(run_shell("/usr/bin/python3 -c 'import sys; from PIL import Image; Image.new(\"RGBA\", (64, 48), "
                      "(30, 160, 90, 255)).save(sys.argv[1])' " +
                      shell_quote((replacements / (std::string(header_texture_key) + "-g.png")).string())),
            0);
  const std::uint32_t id = shortcut_id(launcher_exe(), "Brennix");
  // Drawn here with the same root and id while the texture exists; this is what the launcher has
  // to have put in grid at the end.
  const DrawnArtwork with_texture = draw_steam_artwork(steam.root(), id);
  const std::string steam_sh = read_text_file(steam.folder() / "steam.sh");
  // Puts the removal of the textures at the start of steam.sh, in front of its own commands: the
  // first line is written anew and the rest is kept. The launcher's request to close runs this
  // script, so the texture goes at that moment.
  write_text_file(steam.folder() / "steam.sh",
                  "#!/bin/sh\nrm -rf " + shell_quote(replacements.string()) + "\n" + steam_sh.substr(steam_sh.find('\n') + 1));
  steam.start_steam();
  std::string out;
  EXPECT_EQ(run("--steam-add", out), 0) << out;
  EXPECT_EQ(steam.shutdown_requests(), "-shutdown\n");
  // Without this the test could pass although the script had never removed anything.
  ASSERT_FALSE(fs::exists(replacements));
  const DrawnArtwork without_texture = draw_steam_artwork(steam.root(), id);
  const std::string hero = std::to_string(id) + "_hero.png";
  std::string expected, unexpected;
  for (const auto& [name, bytes] : with_texture.files)
    if (name == hero) expected = bytes;
  for (const auto& [name, bytes] : without_texture.files)
    if (name == hero) unexpected = bytes;
  ASSERT_FALSE(expected.empty());
  // If both pictures were equal, the last check would hold whenever the launcher drew them. The
  // comparisons stand inside ASSERT_TRUE and EXPECT_TRUE so that a failure does not print the
  // bytes of a picture.
  ASSERT_TRUE(expected != unexpected) << "the texture makes no difference to the hero picture";
  EXPECT_TRUE(read_text_file(grid() / hero) == expected) << "the hero picture was drawn without the texture";
}

// Two launchers changing the file at once: the second reads what the first wrote, so both changes hold.
TEST_F(SteamWay, an_add_and_a_remove_run_together_both_take_effect) {
  SKIP_WITHOUT_FAKE_STEAM();
  const std::string launcher = shell_quote(launcher_program().string());
  const std::string root = shell_quote(steam.root().string());
  // Each change backs up the file it read under its lock. The first backup is therefore the
  // starting list, the second is what the first change wrote, and the file itself is the result of
  // both. After add then remove only Other is left, with key 0; after remove then add the game
  // stands behind it with key 1. Anything else means that one launcher wrote over the other's
  // change.
  const std::string check = R"(
import glob
def summary(path):
    return [(k, e['AppName'], e['LaunchOptions']) for k, e in vdf.binary_loads(open(path, 'rb').read())['shortcuts'].items()]
before = [('0', 'Brennix', 'old'), ('1', 'Other', '')]
added = [('0', 'Brennix', '--play'), ('1', 'Other', '')]
removed = [('0', 'Other', '')]
backups = [summary(p) for p in sorted(glob.glob(sys.argv[1] + '/shortcuts.vdf.bak-*'))]
now = summary('shortcuts.vdf')
if backups == [before, added] and now == removed: print('add, then remove')
elif backups == [before, removed] and now == [('0', 'Other', ''), ('1', 'Brennix', '--play')]: print('remove, then add')
else: print('lost a change:', backups, now)
)";
  // Which launcher gets the lock first is left to the system, so one round would show little; both
  // orders count as right.
  for (int round = 0; round < 20; ++round) {
    // Leaves just this round's two backups for the script to compare.
    fs::remove_all(steam.root() / "saves");
    run_python_vdf(config, "s = {'0': {'AppName': 'Brennix', 'Exe': '/old', 'LaunchOptions': 'old', 'LastPlayTime': 7},"
                           " '1': {'AppName': 'Other', 'Exe': '/bin/other', 'LaunchOptions': ''}}\n"
                           "open('shortcuts.vdf', 'wb').write(vdf.binary_dumps({'shortcuts': s}))\n");
    std::string codes;
    // Both launchers run in the background and `wait` holds until they end. Each writes its exit
    // code to a file of its own and the files are joined in a fixed order, so the text compared
    // does not depend on which ends first.
    run_shell("cd " + shell_quote(config.string()) + " && export BRNX_ROOT=" + root + " && { { " + launcher +
                  " --steam-add >add.out 2>/dev/null; echo \"add $?\" >add.rc; } & { " + launcher +
                  " --steam-remove >remove.out 2>/dev/null; echo \"remove $?\" >remove.rc; } & wait; } && cat add.rc remove.rc",
              &codes);
    ASSERT_EQ(codes, "add 0\nremove 0\n") << "round " << round;
    // The script reads the backup folder from sys.argv, which is set in the code itself; the
    // shell's single quotes serve as Python's.
    const std::string order = run_python_vdf(config, "sys.argv = ['', " + shell_quote((steam.root() / "saves/backups/steam").string()) +
                                                         "]\n" + check);
    ASSERT_TRUE(order == "add, then remove\n" || order == "remove, then add\n") << "round " << round << ": " << order;
  }
}

// A launcher killed as it flushes any of its files (strace stops it there: the file is written, not yet
// renamed) leaves a whole shortcuts.vdf and never a temporary name built on another one; the next change
// clears what it left.
TEST_F(SteamWay, an_add_killed_at_any_of_its_writes_leaves_a_whole_file_and_the_next_change_clears_its_leftovers) {
  SKIP_WITHOUT_FAKE_STEAM();
  write_library("");
  const fs::path backups_dir = steam.root() / "saves/backups/steam";
  // Lists the names with this ending in the three folders a change writes to. One that does not
  // exist yet is passed over, since an early kill can come before it is made.
  auto names_ending = [&](const std::string& suffix) {
    std::string found;
    for (const fs::path& folder : {config, grid(), backups_dir})
      if (fs::exists(folder))
        for (const auto& entry : fs::directory_iterator(folder))
          if (entry.path().filename().string().ends_with(suffix)) found += entry.path().filename().string() + " ";
    return found;
  };
  int kills = 0;
  // Each round kills the launcher at a later fsync, the first, then the second and so on, and
  // starts from what the round before left behind. 40 is an upper bound; the loop ends as soon as
  // a run gets through.
  for (int write = 1; write <= 40; ++write) {
    const int status = run_shell("BRNX_ROOT=" + shell_quote(steam.root().string()) +
                                 " strace -f -o /dev/null -e trace=fsync -e inject=fsync:signal=KILL:when=" +
                                 std::to_string(write) + " " + shell_quote(launcher_program().string()) +
                                 " --steam-add >/dev/null 2>&1");
    if (status == 0) break;  // it ended before that write: every write has been tried
    ++kills;
    EXPECT_EQ(names_ending(".tmp.tmp"), "") << "killed at write " << write;
    // The file has to be readable to the end: 1 entry means that the add did not reach it, 2 that
    // it did. A half-written file would make Python fail and print no number.
    const std::string read = run_python_vdf(config, "print(len(vdf.binary_loads(open('shortcuts.vdf', 'rb').read())['shortcuts']))\n");
    EXPECT_TRUE(read == "1\n" || read == "2\n") << "killed at write " << write << ": " << read;
  }
  EXPECT_GE(kills, 3);  // the backup, shortcuts.vdf and the pictures
  // The last run ended by itself, so it has cleared the temporary files of the killed ones and
  // left none of its own.
  EXPECT_EQ(names_ending(".tmp"), "");
  EXPECT_EQ(entries(), "0 Other /bin/other\n1 Brennix " + launcher_exe() + "\n");
}
