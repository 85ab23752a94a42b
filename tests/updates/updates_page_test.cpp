// The Updates page and the reminder drawn headless over a real engine that checks against the test's nginx.
#include "updates/updates_page.h"

#include "game/game_paths.h"
#include "game/game_start.h"
#include "settings/settings_store.h"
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

TEST(UpdateTexts, counts_sizes_and_notes) {
  EXPECT_EQ(files_to_download_text(1, 1572864), "1 file to download, 1.5 MB.");
  EXPECT_EQ(files_to_download_text(0, 0), "0 files to download, 0.0 MB.");
  EXPECT_EQ(files_to_download_text(3, 10), "3 files to download, 0.0 MB.");
  EXPECT_EQ(short_checksum("0123456789abcdef0123"), "0123456789abcdef");
  EXPECT_EQ(release_notes_to_show("## Release checksum\nabc"), "");
  EXPECT_EQ(release_notes_to_show("Fixes.\n\n## Release checksum\nabc"), "Fixes.\n\n");
  EXPECT_EQ(release_notes_to_show("Short notes"), "Short notes");
  EXPECT_EQ(release_notes_to_show("## Release checksum"), "") << "exactly 19 characters is long enough";
  EXPECT_EQ(release_notes_to_show("## Release checksu"), "## Release checksu");
}

class UpdatesPage : public ::testing::Test {
 protected:
  UpdatesPage() {
    clear_releases(server_);
    paths_.root = install_.path();
    paths_.game_dir = install_ / "game";
    paths_.settings_path = install_ / "settings.ini";
    settings_.load(paths_.settings_path);
    context_.updater = &updater_;
    write_text_file(release_ / launcher_program_name, "new launcher");
    write_text_file(release_ / "bin/ps2EntryRunner", "new game program");
  }

  void publish(const std::string& notes = "Better menus.\n\n## Release checksum\n1234") {
    write_text_file(release_ / "notes.txt", "unused");
    fs::path package = install_ / "pkg.kvpak";
    ASSERT_TRUE(build_package(release_.path(), package));
    fs::create_directories(server_.www() / "dl");
    fs::copy_file(package, server_.www() / "dl/page.kvpak", fs::copy_options::overwrite_existing);
    publish_json(server_, release_json("v2.0", notes, std::string(package_asset_name), server_.http_base() + "/dl/page.kvpak",
                                       fs::file_size(package)));
    fs::remove(package);
  }
  void wait_while(UpdateState busy) {
    ASSERT_TRUE(wait_until([&] { return updater_.state() != busy; }, std::chrono::seconds(120)))
        << "still " << update_state_name(busy);
  }
  UpdateState check() {
    updater_.start_check(install_.path());
    wait_while(UpdateState::Checking);
    return updater_.state();
  }
  std::function<void()> page() {
    return [this] { draw_updates_page(context_); };
  }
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
  PageContext context_{settings_, paths_, install_status_, packs_, watch_};
  UpdateReminder reminder_;
  bool show_updates_page_ = false;
  ImGuiHarness ui_;
};

TEST_F(UpdatesPage, shows_each_engine_state) {
  ui_.run(page());
  EXPECT_TRUE(ui_.shows("This launcher: version 0.1.1"));
  EXPECT_TRUE(ui_.shows("Installed game files: none from a release yet"));
  EXPECT_FALSE(ui_.item_under_text("Check for updates")->disabled);

  publish();
  ASSERT_EQ(check(), UpdateState::Available);
  ui_.run(page());
  const std::string sum = short_checksum(updater_.list_checksum());
  EXPECT_TRUE(ui_.shows("v2.0 (checksum " + sum + ") is available: 3 files to download, 0.0 MB.")) << ui_.all_text();
  EXPECT_TRUE(ui_.shows("Download the game files"));
  EXPECT_TRUE(ui_.shows("Better menus."));
  EXPECT_FALSE(ui_.shows("Release checksum"));

  ASSERT_TRUE(ui_.click_text("Download the game files", page()));
  wait_while(UpdateState::Downloading);
  ASSERT_EQ(updater_.state(), UpdateState::Installed) << updater_.error_message();
  ui_.run(page());
  EXPECT_TRUE(ui_.shows("The update is installed."));
  EXPECT_TRUE(ui_.shows("Restart the launcher")) << "the launcher's own program was replaced";
  const InstalledRelease installed = read_installed_release(install_.path());
  EXPECT_TRUE(ui_.shows("Installed game files: v2.0, checksum " + short_checksum(installed.checksum)));

  ASSERT_TRUE(ui_.click_text("Check for updates", page()));
  wait_while(UpdateState::Checking);
  ui_.run(page());
  EXPECT_TRUE(ui_.shows("Up to date (v2.0, checksum " + sum + ").")) << ui_.all_text();

  write_text_file(install_ / "bin/ps2EntryRunner", "changed locally");
  ASSERT_EQ(check(), UpdateState::Available);
  ui_.run(page());
  EXPECT_TRUE(ui_.shows("is available: 1 file to download")) << ui_.all_text();
  EXPECT_TRUE(ui_.shows("Update"));

  fs::remove(server_.www() / "repos/tarnwick/korvo-recomp/releases/latest");
  ASSERT_EQ(check(), UpdateState::NoRelease);
  ui_.run(page());
  EXPECT_TRUE(ui_.shows("No release has been published yet."));

  ScopedEnv no_server("KORVO_UPDATE_SERVER", closed_loopback_base().c_str());
  ASSERT_EQ(check(), UpdateState::Failed);
  ui_.run(page());
  EXPECT_TRUE(ui_.shows("The update stopped: " + updater_.error_message() + ".")) << ui_.all_text();
  EXPECT_TRUE(ui_.clashing_ids().empty());
}

TEST_F(UpdatesPage, the_reminder_setting_row_saves_the_file) {
  ui_.run(page());
  EXPECT_TRUE(ui_.shows("Ask when a new version is out"));
  EXPECT_TRUE(ui_.shows("Only the files that changed are downloaded"));
  ASSERT_TRUE(ui_.click_text("On", page()));
  ASSERT_TRUE(ui_.click_text("Off", page(), ImGuiHarness::in_popup));
  EXPECT_EQ(settings_.get("launcher.update_reminders"), "0");
  EXPECT_NE(read_text_file(paths_.settings_path).find("update_reminders = 0"), std::string::npos);
}

TEST_F(UpdatesPage, the_reminder_waits_behind_another_popup_and_opens_once) {
  publish();
  ASSERT_EQ(check(), UpdateState::Available);
  bool other_open = true;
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
  EXPECT_FALSE(reminder_.decided) << "waits while Game found is open";
  EXPECT_FALSE(ui_.shows("Update available"));
  other_open = false;
  ui_.run(frame, 4);
  EXPECT_TRUE(reminder_.decided);
  EXPECT_TRUE(ui_.shows("The game's files are not downloaded yet (v2.0).")) << ui_.all_text();
  EXPECT_TRUE(ui_.shows("3 files to download, 0.0 MB."));
  EXPECT_TRUE(ui_.shows("Download"));

  ASSERT_TRUE(ui_.click_text("Remind me later", reminder()));
  ui_.run(reminder(), 4);
  EXPECT_FALSE(ui_.popup_open()) << "not again in this run";
}

TEST_F(UpdatesPage, the_reminder_offers_update_once_the_game_is_there) {
  publish();
  paths_.runner_path = install_ / "bin/ps2EntryRunner";
  ASSERT_EQ(check(), UpdateState::Available);
  ui_.run(reminder());
  EXPECT_TRUE(ui_.shows("A new version is out: v2.0 (this launcher is 0.1.1).")) << ui_.all_text();
  ASSERT_TRUE(ui_.click_text("Update", reminder()));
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
  EXPECT_TRUE(reminder_.decided);
  EXPECT_FALSE(ui_.popup_open());
  ui_.run(page());
  EXPECT_TRUE(ui_.shows("is available: 3 files to download"));
}

}  // namespace
