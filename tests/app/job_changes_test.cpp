// What the main loop does when the installer's state changes, once per change, and what PLAY and the
// prompt do while a copy runs. Real installs from xorriso images.
#include "app/frame.h"
#include "platform/names.h"
#include "app/job_changes.h"
#include "window_objects.h"
#include "game/game_paths.h"
#include "game/game_start.h"
#include "game/installer.h"
#include "iso_fixtures.h"
#include "mods/mod_download.h"
#include "settings/settings_store.h"
#include "support/imgui_harness.h"
#include "support/release_fixture.h"
#include "support/test_support.h"
#include "ui/page_context.h"
#include "ui/status_line.h"
#include "updates/updater.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

// Each test builds its own folder, window objects and seen states, so the first
// react_to_job_changes call in a test compares against a default JobStates.
struct InstallFixture : WindowObjects {
  // The job states that were last reacted to. react_to_job_changes compares against them and
  // updates them, so a test must pass this same object to every call; a fresh one would make an
  // old change look new.
  JobStates seen;

  InstallFixture() {
    // copy_file does not create folders, so bin has to exist first, and the program has to be in
    // place before open is given its path.
    fs::create_directories(root / "bin");
    fs::copy_file(standin_game_program(), root / "bin" / game_program_name);
    open(root / "bin" / game_program_name);
  }

  // The supported disc in games/, with a file of `extra` bytes to copy.
  fs::path disc_image(std::uint64_t extra) {
    const fs::path tree = root / "tree";
    write_supported_disc(tree);
    if (extra) write_sparse_file(tree / "DATA" / "BIG.BIN", extra);
    const fs::path image = root / "games" / "Brennix.iso";
    fs::create_directories(image.parent_path());
    // EXPECT and not ASSERT, because a gtest ASSERT returns without a value and this function must
    // return a path.
    EXPECT_TRUE(make_iso(tree, image));
    fs::remove_all(tree);
    return image;
  }

  // True as soon as the installer leaves Running, so a failed install counts as ended too and
  // callers check the state themselves. False if it still runs after 30 seconds.
  bool wait_for_end() {
    return wait_until([&] { return installer->state() != InstallState::Running; }, std::chrono::seconds(30));
  }
};

TEST(JobChanges, a_finished_install_is_checked_recorded_and_saved_once) {
  InstallFixture f;
  const fs::path image = f.disc_image(0);
  EXPECT_FALSE(react_to_job_changes(*f.context, f.seen)) << "nothing changed yet";
  install_from_image(*f.context, image);
  ASSERT_TRUE(f.wait_for_end());
  ASSERT_EQ(f.installer->state(), InstallState::Done) << f.installer->status_text();
  // The worker being Done does not mark the game as installed; that happens in the
  // react_to_job_changes call below.
  EXPECT_FALSE(f.install.installed);

  EXPECT_TRUE(react_to_job_changes(*f.context, f.seen));
  EXPECT_TRUE(f.install.installed) << f.install.message;
  EXPECT_EQ(status_line().text, "The game is installed.");
  EXPECT_NE(read_text_file(f.paths.settings_path).find(image.string()), std::string::npos) << "game.iso saved";
  EXPECT_EQ(f.settings.get("game.iso"), image.string());

  // Handled once: a later turn with the same state does nothing, even after the status moved on.
  post_status("something else");
  // With the file gone, a second save would show up as the file existing again.
  fs::remove(f.paths.settings_path);
  EXPECT_FALSE(react_to_job_changes(*f.context, f.seen));
  EXPECT_EQ(status_line().text, "something else");
  EXPECT_FALSE(fs::exists(f.paths.settings_path));
}

TEST(JobChanges, while_a_copy_runs_play_is_off_and_no_scan_offers_images_then_a_cancel_is_reported) {
  InstallFixture f;
  install_fake_game(f.root.path());  // an older install is complete
  f.install.installed = true;
  // 256u << 20 is 268,435,456 bytes, or 256 MiB.
  const fs::path image = f.disc_image(256u << 20);  // long enough to still be copying below
  install_from_image(*f.context, image);
  ASSERT_EQ(f.installer->state(), InstallState::Running);
  EXPECT_TRUE(install_running(*f.context));
  EXPECT_TRUE(any_job_running(*f.context));

  FrameState state;
  state.start_page = "Graphics";
  ImGuiHarness harness;
  bool play = false;
  auto draw = [&] {
    // Lets the mouse pass through the window that encloses the frame. ImGui's Begin sets the flags
    // anew each frame, so this is repeated in each draw.
    ImGui::GetCurrentWindow()->Flags |= ImGuiWindowFlags_NoMouseInputs;
    // draw_frame stands left of the || so that it runs in every frame, even once play is true; a
    // press in any one frame is kept.
    play = draw_frame(state, *f.context, HeaderLook{}, 0.0) || play;
  };
  harness.run(draw, 2);
  const HarnessItem* button = harness.item_under_text("PLAY");
  ASSERT_NE(button, nullptr);
  EXPECT_TRUE(button->disabled) << "PLAY waits for the copy";
  harness.click_text("PLAY", draw);
  EXPECT_FALSE(play);
  f.install.installed = false;  // as if a check had failed: the scan still waits for the copy
  EXPECT_FALSE(scan_for_disc_images(state.prompt, *f.context, 10.0)) << "no offer while a copy runs";
  EXPECT_LT(next_game_scan(state.prompt, *f.context), 0);

  // The frames drawn above never got f.seen, so it still holds Idle and this is the first time the
  // running copy is noticed.
  EXPECT_TRUE(react_to_job_changes(*f.context, f.seen)) << "Idle to Running";
  EXPECT_EQ(status_line().text, "Installing...");
  // A cancel has no state of its own: the worker ends as Failed, and only the status text tells
  // what happened.
  f.installer->cancel();
  ASSERT_TRUE(f.wait_for_end());
  ASSERT_EQ(f.installer->state(), InstallState::Failed);
  EXPECT_TRUE(react_to_job_changes(*f.context, f.seen));
  EXPECT_EQ(status_line().text, f.installer->status_text());
  EXPECT_NE(status_line().text.find("The install stopped"), std::string::npos) << status_line().text;
  EXPECT_FALSE(react_to_job_changes(*f.context, f.seen));
}

TEST(JobChanges, two_installs_failing_between_two_frames_are_both_reported) {
  InstallFixture f;
  const fs::path image = f.disc_image(0);
  // A plain file where a folder has to go makes both attempts fail in the same way.
  write_text_file(f.root / "game" / "DATA", "a file where the disc has a folder");
  for (int attempt = 0; attempt < 2; ++attempt) {
    install_from_image(*f.context, image);
    ASSERT_TRUE(f.wait_for_end());
    ASSERT_EQ(f.installer->state(), InstallState::Failed);
    // On the second attempt seen already holds Failed, and the installer is Failed again by the
    // time it is looked at. Comparing states alone would find no change, yet the second failure
    // must replace this text too.
    EXPECT_EQ(status_line().text, "Installing...");
    EXPECT_TRUE(react_to_job_changes(*f.context, f.seen)) << attempt;
    EXPECT_EQ(status_line().text, f.installer->status_text()) << "attempt " << attempt;
  }
}

TEST(JobChanges, an_installed_update_finds_the_games_program_again) {
  NginxServer& server = NginxServer::shared();
  ScopedEnv server_env("KORVO_UPDATE_SERVER", server.http_base().c_str());
  TempFolder release;
  write_text_file(release / "bin" / game_program_name, "the game's program, brought by the update");
  publish_folder(server, release.path(), "v3.0");

  InstallFixture f;
  // Without the program and its path, only the update can make runner_path valid again.
  fs::remove(f.paths.runner_path);
  f.paths.runner_path.clear();
  Updater updater;
  // The context keeps just the address, so the updater has to live through every call below.
  f.context->updater = &updater;
  updater.start_check(f.paths.root);
  ASSERT_TRUE(wait_until([&] { return updater.state() != UpdateState::Checking; }, std::chrono::seconds(60)))
      << "the check did not end";
  ASSERT_EQ(updater.state(), UpdateState::Available) << updater.error_message();
  // Checking to Available is a change as well, but nothing is installed yet, so the path must stay
  // empty.
  EXPECT_TRUE(react_to_job_changes(*f.context, f.seen));
  EXPECT_TRUE(f.paths.runner_path.empty());
  updater.start_install(f.paths.root);
  ASSERT_TRUE(wait_until([&] { return updater.state() != UpdateState::Downloading; }, std::chrono::seconds(60)))
      << "the install did not end";
  ASSERT_EQ(updater.state(), UpdateState::Installed) << updater.error_message();
  EXPECT_TRUE(react_to_job_changes(*f.context, f.seen));
  EXPECT_EQ(f.paths.runner_path, f.root / "bin" / game_program_name);
  EXPECT_FALSE(react_to_job_changes(*f.context, f.seen)) << "once";
}

TEST(JobChanges, a_finished_hd_pack_download_is_seen_once) {
  NginxServer& server = NginxServer::shared();
  ScopedEnv server_env("KORVO_UPDATE_SERVER", server.http_base().c_str());
  TempFolder part;
  write_text_file(part / "7a03b91e0f47047c-a.png", "texture");
  publish_mods_part(server, part.path(), "hdtextures-1.zip");

  InstallFixture f;
  ModDownload hd_pack = make_hd_pack_download(f.paths.root);
  f.context->hd_pack = &hd_pack;
  ASSERT_TRUE(start_mod_download(hd_pack));
  ASSERT_TRUE(wait_until([&] { return hd_pack.state.load() != mod_running; }, std::chrono::seconds(60)))
      << "the download did not end: " << hd_pack.status_text();
  ASSERT_EQ(hd_pack.state.load(), mod_done) << hd_pack.status_text();
  EXPECT_TRUE(react_to_job_changes(*f.context, f.seen));
  // The finished state is stored in seen, which is why the next call finds nothing new.
  EXPECT_EQ(f.seen.hd_pack, int(mod_done));
  EXPECT_FALSE(react_to_job_changes(*f.context, f.seen)) << "once";
  EXPECT_FALSE(any_job_running(*f.context));
}

}  // namespace
