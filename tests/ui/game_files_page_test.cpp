/*
 * Plays a player's part on the game files page: a fixture builds a temporary game root, draws the
 * page in a headless harness, clicks its texts and reads back the drawn text, the status line, the
 * installer's state and the fake desktop's log. Installs run on a worker, so a test waits for the
 * state to leave Running before it judges the result. Done alone does not make the page show an
 * installed disc; finish_install has to follow it. The status line lives outside the fixture, so
 * tests clear it where an old message could mislead them.
 */
#include "game/game_files_page.h"

#include "game/game_paths.h"
#include "game/game_start.h"
#include "game/installer.h"
#include "iso_fixtures.h"
#include "platform/desktop_menu.h"
#include "platform/files.h"
#include "settings/settings_store.h"
#include "support/fake_desktop.h"
#include "support/imgui_harness.h"
#include "support/test_support.h"
#include "platform/text.h"
#include "ui/page_context.h"
#include "ui/status_line.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#ifndef _WIN32
#include <sys/fanotify.h>
#endif

namespace {

// An image copied in long ago: the page shows one written just now as still being copied.
void settle(const fs::path& image) {
  // Has to come after the last write to the image, because writing sets the time to now again.
  fs::last_write_time(image, fs::file_time_type::clock::now() - std::chrono::hours(1));
}

using namespace std::chrono_literals;

constexpr const char* installed_line = "Installed: the PAL disc (SLES-50918).";

// Waits (at most a minute) for the install worker to leave Running.
bool wait_for_install(const Installer& installer) {
  // True means only that the worker stopped: Done and Failed both count, so callers check the
  // state next. False means that the minute ran out.
  return wait_until([&] { return installer.state() != InstallState::Running; }, 60s);
}

// A game root with an installer and the page context, drawn in the headless harness; its questions and
// folders go to a FakeDesktop.
class GameFilesPage : public ::testing::Test {
 protected:
  // Static because it runs while the fixture's members are still being initialized; it makes the
  // root folder before any later member uses the paths.
  static GamePaths paths_in(const fs::path& root) {
    fs::create_directories(root);
    return {root, root / "game", root / "settings.ini", {}};
  }

  // The install check runs once, on a root without a game. A test that puts a game in place has to
  // run the check again itself, or install_ still says that nothing is installed.
  GameFilesPage() {
    settings_.load(paths_.settings_path);
    install_.installed = check_install(paths_.game_dir, &install_.message);
    context_.desktop = desktop_.desktop();
  }

  fs::path games() const { return paths_.root / "games"; }
  // An image of the supported disc in the games folder.
  fs::path supported_image(const char* name = "brennix.iso") {
    write_supported_disc(dir_ / "disc");
    fs::create_directories(games());
    // EXPECT, not ASSERT: a failed ASSERT returns without a value, which a function returning a
    // path does not allow.
    EXPECT_TRUE(make_iso(dir_ / "disc", games() / name));
    settle(games() / name);
    return games() / name;
  }
  std::function<void()> page() {
    // Captures the fixture and not a copy of the context, so changes a test makes to context_ show
    // in the next frame drawn.
    return [this] { draw_game_files_page(context_); };
  }

  // The order of these members matters. paths_ is built from dir_, installer_ from paths_, and
  // context_ refers to the members above it. Destruction runs the other way round, so the
  // installer is gone before dir_ removes the folder it works in.
  TempFolder dir_;
  FakeDesktop desktop_;
  GamePaths paths_ = paths_in(dir_ / "root");
  SettingsStore settings_;
  InstallStatus install_;
  std::vector<std::string> packs_;
  GameWatch watch_;
  Installer installer_{paths_};
  PageContext context_{settings_, paths_, install_, packs_, watch_, &installer_};
  ImGuiHarness ui_;
};

TEST_F(GameFilesPage, not_installed_it_lists_the_images_of_the_games_folder_read_anew_each_frame) {
  ui_.run(page());
  EXPECT_TRUE(ui_.shows("Game files"));
  EXPECT_TRUE(ui_.shows("The game files are not installed yet.")) << ui_.all_text();
  EXPECT_FALSE(ui_.shows(installed_line));
  EXPECT_TRUE(ui_.shows("No disc image in the games folder yet."));
  EXPECT_TRUE(ui_.shows("Open the logs folder"));

  // The capital extension checks that .ISO is taken as well as .iso.
  write_text_file(games() / "b.ISO", "x");
  write_text_file(games() / "a.iso", "x");
  settle(games() / "b.ISO");
  settle(games() / "a.iso");
  write_text_file(games() / "c.iso", "written just now");
  write_text_file(games() / "notes.txt", "x");
  // A folder with an image's name, which must not be listed as one.
  fs::create_directories(games() / "folder.iso");
  ui_.run(page());
  EXPECT_FALSE(ui_.shows("No disc image in the games folder yet."));
  std::vector<std::string> rows;
  // Rows are gathered in the order drawn, so the comparison below checks the sorting too.
  // notes.txt and folder.iso are let through on purpose: if the page listed them, they would make
  // the comparison fail.
  for (const HarnessText& t : ui_.texts())
    if (t.text == "a.iso" || t.text == "b.ISO" || t.text == "c.iso" || t.text == "notes.txt" || t.text == "folder.iso")
      rows.push_back(t.text);
  EXPECT_EQ(rows, (std::vector<std::string>{"a.iso", "b.ISO", "c.iso"}));
  // The image still being written has its note in place of a button.
  int install_buttons = 0, copying_notes = 0;
  for (const HarnessText& t : ui_.texts()) {
    // The comparison adds 1 when true, so this counts the rows that have a button: a.iso and
    // b.ISO.
    install_buttons += t.text == "Install";
    copying_notes += t.text == "still being copied";
  }
  EXPECT_EQ(install_buttons, 2);
  EXPECT_EQ(copying_notes, 1);
  // Several rows have a button with the same label, and ImGui tells widgets apart by an id made
  // from the label. Without an id of its own for each row, a press could reach the wrong one.
  EXPECT_TRUE(ui_.clashing_ids().empty());
}

TEST_F(GameFilesPage, the_folder_buttons_open_the_games_and_logs_folders) {
  // Cleared first, because the last check expects that opening a folder leaves no message.
  post_status("");
  ui_.run(page());
  ASSERT_TRUE(ui_.click_text("Open the games folder", page()));
  ASSERT_TRUE(ui_.click_text("Open the logs folder", page()));
  EXPECT_EQ(desktop_.log(), "opened " + games().string() + "\nopened " + (paths_.root / "logs").string() + "\n");
  EXPECT_EQ(status_line().text, "");
}

TEST_F(GameFilesPage, the_menu_button_adds_the_launcher_and_takes_it_out_again) {
  // Points the menu's data folder into the temporary folder, so the test leaves the user's own
  // applications menu alone.
  ScopedEnv data("XDG_DATA_HOME", dir_ / "data");
  ui_.run(page());
  // Where no menu is offered, the page must not mention one, and the rest of the test has nothing
  // to press.
  if (!applications_menu_offered()) {
    EXPECT_FALSE(ui_.shows("applications menu")) << ui_.all_text();
    return;
  }
  ASSERT_TRUE(ui_.click_text("Add to the applications menu", page()));
  EXPECT_TRUE(applications_menu_has_entry());
  EXPECT_EQ(status_line().text, "The launcher is in the applications menu.");
  const std::string entry = read_text_file(dir_ / "data/applications/korvo-recomp-launcher.desktop");
  // The line breaks on both sides make this match the whole Exec line; the quotes keep a launcher
  // path with spaces in one piece.
  EXPECT_NE(entry.find("\nExec=\"" + exe_path().string() + "\"\n"), std::string::npos) << entry;
  ASSERT_TRUE(ui_.click_text("Remove from the applications menu", page()));
  EXPECT_FALSE(applications_menu_has_entry());
  EXPECT_EQ(status_line().text, "The launcher is no longer in the applications menu.");

  // A data folder that cannot hold the menu: the failure stays on the status line, nothing is written.
  write_text_file(dir_ / "not-a-folder", "");
  // Laid over the first override. The two end in reverse order, so this one puts back the
  // temporary data folder and the first one then restores the user's own value.
  ScopedEnv blocked("XDG_DATA_HOME", dir_ / "not-a-folder");
  ASSERT_TRUE(ui_.click_text("Add to the applications menu", page()));
  EXPECT_TRUE(status_line().failure);
  // rfind with position 0 matches only at the start, so the reason that follows the path is left
  // open.
  EXPECT_EQ(status_line().text.rfind("Could not create " + (dir_ / "not-a-folder").string(), 0), 0u) << status_line().text;
  EXPECT_EQ(read_text_file(dir_ / "not-a-folder"), "");
}

TEST_F(GameFilesPage, without_a_program_to_open_folders_the_page_and_the_status_line_give_the_folder) {
  desktop_.opens = false;
  post_status("");
  ui_.run(page());
  EXPECT_TRUE(ui_.shows("The games folder: " + fs::absolute(games()).string())) << ui_.all_text();
  for (const char* button : {"Open the games folder", "Open the logs folder"}) {
    ASSERT_TRUE(ui_.click_text(button, page()));
    // The button is a plain character pointer; making one side a std::string compares the text and
    // not the addresses.
    const std::string folder = fs::absolute(paths_.root / (button == std::string("Open the logs folder") ? "logs" : "games")).string();
    EXPECT_EQ(status_line().text, "No program to open folders was found. The folder is " + folder + ".") << button;
  }
}

TEST_F(GameFilesPage, install_copies_the_disc_and_the_page_follows_it_to_installed) {
  supported_image();
  ui_.run(page());
  ASSERT_TRUE(ui_.click_text("Install", page()));
  EXPECT_EQ(status_line().text, "Installing...");
  ASSERT_TRUE(wait_for_install(installer_));
  // The worker's own status text goes into the failure message, since the state alone would not
  // say why a copy stopped.
  ASSERT_EQ(installer_.state(), InstallState::Done) << installer_.status_text();
  ui_.run(page());
  EXPECT_TRUE(ui_.shows("The game is installed.")) << ui_.all_text();
  EXPECT_NE(ui_.item_under_text("Install"), nullptr);  // the install check has not run again yet

  // What the window does on Done; the page then shows the installed disc.
  finish_install(installer_, paths_, settings_, install_);
  ui_.run(page());
  EXPECT_TRUE(ui_.shows(installed_line)) << ui_.all_text();
  EXPECT_TRUE(ui_.shows("Install again"));
  EXPECT_FALSE(ui_.shows("The game files are not installed yet."));
  // The setting names the image the game was installed from, not the game folder.
  EXPECT_EQ(settings_.get("game.iso"), (games() / "brennix.iso").string());
  EXPECT_TRUE(ui_.clashing_ids().empty());
}

// A picked image outside games is installed from where it lies, and game.iso names it there.
TEST_F(GameFilesPage, a_disc_image_chosen_anywhere_installs_from_where_it_lies) {
  write_supported_disc(dir_ / "disc");
  // The spaces in the folder and the file name check that the path reaches the installer and the
  // settings whole.
  const fs::path elsewhere = dir_ / "USB stick" / "my dump.iso";
  fs::create_directories(elsewhere.parent_path());
  ASSERT_TRUE(make_iso(dir_ / "disc", elsewhere));
  settle(elsewhere);
  desktop_.picked = elsewhere;
  ui_.run(page());
  ASSERT_TRUE(ui_.click_text("Choose a disc image...", page())) << ui_.all_text();
  EXPECT_EQ(desktop_.log(), "picked a disc image\n");
  EXPECT_EQ(status_line().text, "Installing...");
  ASSERT_TRUE(wait_for_install(installer_));
  ASSERT_EQ(installer_.state(), InstallState::Done) << installer_.status_text();
  finish_install(installer_, paths_, settings_, install_);
  EXPECT_TRUE(install_.installed);
  EXPECT_EQ(settings_.get("game.iso"), elsewhere.string());
  EXPECT_TRUE(fs::exists(elsewhere)) << "left where it lies";
  // The image is read in place; no copy of it may turn up in the games folder.
  EXPECT_FALSE(fs::exists(games() / "my dump.iso"));
}

// What the picker may hand over that is no image: the reader's own message, nothing installed.
TEST_F(GameFilesPage, a_chosen_folder_fifo_unreadable_or_gone_path_gets_the_readers_message_and_installs_nothing) {
  // Named like an image, so the extension cannot be the reason for refusing it.
  const fs::path folder = dir_ / "a folder.iso";
  fs::create_directories(folder);
  std::vector<std::pair<const char*, fs::path>> picks{{"a folder", folder}, {"a gone file", dir_ / "gone.iso"}};
#ifndef _WIN32
  // Opening a FIFO to read normally waits until something opens it for writing, which nothing does
  // here. The time limit in the loop catches a reader that would hang the page this way.
  const fs::path fifo = dir_ / "pipe.iso";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  picks.emplace_back("a FIFO", fifo);
  if (geteuid() != 0) {  // root reads any file
    const fs::path unreadable = dir_ / "locked.iso";
    write_text_file(unreadable, std::string(64 * 1024, 'x'));
    fs::permissions(unreadable, fs::perms::none);
    picks.emplace_back("an unreadable file", unreadable);
  }
#endif
  for (const auto& [what, pick] : picks) {
    desktop_.picked = pick;
    // Each pick must give the same message, so without clearing, the text left by the previous
    // pick would pass for this one's.
    post_status("");
    ui_.run(page());
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(ui_.click_text("Choose a disc image...", page()));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s) << what << ": no wait on it";
    EXPECT_EQ(status_line().text, "This is not a disc image the launcher can read: the file cannot be opened.")
        << what;
    EXPECT_EQ(installer_.state(), InstallState::Idle) << what;
    // The fixture makes only the root, so a game folder here would mean that an install had begun
    // before the image was refused.
    EXPECT_FALSE(fs::exists(paths_.game_dir)) << what;
  }
}

// Dumps of other kinds are named, so a player knows why nothing is offered; an .img or .bin that is a
// plain ISO 9660 image is listed as one and installs.
TEST_F(GameFilesPage, other_disc_kinds_are_named_and_an_iso_under_another_name_is_read_as_one) {
  fs::create_directories(games());
  for (const char* name : {"game.cue", "game.chd", "raw.bin", "disc.mdf", "disc.nrg", "other.img"}) {
    // ISO 9660 puts its first descriptor at sector 16, byte 32768. These files are 65536 bytes
    // long and reach past it, so they are turned down for what they hold there and not for being
    // too short.
    write_text_file(games() / name, std::string(64 * 1024, 'x'));
    settle(games() / name);
  }
  const fs::path plain = supported_image("plain.img");
  ui_.run(page());
  for (const char* name : {"game.cue", "game.chd", "raw.bin", "disc.mdf", "disc.nrg", "other.img"})
    EXPECT_TRUE(ui_.shows(std::string("found ") + name + ": only .iso disc images can be read")) << ui_.all_text();
  EXPECT_FALSE(ui_.shows("found plain.img")) << "an ISO 9660 image, whatever its name";
  EXPECT_EQ(find_disc_images(paths_.root), std::vector<fs::path>{plain});
  ASSERT_TRUE(ui_.click_text("Install", page()));
  ASSERT_TRUE(wait_for_install(installer_));
  EXPECT_EQ(installer_.state(), InstallState::Done) << installer_.status_text();
}

TEST_F(GameFilesPage, install_again_asks_first_and_goes_on_only_on_yes) {
  supported_image();
  install_fake_game(paths_.root);
  // The fixture's own check ran before the fake game was there, so it is repeated for the page to
  // offer "Install again".
  install_.installed = check_install(paths_.game_dir, &install_.message);
  ASSERT_TRUE(install_.installed) << install_.message;
  ui_.run(page());
  ASSERT_TRUE(ui_.click_text("Install again", page()));
  // The fake desktop has not been told to say yes, so the question is asked and nothing starts.
  EXPECT_EQ(installer_.state(), InstallState::Idle);
  EXPECT_EQ(desktop_.log(),
            "asked Install again: Copy the game files again from this disc image? Your saved games are kept.\n");

  desktop_.answer = true;
  ASSERT_TRUE(ui_.click_text("Install again", page()));
  // Not compared with Running, because a quick worker may already be Done by now.
  ASSERT_NE(installer_.state(), InstallState::Idle);
  ASSERT_TRUE(wait_for_install(installer_));
  EXPECT_EQ(installer_.state(), InstallState::Done) << installer_.status_text();
}

TEST_F(GameFilesPage, a_running_install_shows_only_its_progress_and_cancel_stops_it) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no permission watch on opens to hold the copy";
#else
  // Opening a file in the game's folders waits for the test's answer (a permission watch), so the page is
  // drawn while the install is surely running; closing the watch lets every open go on.
  fs::path image = supported_image();
  // The folders are made ahead of the install because a watch can only be put on a folder that
  // exists.
  fs::create_directories(paths_.game_dir / "DATA" / "SOUND");
  // Permission events need this content class, and the kernel grants it only to a privileged
  // process; elsewhere the test is skipped.
  const int watch = fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY);
  if (watch < 0) GTEST_SKIP() << "no permission watch here: " << std::strerror(errno);
  // A watch on a folder covers the files directly in it but not those in its subfolders, so each
  // level gets a mark of its own.
  for (const fs::path& folder : {paths_.game_dir, paths_.game_dir / "DATA", paths_.game_dir / "DATA" / "SOUND"})
    ASSERT_EQ(fanotify_mark(watch, FAN_MARK_ADD, FAN_OPEN_PERM | FAN_EVENT_ON_CHILD, AT_FDCWD, folder.c_str()), 0);
  installer_.begin_install_from(image);
  ASSERT_EQ(installer_.state(), InstallState::Running) << status_line().text;

  // The size to copy is known before the first file is opened (where the watch holds the copy).
  ASSERT_TRUE(wait_until([&] { return installer_.total_bytes() > 0; }, std::chrono::seconds(30)));
  ui_.run(page());
  EXPECT_TRUE(ui_.shows(" of " + format_size(std::uint64_t(installer_.total_bytes())))) << ui_.all_text();
  EXPECT_TRUE(ui_.shows("Copying the game files..."));
  EXPECT_TRUE(ui_.shows("Open the games folder"));
  // While the copy runs, the list of images gives way to the progress, so no second install can be
  // started from the page.
  EXPECT_FALSE(ui_.shows("brennix.iso"));
  EXPECT_FALSE(ui_.shows("Open the logs folder"));
  // Pressed while the copy is still held, so the cancel is in place before the watch closes. The
  // other way round, this small disc could be copied to the end first.
  ASSERT_TRUE(ui_.click_text("Cancel", page()));

  ::close(watch);
  ASSERT_TRUE(wait_for_install(installer_));
  // A cancelled install ends as Failed, like any other that stopped; only its text tells the two
  // apart.
  EXPECT_EQ(installer_.state(), InstallState::Failed);
  ui_.run(page());
  EXPECT_TRUE(ui_.shows("The install stopped: cancelled.")) << ui_.all_text();
  EXPECT_TRUE(ui_.shows("brennix.iso"));
  EXPECT_TRUE(ui_.shows("Open the logs folder"));
  EXPECT_TRUE(ui_.clashing_ids().empty());
#endif
}

TEST_F(GameFilesPage, long_messages_and_refused_images_keep_the_page_whole) {
  // A refused start leaves the installer Idle: the reason is on the status line and stays on the page.
  write_text_file(dir_ / "other" / "SYSTEM.CNF", system_cnf_booting("SLUS_123.45"));
  fs::create_directories(games());
  ASSERT_TRUE(make_iso(dir_ / "other", games() / "other.iso"));
  settle(games() / "other.iso");
  // 400 letters without a space, a message far wider than the page, which must still be shown
  // whole.
  install_.message = "The game folder holds another disc (" + std::string(400, 'X') + "). Install it again.";
  ui_.run(page());
  ASSERT_TRUE(ui_.click_text("Install", page()));
  // The name on the disc, SLUS_123.45, is shown as SLUS-12345: the underscore becomes a dash and
  // the dot goes.
  EXPECT_EQ(status_line().text, "This is a disc of another game or region: SLUS-12345. The port needs the PAL disc, SLES-50918.");
  EXPECT_EQ(installer_.state(), InstallState::Idle);
  EXPECT_TRUE(ui_.shows(install_.message));
  // Drawn once more without a click, to see that the reason stays on the page after the frame of
  // the press.
  ui_.run(page());
  EXPECT_TRUE(ui_.shows("This is a disc of another game or region: SLUS-12345.")) << ui_.all_text();

  // A copy that fails part-way: its long status is shown below the list.
  const std::string long_name = "THIRTY_ONE_CHARACTERS_LONG_DIR";  // the longest plain ISO 9660 keeps
  write_supported_disc(dir_ / "disc");
  write_text_file(dir_ / "disc" / long_name / "FILE.BIN", "data");
  ASSERT_TRUE(make_iso(dir_ / "disc", games() / "brennix.iso"));
  settle(games() / "brennix.iso");
  fs::create_directories(paths_.game_dir);
  // A plain file stands where the copy needs a folder, so creating that folder fails after the
  // install has been accepted and started.
  write_text_file(paths_.game_dir / long_name, "a file where the disc has a folder");
  installer_.begin_install_from(games() / "brennix.iso");
  ASSERT_TRUE(wait_for_install(installer_));
  ASSERT_EQ(installer_.state(), InstallState::Failed);
  ui_.run(page());
  const std::string status = installer_.status_text();
  // Only the start is fixed here; the next check wants the page to show the full text, path and
  // all.
  EXPECT_TRUE(status.starts_with("The install stopped: cannot create the folder ")) << status;
  EXPECT_TRUE(ui_.shows(status)) << ui_.all_text();
  EXPECT_TRUE(ui_.clashing_ids().empty());
}

TEST_F(GameFilesPage, without_an_installer_the_page_still_draws_and_offers_nothing_to_press) {
  // The page reads the context at each draw, so it meets the null installer from the first frame
  // on.
  context_.installer = nullptr;
  write_text_file(games() / "a.iso", "x");
  ui_.run(page());
  EXPECT_TRUE(ui_.shows("a.iso"));
  // ASSERT, because the pointer is followed on the next line and a missing button would crash the
  // test.
  ASSERT_NE(ui_.item_under_text("Install"), nullptr);
  EXPECT_TRUE(ui_.item_under_text("Install")->disabled);
  // The result is left unchecked: the press must simply do nothing, and the page must still be
  // drawn to its last button.
  ui_.click_text("Install", page());
  EXPECT_TRUE(ui_.shows("Open the logs folder"));
}

}  // namespace
