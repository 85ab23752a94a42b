// The Mods & HD page drawn headless: its texts for what Packs holds, an install from a picked file, and
// the download widgets in each state of a real job against the tests' nginx. Picks and folders go to a
// FakeDesktop.
#include "mods/mod_download.h"
#include "mods/mods_manifest.h"
#include "mods/mods_pages.h"

#include "game/game_paths.h"
#include "game/game_start.h"
#include "settings/settings_store.h"
#include "platform/text.h"
#include "ui/page_context.h"
#include "ui/status_line.h"

#include "support/fake_desktop.h"
#include "support/imgui_harness.h"
#include "support/nginx_server.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Draws the page without a window and drives it by clicking its texts, then checks what was drawn,
// the status line, the fake desktop's log and the files on disk. The context ties the page to the
// fixture's settings, paths, language list and two download jobs, so a test sees the page's
// effects in its own members. Downloads run beside the drawing against a local server, which is
// why a test waits on a job's state and then draws again before it looks for the result. A click
// needs the page to have been drawn once before.
class ModsPage : public ::testing::Test {
 protected:
  ModsPage() {
    paths_.root = root_ / "game root";
    paths_.game_dir = paths_.root / "game";
    paths_.settings_path = paths_.root / "settings.ini";
    // Set here because both jobs are declared after context_ and do not exist yet when it is
    // built.
    context_.hd_pack = &hd_;
    context_.hook = &hook_;
    context_.desktop = desktop_.desktop();
    // The status line is shared between tests, so a known text is posted to show later that
    // nothing replaced it.
    post_status("nothing posted yet");
  }

  // A release with one part of the HD pack, served from `path` on the server.
  void publish_part(const std::string& path) {
    TempFolder source;
    write_text_file(source / "7a03b91e0f47047c-a.png", std::string(100000, 'p'));
    const fs::path zip = server_.www() / "mods/hdtextures-1.zip";
    fs::create_directories(zip.parent_path());
    // The server's folder outlives a single test, and zip would add to an archive left there by an
    // earlier one.
    fs::remove(zip);
    // With -0 the bytes are stored uncompressed. 100000 equal letters would otherwise shrink to
    // almost nothing, and the slow download would be over before it could be observed.
    ASSERT_EQ(run_shell("cd " + shell_quote(source.path().string()) + " && zip -q -0 " + shell_quote(zip.string()) + " *"), 0);
    // The size is read from the finished archive so that the release and the served file agree.
    // The tag v3 turns up again in the page's text after the install.
    write_text_file(server_.www() / "repos/tarnwick/brnx-mods/releases/latest",
                    "{\"tag_name\": \"v3\", \"assets\": [{\"name\": \"hdtextures-1.zip\", \"size\": " + std::to_string(fs::file_size(zip)) +
                        ", \"browser_download_url\": \"" + server_.http_base() + path + "\"}]}");
  }
  // Polls the state that the job sets when it ends. A timeout is reported as a failure but does
  // not stop the calling test.
  void wait_for_end(ModDownload& job) {
    if (!wait_until([&] { return job.state.load() != mod_running; }, 60s)) ADD_FAILURE() << "the download did not end";
  }
  // A label that is not drawn counts as a failure of its own, so EXPECT_FALSE(disabled(...))
  // cannot pass merely because the button is missing.
  bool disabled(std::string_view label) {
    const HarnessItem* item = ui_.item_under_text(label);
    EXPECT_NE(item, nullptr) << label << " is not drawn:\n" << ui_.all_text();
    return item && item->disabled;
  }
  std::function<void()> page() {
    return [this] { draw_mods_page(context_); };
  }

  TempFolder root_;
  FakeDesktop desktop_;
  NginxServer& server_ = NginxServer::shared();
  // Must come after server_, whose address it uses, and stays set for as long as the fixture
  // lives, so the jobs ask the local server for releases.
  ScopedEnv server_env_{"KORVO_UPDATE_SERVER", server_.http_base().c_str()};
  GamePaths paths_;
  SettingsStore settings_;
  InstallStatus install_;
  std::vector<std::string> packs_;
  GameWatch watch_;
  // Declared after the members it is built from. The constructor fills in paths_ afterwards, and
  // the page still sees those values.
  PageContext context_{settings_, paths_, install_, packs_, watch_};
  // The folder is spelled out again because paths_.root is still empty at this point: members are
  // initialised before the constructor's body runs.
  ModDownload hd_ = make_hd_pack_download(root_ / "game root");
  ModDownload hook_ = make_hook_download(root_ / "game root");
  ImGuiHarness ui_;
};

TEST_F(ModsPage, shows_what_packs_holds_and_opens_it_even_before_it_exists) {
  ui_.run(page());
  EXPECT_TRUE(ui_.shows("texture packs in Packs/replacements, translations in Packs/lang, BRNXHook in Packs."));
  EXPECT_TRUE(ui_.shows("No texture pack installed."));
  EXPECT_TRUE(ui_.shows("BRNXHook is not in Packs."));
  EXPECT_TRUE(ui_.shows("the HD pack's author"));
  EXPECT_TRUE(ui_.shows("the hook's author"));
  for (const char* button : {"Install a mod...", "Open the mods folder", "Download the HD pack", "Download BRNXHook"})
    EXPECT_FALSE(disabled(button)) << button;

  ASSERT_TRUE(ui_.click_text("Open the mods folder", page()));
  // The whole log is compared, so the click must have opened this folder once and done nothing
  // else.
  EXPECT_EQ(desktop_.log(), "opened " + (paths_.root / "Packs").string() + "\n");

  // Written behind the page's back: the next draw has to notice files that no install announced.
  write_text_file(paths_.root / "Packs/replacements/a-1.png", "x");
  write_text_file(paths_.root / "Packs/BRNXHook.elf", "x");
  ui_.run(page());
  EXPECT_TRUE(ui_.shows("1 texture is installed (Packs/replacements).")) << ui_.all_text();
  EXPECT_TRUE(ui_.shows("BRNXHook is in Packs."));
  // ImGui tells widgets apart by an id made from their label, so two with the same id would react
  // to each other's clicks.
  EXPECT_TRUE(ui_.clashing_ids().empty()) << ui_.all_text();
}

TEST_F(ModsPage, a_picked_text_pack_is_installed_and_offered_at_once_and_a_cancelled_pick_does_nothing) {
  ui_.run(page());
  // No file has been set as picked yet, which the page sees as a cancelled dialog.
  ASSERT_TRUE(ui_.click_text("Install a mod...", page()));
  EXPECT_EQ(status_line().text, "nothing posted yet");
  EXPECT_FALSE(fs::exists(paths_.root / "Packs/lang"));

  write_text_file(root_ / "pt-BR.txt", "Ol\u00e1");
  desktop_.picked = root_ / "pt-BR.txt";
  ASSERT_TRUE(ui_.click_text("Install a mod...", page()));
  EXPECT_EQ(status_line().text, "Installed pt-BR.txt.");
  // The list of languages is filled by the install itself, with the name less its .txt.
  EXPECT_EQ(packs_, std::vector<std::string>{"pt-BR"});
  EXPECT_EQ(desktop_.log(), "picked a mod\npicked a mod\n");
}

// A zip made by zip, picked on the page: its textures are counted at once and its readme is offered as no language.
TEST_F(ModsPage, a_picked_zip_shows_how_many_textures_are_installed_and_its_readme_is_no_language) {
  const auto pick_zip = [&](const std::vector<std::string>& names) {
    TempFolder source;
    for (const std::string& name : names) write_text_file(source / name, "x");
    const fs::path zip = root_ / "mod.zip";
    // The same archive name is used twice, and zip would keep the first pick's entries.
    fs::remove(zip);
    ASSERT_EQ(run_shell("cd " + shell_quote(source.path().string()) + " && zip -q -r " + shell_quote(zip.string()) + " ."), 0);
    desktop_.picked = zip;
    ASSERT_TRUE(ui_.click_text("Install a mod...", page()));
  };
  ui_.run(page());
  pick_zip({"tex/aaaa-1.png", "tex/bbbb-2.DDS", "ReadMe.txt", "notes.md"});
  EXPECT_EQ(status_line().text, "Installed mod.zip: 2 textures, 0 other files.");
  EXPECT_TRUE(ui_.shows("2 textures are installed (Packs/replacements).")) << ui_.all_text();
  // front() is evaluated only if the check fails, and then the list is not empty.
  EXPECT_TRUE(packs_.empty()) << packs_.front();

  pick_zip({"cccc-3.png", "fr.txt"});
  // Two textures from the first pick and one from the second: installing mod.zip again does not
  // delete what it brought before.
  EXPECT_TRUE(ui_.shows("3 textures are installed (Packs/replacements).")) << ui_.all_text();
  EXPECT_EQ(packs_, std::vector<std::string>{"fr"});
}

TEST_F(ModsPage, a_running_download_shows_progress_and_cancel_and_disables_the_other_buttons) {
  // /slow/ sends the part at 64 KiB/s: the job runs for over a second, long enough for a slow machine
  // (or Wine) to draw the page twice before it ends.
  publish_part("/slow/mods/hdtextures-1.zip");
  ui_.run(page());
  ASSERT_TRUE(ui_.click_text("Download the HD pack", page()));
  // Waits for the first bytes, looking every millisecond to leave as much of the short run as
  // possible for drawing. It also stops when the job ends early, so that a failed download does
  // not cost the full minute.
  ASSERT_TRUE(wait_until([&] { return hd_.bytes_done.load() != 0 || hd_.state.load() != mod_running; }, 60s, 1ms));
  // If the job is already over, nothing below can hold, so the test stops and shows the job's own
  // message.
  ASSERT_EQ(hd_.state.load(), mod_running) << hd_.status_text();
  ui_.run(page(), 2);
  EXPECT_TRUE(ui_.shows("Downloading hdtextures-1.zip (1 of 1)...")) << ui_.all_text();
  EXPECT_TRUE(ui_.shows(" of " + format_size(hd_.bytes_total.load()))) << ui_.all_text();
  EXPECT_TRUE(disabled("Install a mod..."));
  EXPECT_TRUE(disabled("Download BRNXHook"));
  EXPECT_FALSE(ui_.shows("Download the HD pack"));

  // A few MB in, Cancel asks first, and No lets the download go on.
  hd_.bytes_done.fetch_add(mod_cancel_question_bytes);
  // The part is only about 100000 bytes, so the counter was raised by hand to the amount at which
  // Cancel asks. The answer has to be set before the click that brings up the question.
  desktop_.answer = false;
  ASSERT_TRUE(ui_.click_text("Cancel", page()));
  // The question is matched in two pieces because the amount between them depends on how far the
  // transfer has come.
  EXPECT_NE(desktop_.log().find("asked Stop the download: Stop downloading The HD pack? The "), std::string::npos)
      << desktop_.log();
  EXPECT_NE(desktop_.log().find(" downloaded so far are kept, and the next Download goes on from there."), std::string::npos);
  // The flag is what stops the job, so it must still be clear after No.
  EXPECT_FALSE(hd_.cancel.load());
  desktop_.answer = true;
  ASSERT_TRUE(ui_.click_text("Cancel", page()));
  // Cancelling is a request: the job ends a little later by itself, and only then can the page
  // show the result.
  wait_for_end(hd_);
  ui_.run(page());
  EXPECT_TRUE(ui_.shows("The download was cancelled.")) << ui_.all_text();
  EXPECT_FALSE(disabled("Download the HD pack"));
  EXPECT_FALSE(disabled("Install a mod..."));
  EXPECT_TRUE(ui_.clashing_ids().empty()) << ui_.all_text();
}

TEST_F(ModsPage, a_finished_download_shows_its_result_beside_the_button) {
  publish_part("/mods/hdtextures-1.zip");
  ui_.run(page());
  ASSERT_TRUE(ui_.click_text("Download the HD pack", page()));
  wait_for_end(hd_);
  ui_.run(page());
  EXPECT_TRUE(ui_.shows("The HD pack is installed.")) << ui_.all_text();
  EXPECT_TRUE(ui_.shows("1 texture is installed (Packs/replacements).")) << ui_.all_text();
  EXPECT_TRUE(ui_.shows("The HD pack v3 is installed.")) << ui_.all_text();
  const HarnessItem* button = ui_.item_under_text("Download the HD pack again");
  // Stops here if the button is missing, because its rectangle is read below.
  ASSERT_NE(button, nullptr);
  // The loop alone would pass if the text were never drawn; the earlier check for the same text
  // rules that out.
  for (const HarnessText& text : ui_.texts()) {
    if (text.text == "The HD pack is installed.") {
      EXPECT_GT(text.pos.x, button->rect.Max.x) << "beside the button";
    }
  }
}

}  // namespace

// The list of what is installed: each pack with its kind, size and date, turned off and on, and removed
// after a question; a damaged record is said so and rebuilt from Packs.
TEST_F(ModsPage, the_installed_list_turns_a_pack_off_and_on_and_removes_it_after_asking) {
  // The page and the test both turn times into dates, and a fixed zone keeps them alike.
  ScopedEnv tz("TZ", "UTC");
  tzset();
  ui_.run(page());
  EXPECT_TRUE(ui_.shows("Nothing is installed in Packs yet.")) << ui_.all_text();

  TempFolder source;
  // 3000 bytes and the 1 of b.png make 3001, about 2.9 KB, which the list rounds to 3 KB.
  write_text_file(source / "a.png", std::string(3000, 'a'));
  write_text_file(source / "b.png", "b");
  ASSERT_EQ(run_shell("cd " + shell_quote(source.path().string()) + " && zip -q -r " + shell_quote((root_ / "trees.zip").string()) + " ."), 0);
  desktop_.picked = root_ / "trees.zip";
  ASSERT_TRUE(ui_.click_text("Install a mod...", page()));
  write_text_file(root_ / "de.txt", "hallo");
  desktop_.picked = root_ / "de.txt";
  ASSERT_TRUE(ui_.click_text("Install a mod...", page()));
  ui_.run(page());
  for (const char* text : {"Installed", "trees.zip", "a zip", "3 KB", "de.txt", "a text pack", "5 bytes"})
    EXPECT_TRUE(ui_.shows(text)) << text << "\n" << ui_.all_text();
  EXPECT_TRUE(ui_.shows(pack_date_text(std::time(nullptr))));
  EXPECT_TRUE(ui_.clashing_ids().empty()) << ui_.all_text();

  ASSERT_TRUE(ui_.click_text("Turn off", page()));  // only the zip has textures
  // Only the start is compared, since the rest names a folder with the platform's separator.
  EXPECT_EQ(status_line().text.rfind("Turned trees.zip off", 0), 0u) << status_line().text;
  ui_.run(page());
  EXPECT_TRUE(ui_.shows("(turned off)"));
  // The textures are out of replacements while the pack is off, so the page counts none.
  EXPECT_TRUE(ui_.shows("No texture pack installed.")) << ui_.all_text();
  ASSERT_TRUE(ui_.click_text("Turn on", page()));
  EXPECT_EQ(status_line().text, "Turned trees.zip on.");
  EXPECT_TRUE(fs::exists(paths_.root / "Packs/replacements/a.png"));

  ASSERT_TRUE(ui_.click_text("Remove", page()));  // the first row's: trees.zip, answered no
  EXPECT_NE(desktop_.log().find("asked Remove a mod: Remove trees.zip? This deletes the 2 files it installed.\n"), std::string::npos)
      << desktop_.log();
  EXPECT_TRUE(fs::exists(paths_.root / "Packs/replacements/a.png"));
  // Until now the fake desktop answered no, which is why the first click on Remove left the files
  // alone.
  desktop_.answer = true;
  ASSERT_TRUE(ui_.click_text("Remove", page()));
  EXPECT_EQ(status_line().text, "Removed trees.zip (2 files).");
  EXPECT_FALSE(fs::exists(paths_.root / "Packs/replacements/a.png"));
  ui_.run(page());
  EXPECT_FALSE(ui_.shows("trees.zip"));

  // Overwrites the record while the page is in use; the next draw has to find the damage, rebuild
  // the list and say so.
  write_text_file(paths_.root / "Packs/mods-installed.txt", "damaged\n");
  ui_.run(page());
  EXPECT_EQ(status_line().text,
            "The list of installed mods was damaged: it is made again from what is in Packs (nothing was deleted).");
  EXPECT_TRUE(ui_.shows("de.txt"));
  EXPECT_EQ(read_text_file(paths_.root / "Packs/lang/de.txt"), "hallo");
}
