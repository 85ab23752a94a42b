// Steam as Windows shows it, run under Wine: its registry values (under a private key that stands in for
// HKEY_CURRENT_USER in this process only), a stand-in steam.exe for the process and the shutdown request,
// and the shell's steam:// handler; then --steam-add and --steam-remove of the built KorvoLauncher.exe
// with a stand-in Steam running (tests/steam/standin_steam_win32.cpp).
#include "steam/steam_discovery.h"

#include "platform/file_lock.h"
#include "platform/files.h"
#include "platform/processes.h"
#include "platform/text.h"
#include "steam/shortcuts_vdf.h"

#include "support/private_registry_win32.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

namespace {

// HKEY_CURRENT_USER of this process is a fresh key for the test's lifetime.
class SteamRegistry : public ::testing::Test {
 protected:
  // The fixture's members are built before SetUp runs, so the private key is already in place or
  // has failed by now. A failure here keeps the test body from running.
  void SetUp() override { ASSERT_TRUE(user_.ok()); }

  // An ASSERT here leaves only this helper. The calling test goes on, and its own expectations
  // then show the missing value.
  static void set_text(const wchar_t* value, const std::wstring& text) {
    ASSERT_TRUE(set_registry_text(HKEY_CURRENT_USER, L"Software\\Valve\\Steam", value, text));
  }
  static void set_steam_path(const fs::path& folder) {
    std::wstring text = folder.native();
    for (wchar_t& c : text)
      if (c == L'\\') c = L'/';  // Steam writes its folder with forward slashes
    set_text(L"SteamPath", text);
  }
  static void set_active_user(DWORD user) {
    ASSERT_TRUE(set_registry_dword(HKEY_CURRENT_USER, L"Software\\Valve\\Steam\\ActiveProcess", L"ActiveUser", user));
  }

  PrivateRegistryKey user_{HKEY_CURRENT_USER, L"steam"};
  TempFolder dir_;
};

TEST_F(SteamRegistry, the_steam_folder_is_steampath_with_backslashes_when_it_holds_userdata) {
  EXPECT_EQ(find_steam_folder(), fs::path());  // no key at all

  const fs::path steam = dir_ / path_from_utf8("Program Files (x86) é 日本 🎮") / "Steam";
  fs::create_directories(steam);
  set_steam_path(steam);
  EXPECT_EQ(find_steam_folder(), fs::path()) << "no userdata: not installed";
  // The name alone must not be enough: userdata has to be a folder.
  write_text_file(steam / "userdata", "a file, not a folder");
  EXPECT_EQ(find_steam_folder(), fs::path());
  fs::remove(steam / "userdata");
  fs::create_directories(steam / "userdata");
  // Compared as native strings because comparing two fs::path values goes element by element and
  // would accept either separator. The text form shows whether the slashes were turned round.
  EXPECT_EQ(find_steam_folder().native(), steam.native());
  EXPECT_EQ(find_steam_folder().native().find(L'/'), std::wstring::npos);

  // A value of another type names no folder.
  ASSERT_TRUE(set_registry_dword(HKEY_CURRENT_USER, L"Software\\Valve\\Steam", L"SteamPath", 1));
  EXPECT_EQ(find_steam_folder(), fs::path());
}

// The value fits 520 wide characters with its terminator; a longer one is not read, even when it names a
// real folder (padded here with "./" steps to the same two folders).
TEST_F(SteamRegistry, a_steampath_longer_than_519_characters_gives_no_folder) {
  // Names of one and two characters, so that padding in steps of two can reach both an odd and an
  // even length.
  for (const char* name : {"S", "SS"}) fs::create_directories(dir_ / name / "userdata");
  const std::wstring base = dir_.path().native() + L"\\";
  // Builds a path of exactly `length` characters. With a base of 40, 519 leaves 479, which is odd:
  // 239 steps of two and "S". 520 leaves 480: 239 steps and "SS". The base must be shorter than
  // `length`, since the subtraction is unsigned.
  auto padded_to = [&](std::size_t length) {
    const std::wstring name = (length - base.size()) % 2 == 1 ? L"S" : L"SS";
    std::wstring text = base;
    while (text.size() + name.size() < length) text += L".\\";
    return text + name;
  };
  const std::wstring fits = padded_to(519), too_long = padded_to(520);
  ASSERT_EQ(fits.size(), 519u);
  ASSERT_EQ(too_long.size(), 520u);
  set_text(L"SteamPath", fits);
  // The ".\" steps come back as they were written: the folder is returned without being
  // normalised.
  EXPECT_EQ(find_steam_folder().native(), fits);
  set_text(L"SteamPath", too_long);
  EXPECT_EQ(find_steam_folder(), fs::path());
}

TEST_F(SteamRegistry, the_active_user_is_the_activeprocess_dword_and_comes_first) {
  const fs::path steam = dir_ / "Steam";
  for (const char* id : {"12", "34"}) fs::create_directories(steam / "userdata" / id);
  EXPECT_EQ(read_active_user(steam), 0u);  // missing
  set_steam_path(steam);
  // By id alone 34 comes before 12, as the last line of this test shows, so 12 can only come first
  // below by being the active user.
  set_active_user(12);
  EXPECT_EQ(read_active_user(find_steam_folder()), 12u);
  std::vector<SteamUser> users = list_steam_users(find_steam_folder());
  ASSERT_EQ(users.size(), 2u);
  EXPECT_EQ(users[0].account_id, "12");
  EXPECT_TRUE(users[0].active);
  EXPECT_FALSE(users[1].active);

  ASSERT_TRUE(set_registry_text(HKEY_CURRENT_USER, L"Software\\Valve\\Steam\\ActiveProcess", L"ActiveUser", L"34"));
  EXPECT_EQ(read_active_user(steam), 0u) << "a text value is not Steam's";
  EXPECT_EQ(list_steam_users(steam)[0].account_id, "34");  // then only the id orders them
}

// The stand-in held running until its hold file is gone.
class Standin {
 public:
  Standin(const fs::path& program, const fs::path& hold) : hold_(hold) {
    write_text_file(hold_, "");
    ProcessOptions options;
    options.working_folder = program.parent_path();
    options.environment = {"STANDIN_HOLD=" + path_to_utf8(hold_)};
    int error = 0;
    started_ = start_process(program, {}, options, pid_, error);
  }
  // A Standin is declared after the TempFolder that holds its program, so it is destroyed first:
  // the process has ended before its folder is removed, and Windows does not delete a running
  // program's file.
  ~Standin() { stop(); }
  bool started() const { return started_; }
  // The hold file goes first, because waiting while it still exists would not end. Clearing
  // started_ makes a second call do nothing, as when the destructor follows an explicit stop.
  void stop() {
    if (!started_) return;
    fs::remove(hold_);
    wait_for_process(pid_);
    started_ = false;
  }

 private:
  fs::path hold_;
  int pid_ = 0;
  bool started_ = false;
};

TEST(SteamProcess, a_process_named_steam_exe_in_any_case_is_steam_running_until_it_ends) {
  TempFolder dir;
  EXPECT_FALSE(is_steam_running());
  for (const char* name : {"notsteam.exe", "steam.exe.exe", "steamwebhelper.exe"}) {
    fs::copy_file(standin_game_program(), dir / name);
    Standin other(dir / name, dir / (std::string(name) + ".hold"));
    ASSERT_TRUE(other.started());
    EXPECT_FALSE(is_steam_running()) << name;
  }
  const fs::path steam = dir / path_from_utf8("Steam é 日本 🎮") / "STEAM.EXE";
  fs::create_directories(steam.parent_path());
  fs::copy_file(standin_game_program(), steam);
  Standin running(steam, dir / "steam.hold");
  ASSERT_TRUE(running.started());
  ASSERT_TRUE(wait_until([] { return is_steam_running(); }));
  EXPECT_TRUE(is_steam_running());
  running.stop();
  // No polling is needed here, since stop() returns only after waiting for the process.
  EXPECT_FALSE(is_steam_running());
}

TEST(SteamProcess, the_shutdown_request_starts_the_folders_steam_exe_with_shutdown) {
  TempFolder dir;
  const fs::path folder = dir / path_from_utf8("Steam é 日本 🎮");
  EXPECT_FALSE(ask_steam_to_shut_down(fs::path()));
  fs::create_directories(folder);
  EXPECT_FALSE(ask_steam_to_shut_down(folder)) << "no steam.exe there";

  fs::copy_file(standin_game_program(), folder / "steam.exe");
  ASSERT_TRUE(ask_steam_to_shut_down(folder));
  const fs::path record = folder / "standin-record.txt";
  // The request does not wait for the program it starts, so the record is polled. BRNX_SETTINGS is
  // on the last line of the expected record; once it appears, the lines before it can be compared.
  ASSERT_TRUE(wait_until([&] { return read_text_file(record).find("BRNX_SETTINGS") != std::string::npos; }));
  EXPECT_EQ(read_text_file(record), "arg=" + path_to_utf8(folder / "steam.exe") + "\narg=-shutdown\ncwd=" +
                                        path_to_utf8(folder) + "\nBRNX_SETTINGS=(unset)\n");
}

// The library goes to whatever handles steam:// (Steam starts when it is not running): here the stand-in,
// through shell classes of this process alone.
TEST(SteamShell, the_library_is_opened_through_the_steam_scheme) {
  TempFolder dir;
  PrivateRegistryKey classes(HKEY_CLASSES_ROOT, L"steam-classes");
  ASSERT_TRUE(classes.ok());
  const fs::path handler = dir / path_from_utf8("Steam é 日本 🎮") / "steam.exe";
  fs::create_directories(handler.parent_path());
  fs::copy_file(standin_game_program(), handler);
  // The shell takes a class for an address scheme when it has a value of this name; the value's
  // text may be empty.
  ASSERT_TRUE(set_registry_text(HKEY_CLASSES_ROOT, L"steam", L"URL Protocol", L""));
  // A null value name sets the key's default value, where the shell looks for the command. The
  // handler's path contains spaces, hence the quotes, and %1 becomes the address.
  ASSERT_TRUE(set_registry_text(HKEY_CLASSES_ROOT, L"steam\\shell\\open\\command", nullptr,
                                L"\"" + handler.native() + L"\" \"%1\""));
  const fs::path launched_in = fs::current_path();
  fs::current_path(dir.path());  // where the stand-in, started by the shell, records its arguments
  open_steam_library();
  const fs::path record = dir / "standin-record.txt";
  ASSERT_TRUE(wait_until([&] { return read_text_file(record).find("BRNX_SETTINGS") != std::string::npos; }));
  // Goes back before `dir` is destroyed, because Windows does not remove a folder that is a
  // process's current one.
  fs::current_path(launched_in);
  // Only the arguments are compared; the record is cut off where its working folder begins.
  EXPECT_EQ(read_text_file(record).substr(0, read_text_file(record).find("cwd=")),
            "arg=" + path_to_utf8(handler) + "\narg=steam://open/games\n");
}

// The built KorvoLauncher.exe under Wine, a process of its own, reads the prefix's own registry: the values
// are set there for the test (every test that looks at Steam takes the same lock) and removed after.
class SteamWayOnWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(config_);
    fs::copy_file(build_dir() / "standin" / "steam.exe", folder_ / "steam.exe");
    std::wstring steam_path = folder_.native();
    std::replace(steam_path.begin(), steam_path.end(), L'\\', L'/');
    ASSERT_TRUE(set_registry_text(HKEY_CURRENT_USER, L"Software\\Valve\\Steam", L"SteamPath", steam_path));
    // The same id as in config_, so the launcher's changes land in the shortcuts.vdf that the
    // tests read.
    ASSERT_TRUE(set_registry_dword(HKEY_CURRENT_USER, L"Software\\Valve\\Steam\\ActiveProcess", L"ActiveUser", 1234));
    ASSERT_TRUE(set_registry_text(HKEY_CLASSES_ROOT, L"steam", L"URL Protocol", L""));
    ASSERT_TRUE(set_registry_text(HKEY_CLASSES_ROOT, L"steam\\shell\\open\\command", nullptr,
                                  L"\"" + (folder_ / "steam.exe").native() + L"\" \"%1\""));
  }
  // Runs even when SetUp stopped halfway, so values already set do not stay in the prefix for
  // later tests.
  void TearDown() override {
    RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Valve");
    RegDeleteTreeW(HKEY_CLASSES_ROOT, L"steam");
  }

  // The launcher's exit code; its output in `output`.
  int run(const char* option, std::string& output) {
    // Blocks until the launcher ends. If it cannot be started the result is -1 and `output` keeps
    // its old text.
    ProcessOptions options;
    options.output_file = dir_ / "out.txt";
    options.environment = {"BRNX_ROOT=" + path_to_utf8(dir_ / "root")};
    int pid = 0, error = 0;
    if (!start_process(launcher_program(), {option}, options, pid, error)) return -1;
    const int code = wait_for_process(pid);
    output = read_text_file(dir_ / "out.txt");
    return code;
  }
  std::string note(const char* name) const { return read_text_file(folder_ / name); }
  // "key:AppName:LaunchOptions " of each entry of a shortcuts file.
  static std::string entries_of(const fs::path& file) {
    VdfNode tree;
    // A word that no expected listing contains, so an unreadable file fails the comparison instead
    // of passing for an empty one.
    if (!load_shortcuts(file, tree)) return "damaged";
    std::string shown;
    for (const VdfNode& entry : ensure_shortcuts_map(tree).children) {
      shown += entry.key;
      // The first child of each name counts and a missing one adds nothing. An entry 1 named Other
      // with empty options reads "1:Other: ", the second colon standing for the empty text.
      for (const char* key : {"AppName", "LaunchOptions"})
        for (const VdfNode& child : entry.children)
          if (child.key == key) {
            shown += ":" + child.text;
            break;
          }
      shown += " ";
    }
    return shown;
  }

  // The order matters: members are initialised as declared, folder_ is built from dir_ and config_
  // from folder_.
  TempFolder dir_;
  const fs::path folder_ = dir_ / path_from_utf8("Steam é 日本 🎮");
  const fs::path config_ = folder_ / "userdata" / "1234" / "config";
};

TEST_F(SteamWayOnWindows, steam_add_and_remove_close_a_running_steam_and_open_its_library_again) {
  std::string out;
  ASSERT_EQ(run("--steam-add", out), 0) << out;
  EXPECT_NE(out.find("Added to Steam"), std::string::npos) << out;
  const std::string shortcuts = read_text_file(config_ / "shortcuts.vdf");
  EXPECT_NE(shortcuts.find("Brennix"), std::string::npos);
  EXPECT_NE(shortcuts.find("\"" + path_to_utf8(launcher_program()) + "\""), std::string::npos) << shortcuts;
  EXPECT_EQ(note("shutdown.log"), "");
  EXPECT_EQ(note("opened.log"), "") << "Steam was not running: it is not started either";

  ProcessOptions options;
  options.working_folder = folder_;
  int steam = 0, error = 0;
  ASSERT_TRUE(start_process(folder_ / "steam.exe", {}, options, steam, error)) << error;
  ASSERT_TRUE(wait_until([] { return is_steam_running(); }));
  ASSERT_TRUE(is_steam_running());
  EXPECT_EQ(run("--steam-remove", out), 0) << out;
  EXPECT_NE(out.find("Removed from Steam."), std::string::npos) << out;
  EXPECT_EQ(note("shutdown.log"), "-shutdown\n");
  EXPECT_EQ(wait_for_process(steam), 0);
  EXPECT_EQ(read_text_file(config_ / "shortcuts.vdf").find("Brennix"), std::string::npos);
  // The shell starts the handler as a process of its own, so the note may come after the launcher
  // has ended.
  ASSERT_TRUE(wait_until([&] { return !note("opened.log").empty(); }));
  EXPECT_EQ(note("opened.log"), "steam://open/games\n");
}

// The lock beside shortcuts.vdf is held by this process: a launcher waits for it, says so, and gives up.
TEST_F(SteamWayOnWindows, a_change_waits_for_the_lock_another_process_holds_and_gives_up_with_a_message) {
  FileLock other;
  ASSERT_EQ(other.try_lock(config_ / "shortcuts.vdf.lock"), LockStatus::locked);
  std::string out;
  EXPECT_EQ(run("--steam-add", out), 1) << out;
  EXPECT_NE(out.find("Another launcher is changing Steam's shortcuts; waiting for it..."), std::string::npos) << out;
  EXPECT_NE(out.find("Not added: another launcher is still changing Steam's shortcuts; try again later."),
            std::string::npos) << out;
  EXPECT_FALSE(fs::exists(config_ / "shortcuts.vdf"));
  // The same command now succeeds, which shows that the lock alone had stopped it.
  other.unlock();
  EXPECT_EQ(run("--steam-add", out), 0) << out;
  EXPECT_NE(entries_of(config_ / "shortcuts.vdf").find(":Brennix:--play"), std::string::npos);
}

// Two launchers at once: the second reads what the first wrote, so both changes hold.
TEST_F(SteamWayOnWindows, an_add_and_a_remove_run_together_both_take_effect) {
  // "Other" stands for an entry that is not the launcher's: it has to survive both changes,
  // whichever comes first.
  VdfNode start;
  upsert_shortcut(start, {"Brennix", "\"C:\\old\"", "\"C:\\\"", "", "old"});
  upsert_shortcut(start, {"Other", "\"C:\\other\"", "\"C:\\\"", "", ""});
  const std::string before = "0:Brennix:old 1:Other: ";
  // Adding rewrites the existing Brennix entry in its place, under key 0. Removing it moves Other
  // from key 1 to 0.
  const std::string added = "0:Brennix:--play 1:Other: ";
  const std::string removed = "0:Other: ";
  const fs::path backups = dir_ / "root" / "saves" / "backups" / "steam";  // Steam's backups' own folder
  // Either launcher may get the lock first, so the pair is run several times and both orders are
  // accepted.
  for (int round = 0; round < 5; ++round) {
    // Emptied each round, so that the copies counted below belong to this round's two launchers.
    fs::remove_all(backups);
    ASSERT_TRUE(write_file_replacing(config_ / "shortcuts.vdf", serialize_vdf(start)));
    ProcessOptions options;
    options.environment = {"BRNX_ROOT=" + path_to_utf8(dir_ / "root")};
    int add = 0, remove = 0, error = 0;
    options.output_file = dir_ / "add.txt";
    ASSERT_TRUE(start_process(launcher_program(), {"--steam-add"}, options, add, error)) << error;
    // Both processes run at once, so each needs an output file of its own.
    options.output_file = dir_ / "remove.txt";
    ASSERT_TRUE(start_process(launcher_program(), {"--steam-remove"}, options, remove, error)) << error;
    ASSERT_EQ(wait_for_process(add), 0) << read_text_file(dir_ / "add.txt");
    ASSERT_EQ(wait_for_process(remove), 0) << read_text_file(dir_ / "remove.txt");

    std::vector<fs::path> copies;
    for (const auto& entry : fs::directory_iterator(backups)) copies.push_back(entry.path());
    // A directory is listed in no particular order; the checks below take the order of the names
    // as the order in which the copies were made.
    std::sort(copies.begin(), copies.end());
    ASSERT_EQ(copies.size(), 2u) << "round " << round;
    const std::string first = entries_of(copies[0]), second = entries_of(copies[1]);
    const std::string now = entries_of(config_ / "shortcuts.vdf");
    // Each copy holds the file as it was before one change. Add first: the second copy has the new
    // options and the final file only Other. Remove first: the second copy has only Other, and the
    // add then appends Brennix as entry 1. Had both launchers read the starting file, the second
    // copy would equal `before` and match neither.
    const bool add_first = second == added && now == removed;
    const bool remove_first = second == removed && now == "0:Other: 1:Brennix:--play ";
    EXPECT_EQ(first, before) << "round " << round;
    EXPECT_TRUE(add_first || remove_first) << "round " << round << ": " << second << "/ " << now;
  }
}

}  // namespace
