// The Updates page and the reminder drawn headless over a real engine that checks against the test's nginx.
#include "updates/updates_page.h"

#include "game/game_paths.h"
#include "game/game_start.h"
#include "settings/settings_store.h"
#include "platform/text.h"
#include "ui/page_context.h"
#include "ui/status_line.h"
#include "updates/package_format.h"
#include "updates/update_texts.h"
#include "updates/updater.h"

#include "support/release_fixture.h"
#include "support/imgui_harness.h"
#include "platform/names.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

// Checks the wording of the update texts as plain functions, then drives the Updates page and the
// reminder popup through checks, downloads, cancelling and going back. The fixture tests share one
// pattern: publish a release on the test server, let the updater check for it, draw the page,
// click a text, wait for the updater to leave its busy state and draw again. The wait matters
// because the updater works on while the test runs, and the page shows the state it finds when
// drawn. The server is shared between tests, so the fixture clears its releases first, while the
// install folder, settings and updater are new for each test.
TEST(UpdateTexts, counts_sizes_and_notes) {
  EXPECT_EQ(files_to_download_text(1, 1572864), "1 file to download, 1.5 MB.");
  EXPECT_EQ(files_to_download_text(0, 0), "0 files to download, 0 bytes.");
  EXPECT_EQ(files_to_download_text(3, 10), "3 files to download, 10 bytes.") << "never 0.0 MB";
  EXPECT_EQ(new_version_text("v0.2.1", "v0.2.0"), "v0.2.1 is out; you have v0.2.0");
  EXPECT_EQ(new_version_text("v0.2.1", ""), "v0.2.1 is out; the game files are not downloaded yet");
  EXPECT_EQ(short_checksum("0123456789abcdef0123"), "0123456789abcdef");
  EXPECT_EQ(release_notes_to_show("## Release checksum\nabc"), "");
  EXPECT_EQ(release_notes_to_show("Fixes.\n\n## Release checksum\nabc"), "Fixes.\n\n");
  EXPECT_EQ(release_notes_to_show("Short notes"), "Short notes");
  EXPECT_EQ(release_notes_to_show("## Release checksum"), "") << "exactly 19 characters is long enough";
  EXPECT_EQ(release_notes_to_show("## Release checksu"), "## Release checksu");
}

// Member order matters here: members are built from top to bottom and destroyed in reverse. The
// server comes before the variable holding its address, that variable before the updater, and the
// settings and paths before the context made from them.
class UpdatesPage : public ::testing::Test {
 protected:
  UpdatesPage() {
    clear_releases(server_);
    paths_.root = install_.path();
    paths_.game_dir = install_ / "game";
    paths_.settings_path = install_ / "settings.ini";
    settings_.load(paths_.settings_path);
    context_.updater = &updater_;
    context_.kept_set = &kept_set_;
    // These two files and the notes.txt that publish() adds make the 3 files the tests expect to
    // be offered to an empty install folder.
    write_text_file(release_ / launcher_program_name, "new launcher");
    write_text_file(release_ / "bin/ps2EntryRunner", "new game program");
  }

  // The package is in place on the server before the release entry that points to it. An ASSERT in
  // this helper leaves the helper, not the calling test, so a failed build shows up again in the
  // caller's next check.
  void publish(const std::string& notes = "Better menus.\n\n## Release checksum\n1234", const std::string& tag = "v2.0") {
    write_text_file(release_ / "notes.txt", "unused");
    fs::path package = install_ / "pkg.kvpak";
    ASSERT_TRUE(build_package(release_.path(), package));
    fs::create_directories(server_.www() / "dl");
    fs::remove(server_.www() / "dl/page.kvpak");  // overwrite_existing fails under Wine when it exists
    fs::copy_file(package, server_.www() / "dl/page.kvpak", fs::copy_options::overwrite_existing);
    // The announced size is taken from the package itself, so the local copy may be removed only
    // after this call.
    publish_json(server_, release_json(tag, notes, std::string(package_asset_name), server_.http_base() + "/dl/page.kvpak",
                                       fs::file_size(package)));
    fs::remove(package);
  }
  // Returns as soon as the state is anything but the given one, failure included, so callers check
  // afterwards which state was reached. After 120 seconds the failure is recorded, but the calling
  // test still goes on.
  void wait_while(UpdateState busy) {
    ASSERT_TRUE(wait_until([&] { return updater_.state() != busy; }, std::chrono::seconds(120)))
        << "still " << update_state_name(busy);
  }
  // Relies on start_check() having set Checking by the time it returns; otherwise the wait would
  // end at once on the state left by the step before.
  UpdateState check() {
    updater_.start_check(install_.path());
    wait_while(UpdateState::Checking);
    return updater_.state();
  }
  std::function<void()> page() {
    return [this] { draw_updates_page(context_); };
  }
  // The popup's state lives in the fixture, not in the returned function, so an answer given in
  // one run still holds in the next.
  std::function<void()> reminder() {
    return [this] { draw_update_reminder(context_, reminder_, show_updates_page_); };
  }

  NginxServer& server_ = NginxServer::shared();
  ScopedEnv server_env_{"KORVO_UPDATE_SERVER", server_.http_base().c_str()};
  TempFolder install_, release_;
  GamePaths paths_;
  SettingsStore settings_;
  InstallStatus install_status_;
  std::vector<std::string> packs_;
  GameWatch watch_;
  Updater updater_;
  // Tests change paths_ and read settings_ after this line and expect the page to work on those
  // same objects.
  PageContext context_{settings_, paths_, install_status_, packs_, watch_};
  KeptSetView kept_set_;
  UpdateReminder reminder_;
  bool show_updates_page_ = false;
  ImGuiHarness ui_;
};

// One install folder goes through all the states in turn, and each step builds on the files the
// last one left: nothing installed, v2.0 offered, installed, up to date, one file damaged, no
// release, no connection, server error.
TEST_F(UpdatesPage, shows_each_engine_state) {
  ui_.run(page());
  EXPECT_TRUE(ui_.shows("This launcher: version 0.1.1"));
  EXPECT_TRUE(ui_.shows("Installed game files: none from a release yet"));
  EXPECT_FALSE(ui_.item_under_text("Check for updates")->disabled);

  publish();
  ASSERT_EQ(check(), UpdateState::Available);
  ui_.run(page());
  const std::string sum = updater_.list_checksum();
  EXPECT_TRUE(ui_.shows("v2.0 is out; the game files are not downloaded yet.")) << ui_.all_text();
  EXPECT_TRUE(ui_.shows(files_to_download_text(3, updater_.download_size()))) << ui_.all_text();
  EXPECT_TRUE(ui_.shows("Download the game files"));
  EXPECT_TRUE(ui_.shows("menus.")) << ui_.all_text();
  EXPECT_FALSE(ui_.shows("Release checksum"));
  // The first 16 characters are what short_checksum() keeps, so this catches the short form as
  // well as the full one.
  EXPECT_FALSE(ui_.shows(sum.substr(0, 16))) << "checksums only behind Details";
  ASSERT_TRUE(ui_.click_text("Details", page()));
  EXPECT_TRUE(ui_.shows("Checksum of v2.0's file list: " + sum)) << ui_.all_text();
  // Closes Details again, since the check after the install expects the installed release's
  // checksum to be hidden.
  ASSERT_TRUE(ui_.click_text("Details", page()));

  ASSERT_TRUE(ui_.click_text("Download the game files", page()));
  wait_while(UpdateState::Downloading);
  ASSERT_EQ(updater_.state(), UpdateState::Installed) << updater_.error_message();
  ui_.run(page());
  EXPECT_TRUE(ui_.shows("The update is installed."));
  EXPECT_TRUE(ui_.shows("Restart the launcher")) << "the launcher's own program was replaced";
  const InstalledRelease installed = read_installed_release(install_.path());
  EXPECT_TRUE(ui_.shows("Installed game files: v2.0")) << ui_.all_text();
  EXPECT_FALSE(ui_.shows(installed.checksum.substr(0, 16)));

  ASSERT_TRUE(ui_.click_text("Check for updates", page()));
  wait_while(UpdateState::Checking);
  ui_.run(page());
  EXPECT_TRUE(ui_.shows("Up to date (v2.0).")) << ui_.all_text();

  // The tag stays v2.0, but one of the three installed files no longer matches the release. The
  // check must therefore offer the same version again, with 1 file to download instead of 3.
  write_text_file(install_ / "bin/ps2EntryRunner", "changed locally");
  ASSERT_EQ(check(), UpdateState::Available);
  ui_.run(page());
  EXPECT_TRUE(ui_.shows("v2.0 is out; you have v2.0.")) << ui_.all_text();
  EXPECT_TRUE(ui_.shows("1 file to download")) << ui_.all_text();
  EXPECT_TRUE(ui_.shows("Update"));
  ui_.run(reminder(), 4);
  EXPECT_TRUE(ui_.shows("v2.0 is out; you have v2.0.")) << "the reminder names both versions too:\n" << ui_.all_text();
  // Answers the popup so that it does not stay open over the page drawn in the next steps.
  ASSERT_TRUE(ui_.click_text("Remind me later", reminder()));

  // With the latest-release file gone the server still answers, which must give NoRelease and not
  // Failed.
  fs::remove(server_.www() / "repos/tarnwick/korvo-recomp/releases/latest");
  ASSERT_EQ(check(), UpdateState::NoRelease);
  ui_.run(page());
  EXPECT_TRUE(ui_.shows("No release has been published yet."));

  {
    // Offline at the start-up check: said quietly, not as an update that stopped.
    ScopedEnv no_server("KORVO_UPDATE_SERVER", closed_loopback_base().c_str());
    ASSERT_EQ(check(), UpdateState::Failed);
    ui_.run(page());
    EXPECT_TRUE(ui_.shows("Could not check for updates (no connection).")) << ui_.all_text();
    EXPECT_FALSE(ui_.shows("The update stopped"));
  }
  // Here the server is reached but answers with an error, so the page names the reason as a
  // stopped update, unlike the quiet line for a missing connection. The same updater serves both
  // cases, so the address has to be read anew at each check.
  ScopedEnv broken_server("KORVO_UPDATE_SERVER", (server_.http_base() + "/status500").c_str());
  ASSERT_EQ(check(), UpdateState::Failed);
  ui_.run(page());
  EXPECT_TRUE(ui_.shows("The update stopped: " + updater_.error_message() + ".")) << ui_.all_text();
  // ImGui makes a widget's id from its label, so two equal labels in one window would clash and
  // clicks could reach the wrong one.
  EXPECT_TRUE(ui_.clashing_ids().empty());
}

// While the files come in, the page shows what, how much, how fast and Cancel, and the notes stay;
// Cancel stops it before anything is replaced.
TEST_F(UpdatesPage, a_running_update_shows_its_progress_and_notes_and_cancel_changes_nothing) {
  write_text_file(release_ / "bin/big.dat", random_bytes(600000, 7));  // about 9 s at 64 KiB a second
  // Stored without packing, so the slow address has the full 600000 bytes to send and there is
  // time to look at the page and cancel.
  const fs::path package = publish_folder(server_, release_.path(), "v2.0", "slow-page.kvpak", server_.http_base() + "/slow", "--store");
  ASSERT_FALSE(package.empty());
  // Announces the package with notes to look for. The checks search for "menus.", which lies
  // outside the asterisks, so they do not depend on how emphasis is drawn.
  publish_json(server_, release_json("v2.0", "- *Better* menus.", std::string(package_asset_name),
                                     server_.http_base() + "/slow/dl/slow-page.kvpak", fs::file_size(package)));
  ASSERT_EQ(check(), UpdateState::Available);
  ui_.run(page());
  ASSERT_TRUE(ui_.click_text("Download the game files", page()));
  // A download that ends early also ends this wait, so the next line reports its error message at
  // once instead of after 60 seconds.
  ASSERT_TRUE(wait_until([&] { return updater_.bytes_done() > 0 || updater_.state() != UpdateState::Downloading; },
                         std::chrono::seconds(60), std::chrono::milliseconds(1)));
  ASSERT_EQ(updater_.state(), UpdateState::Downloading) << updater_.error_message();
  ui_.run(page());
  EXPECT_TRUE(ui_.shows("Downloading the update v2.0...")) << ui_.all_text();
  // Compares the total alone, because the count of bytes done may move on between the drawing and
  // the check.
  EXPECT_TRUE(ui_.shows(" of " + format_size(updater_.bytes_total()))) << ui_.all_text();
  EXPECT_TRUE(ui_.shows("menus.")) << "the notes stay while the update runs";
  EXPECT_TRUE(ui_.item_under_text("Check for updates")->disabled);
  ASSERT_TRUE(ui_.click_text("Cancel", page()));
  wait_while(UpdateState::Downloading);
  ui_.run(page());
  EXPECT_TRUE(ui_.shows("The update was cancelled; the installed files were not changed.")) << ui_.all_text();
  EXPECT_FALSE(fs::exists(install_ / "bin/big.dat"));
  EXPECT_FALSE(fs::exists(install_ / "bin/ps2EntryRunner"));
}

TEST_F(UpdatesPage, go_back_is_offered_while_the_kept_set_is_whole_and_puts_the_earlier_files_back) {
  publish("", "v1.0");
  ASSERT_EQ(check(), UpdateState::Available);
  ui_.run(page());
  ASSERT_TRUE(ui_.click_text("Download the game files", page())) << ui_.all_text();
  wait_while(UpdateState::Downloading);
  ui_.run(page());
  EXPECT_FALSE(ui_.shows("Go back to")) << "nothing was there before the first download";
  // Kept for two later uses: its 16 bytes are the size the page must name as kept, and its text is
  // what going back must restore.
  const std::string v1_runner = read_text_file(install_ / "bin/ps2EntryRunner");

  // The one file that differs between v1.0 and v2.0, hence "1 file" kept. It is 33 characters
  // against the earlier 16, so a page that gave the new file's size instead of the kept one's
  // would fail.
  write_text_file(release_ / "bin/ps2EntryRunner", "game program two, a little longer");
  publish("", "v2.0");
  ASSERT_EQ(check(), UpdateState::Available);
  ui_.run(page());
  ASSERT_TRUE(ui_.click_text("Update", page())) << ui_.all_text();
  wait_while(UpdateState::Downloading);
  ASSERT_EQ(updater_.state(), UpdateState::Installed) << updater_.error_message();
  ui_.run(page());
  EXPECT_TRUE(ui_.shows("Go back to v1.0")) << ui_.all_text();
  EXPECT_TRUE(ui_.shows("Puts back the files v2.0 replaced and removes those it added. Kept from the last update: "
                        "1 file, " + format_size(v1_runner.size()) + "."))
      << ui_.all_text();

  // Changed by hand, then put back: the page follows the disk within its 2 seconds (the kept copy moved
  // aside and back keeps its stamp to the last tick).
  const fs::path kept = install_ / ".rollback/files/bin/ps2EntryRunner", aside = kept.string() + ".aside";
  // Draws the page again on each try, since a single drawing could still show the earlier look at
  // the disk. The 4 seconds are twice the page's own interval.
  const auto page_shows = [&](const std::string& text) {
    return wait_until([&] { ui_.run(page()); return ui_.shows(text); }, std::chrono::seconds(4));
  };
  fs::rename(kept, aside);
  // Also 16 characters, like the kept text it replaces, so the change cannot be noticed by size
  // alone.
  write_text_file(kept, "changed by hand!");
  EXPECT_TRUE(page_shows("Going back to v1.0 is not offered, because the kept copy of bin/ps2EntryRunner was changed."))
      << ui_.all_text();
  EXPECT_FALSE(ui_.shows("Go back to v1.0"));
  fs::remove(kept);
  fs::rename(aside, kept);
  ASSERT_TRUE(page_shows("Go back to v1.0"));
  ASSERT_TRUE(ui_.click_text("Go back to v1.0", page()));
  wait_while(UpdateState::GoingBack);
  ASSERT_EQ(updater_.state(), UpdateState::WentBack) << updater_.error_message();
  ui_.run(page());
  EXPECT_TRUE(ui_.shows("The earlier version's files are back."));
  EXPECT_TRUE(ui_.shows("Installed game files: v1.0"));
  // Going back uses up the kept set, so the page must not offer it a second time.
  EXPECT_FALSE(ui_.shows("Kept from the last update"));
  EXPECT_EQ(read_text_file(install_ / "bin/ps2EntryRunner"), v1_runner);
  EXPECT_TRUE(ui_.clashing_ids().empty());
}

TEST_F(UpdatesPage, the_reminder_setting_row_saves_the_file) {
  ui_.run(page());
  EXPECT_TRUE(ui_.shows("Ask when a new version is out"));
  EXPECT_TRUE(ui_.shows("Only the files that changed are downloaded"));
  ASSERT_TRUE(ui_.click_text("On", page()));
  // The choice is looked for in the popup that the click on "On" opened.
  ASSERT_TRUE(ui_.click_text("Off", page(), ImGuiHarness::in_popup));
  EXPECT_EQ(settings_.get("launcher.update_reminders"), "0");
  // Reading the file as well shows that the choice was saved at once, not just changed in memory.
  EXPECT_NE(read_text_file(paths_.settings_path).find("update_reminders = 0"), std::string::npos);
}

TEST_F(UpdatesPage, the_reminder_waits_behind_another_popup_and_opens_once) {
  publish();
  ASSERT_EQ(check(), UpdateState::Available);
  bool other_open = true;
  // Draws another modal popup ahead of the reminder in the same frame. ImGui closes a popup from
  // inside its Begin and End pair, so clearing other_open takes effect when the next frame is
  // drawn.
  auto frame = [&] {
    if (other_open) ImGui::OpenPopup("Game found");
    if (ImGui::BeginPopupModal("Game found", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
      ImGui::TextUnformatted("An image is here.");
      if (!other_open) ImGui::CloseCurrentPopup();
      ImGui::EndPopup();
    }
    draw_update_reminder(context_, reminder_, show_updates_page_);
  };
  ui_.run(frame, 4);
  // An undecided reminder can still open later; had it been marked decided while waiting, it would
  // be lost for this run.
  EXPECT_FALSE(reminder_.decided) << "waits while Game found is open";
  EXPECT_FALSE(ui_.shows("Update available"));
  other_open = false;
  ui_.run(frame, 4);
  EXPECT_TRUE(reminder_.decided);
  EXPECT_TRUE(ui_.shows("The game's files are not downloaded yet (v2.0).")) << ui_.all_text();
  EXPECT_TRUE(ui_.shows(files_to_download_text(3, updater_.download_size())));
  EXPECT_TRUE(ui_.shows("Download"));

  ASSERT_TRUE(ui_.click_text("Remind me later", reminder()));
  ui_.run(reminder(), 4);
  EXPECT_FALSE(ui_.popup_open()) << "not again in this run";
}

TEST_F(UpdatesPage, the_reminder_offers_update_once_the_game_is_there) {
  publish();
  // Nothing is installed yet, so no file stands at this path. Setting the path is the one
  // difference from the test before, and it changes the wording from missing game files to a new
  // version.
  paths_.runner_path = install_ / "bin/ps2EntryRunner";
  ASSERT_EQ(check(), UpdateState::Available);
  ui_.run(reminder());
  EXPECT_TRUE(ui_.shows("A new version is out: v2.0 (this launcher is 0.1.1).")) << ui_.all_text();
  ASSERT_TRUE(ui_.click_text("Update", reminder()));
  // The click does two things: it starts the download and asks for the Updates page, where the
  // progress is shown.
  EXPECT_TRUE(show_updates_page_);
  wait_while(UpdateState::Downloading);
  EXPECT_EQ(updater_.state(), UpdateState::Installed) << updater_.error_message();
}

TEST_F(UpdatesPage, never_remind_me_turns_the_setting_off_and_says_so) {
  publish();
  ASSERT_EQ(check(), UpdateState::Available);
  ui_.run(reminder());
  ASSERT_TRUE(ui_.click_text("Never remind me", reminder()));
  EXPECT_EQ(settings_.get("launcher.update_reminders"), "0");
  EXPECT_NE(read_text_file(paths_.settings_path).find("update_reminders = 0"), std::string::npos);
  EXPECT_EQ(status_line().text, "The launcher no longer asks about new versions; the Updates page can turn it on again.");
  EXPECT_FALSE(ui_.popup_open());
}

TEST_F(UpdatesPage, with_reminders_off_no_popup_opens_but_the_page_shows_the_result) {
  settings_.set("launcher.update_reminders", "0");
  publish();
  ASSERT_EQ(check(), UpdateState::Available);
  ui_.run(reminder(), 4);
  // The setting counts as a decision too, so the reminder is settled for this run without having
  // opened.
  EXPECT_TRUE(reminder_.decided);
  EXPECT_FALSE(ui_.popup_open());
  ui_.run(page());
  EXPECT_TRUE(ui_.shows("v2.0 is out; the game files are not downloaded yet."));
}

}  // namespace
