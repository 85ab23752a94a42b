// The window's frame drawn headless: which tab the first frame opens, the PLAY button's rule and the
// line under it, the status line's 8 seconds, and the "Game found" prompt's scans.
#include "app/frame.h"
#include "platform/names.h"
#include "window_objects.h"
#include "game/game_paths.h"
#include "game/game_start.h"
#include "game/installer.h"
#include "settings/settings_store.h"
#include "support/imgui_harness.h"
#include "support/test_support.h"
#include "ui/page_context.h"
#include "ui/status_line.h"

#include <gtest/gtest.h>

namespace {

// A game root of its own with everything a frame is handed.
struct FrameFixture : WindowObjects {
  FrameState state;
  ImGuiHarness harness;

  explicit FrameFixture(bool installed, bool runner = true) {
    if (installed) {
      install_fake_game(root.path());
    } else if (runner) {
      fs::create_directories(root / "bin");
      fs::copy_file(standin_game_program(), root / "bin" / game_program_name);
    }
    fs::create_directories(root / "games");
    open(runner ? root / "bin" / game_program_name : fs::path());
  }

  bool play = false;
  // One frame at `now`, remembering a click on PLAY.
  std::function<void()> drawer(double now) {
    return [this, now] {
      // The frame's window lies under the harness's own; let the pointer through to it.
      ImGui::GetCurrentWindow()->Flags |= ImGuiWindowFlags_NoMouseInputs;
      play = draw_frame(state, *context, HeaderLook{}, now) || play;
    };
  }
  void draw(double now, int frames = 2) { harness.run(drawer(now), frames); }

  // The name of the tab the tab bar has selected, "" when none.
  std::string selected_tab() const {
    ImGuiContext& g = *GImGui;
    for (int i = 0; i < g.TabBars.GetMapSize(); ++i) {
      ImGuiTabBar* bar = g.TabBars.TryGetMapData(i);
      if (!bar) continue;
      for (ImGuiTabItem& tab : bar->Tabs)
        if (tab.ID == bar->SelectedTabId) return bar->GetTabName(&tab);
    }
    return "";
  }
};

TEST(Frame, the_first_frame_opens_the_asked_page_else_game_files_when_not_installed) {
  struct Case {
    bool installed;
    const char* start_page;
    const char* opened;
  } cases[] = {
      {false, "", "Game files"},
      {true, "", "Graphics"},  // nothing asked: the tab bar's own first tab
      {false, "Graphics", "Graphics"},
      {true, "Steam", "Steam"},
      {false, "steam", "Graphics"},  // names are matched exactly; no rule applies then
  };
  for (const Case& c : cases) {
    FrameFixture f(c.installed);
    f.state.start_page = c.start_page;
    f.draw(0.0, 4);
    EXPECT_EQ(f.selected_tab(), c.opened) << "installed " << c.installed << ", --page '" << c.start_page << "'";
    EXPECT_FALSE(f.state.first_frame);
    for (const char* tab : {"Graphics", "Sound", "Game", "Saves", "Mods & HD", "Updates", "Steam", "Game files"})
      EXPECT_TRUE(f.harness.shows(tab)) << tab;
    EXPECT_TRUE(f.harness.clashing_ids().empty());
  }
}

TEST(Frame, a_later_tab_click_is_not_undone_by_the_first_frame_rule) {
  FrameFixture f(false);
  f.draw(0.0);
  ASSERT_EQ(f.selected_tab(), "Game files");
  ASSERT_TRUE(f.harness.click_text("Sound", f.drawer(1.0)));
  f.draw(1.0);
  EXPECT_EQ(f.selected_tab(), "Sound");
}

TEST(Frame, play_is_enabled_only_for_an_installed_game_with_its_program_and_says_why_not) {
  struct Case {
    bool installed, runner;
    bool enabled;
    const char* line;
  } cases[] = {
      {true, true, true, "Ready to play"},
      {false, true, false, "Install the game files first"},
      {false, false, false, "Download the game in Updates"},
  };
  for (const Case& c : cases) {
    FrameFixture f(c.installed, c.runner);
    if (!c.runner) f.paths.runner_path.clear();
    f.state.start_page = "Graphics";  // keep the prompt's scan and the Game files page out of the way
    f.draw(0.0);
    const HarnessItem* play = f.harness.item_under_text("PLAY");
    ASSERT_NE(play, nullptr) << f.harness.all_text();
    EXPECT_EQ(!play->disabled, c.enabled) << c.line;
    EXPECT_TRUE(f.harness.shows(c.line)) << f.harness.all_text();
    f.harness.click_text("PLAY", f.drawer(0.5));
    EXPECT_EQ(f.play, c.enabled) << c.line;
  }
}

TEST(Frame, a_status_message_shows_for_8_seconds_then_the_settings_file_again) {
  FrameFixture f(true);
  post_status("Saved to settings.ini.");
  const double posted = status_line().posted_at;
  const std::string settings_line = "Settings: " + (f.root / "settings.ini").string();
  f.draw(posted + 7.9);
  EXPECT_TRUE(f.harness.shows("Saved to settings.ini.")) << f.harness.all_text();
  EXPECT_FALSE(f.harness.shows(settings_line));
  f.draw(posted + 8.0 + 1e-6);  // 8.0 seconds, past the rounding of the subtraction
  EXPECT_FALSE(f.harness.shows("Saved to settings.ini."));
  EXPECT_TRUE(f.harness.shows(settings_line)) << f.harness.all_text();
}

TEST(Frame, only_the_pages_of_the_save_file_keep_a_timer_while_idle) {
  const struct Case {
    const char* page;
    bool reread;
  } cases[] = {{"Graphics", false}, {"Saves", true}, {"Sound", true}, {"Updates", false}};
  for (const Case& c : cases) {
    FrameFixture f(true);
    post_status("");  // no message expiring
    f.state.start_page = c.page;
    f.draw(status_clock());
    ASSERT_STREQ(f.state.shown_page, c.page);
    EXPECT_EQ(next_frame_due(f.state, 100.0), c.reread ? 102.0 : -1.0) << c.page;
  }
}

TEST(Frame, each_image_in_games_is_offered_once_one_per_scan) {
  FrameFixture f(false);
  f.state.start_page = "Graphics";
  write_text_file(f.root / "games" / "a.iso", "");
  write_text_file(f.root / "games" / "b.ISO", "");
  write_text_file(f.root / "games" / "notes.txt", "");
  f.draw(0.0);
  EXPECT_TRUE(f.harness.shows("The disc image a.iso was found in the games folder.")) << f.harness.all_text();
  EXPECT_TRUE(f.harness.shows("Install the game from it now?"));
  f.draw(2.9);  // no scan yet: the first image stays on offer
  EXPECT_TRUE(f.harness.shows("a.iso was found"));
  f.draw(3.1);  // the next scan offers the second image in the prompt that is still open
  EXPECT_TRUE(f.harness.shows("The disc image b.ISO was found in the games folder.")) << f.harness.all_text();
  ASSERT_TRUE(f.harness.click_text("Not now", f.drawer(3.2)));
  f.draw(3.3);
  EXPECT_FALSE(f.harness.popup_open());
  f.draw(7.0);
  f.draw(11.0);
  EXPECT_FALSE(f.harness.popup_open()) << "declined images are not offered again in this run";
  EXPECT_TRUE(f.harness.clashing_ids().empty());
}

TEST(Frame, an_image_found_while_another_pop_up_is_open_waits_for_its_answer) {
  FrameFixture f(false);
  f.state.start_page = "Graphics";
  // Another modal of the window (as the update reminder is), open before any image is in games.
  bool open_other = true, close_other = false;
  auto draw = [&](double now) {
    return [&, now] {
      ImGui::GetCurrentWindow()->Flags |= ImGuiWindowFlags_NoMouseInputs;
      draw_frame(f.state, *f.context, HeaderLook{}, now);
      if (std::exchange(open_other, false)) ImGui::OpenPopup("Other");
      if (ImGui::BeginPopupModal("Other", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
        ImGui::TextUnformatted("the other question");
        if (std::exchange(close_other, false)) ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
      }
    };
  };
  f.harness.run(draw(0.0), 2);
  ASSERT_TRUE(f.harness.shows("the other question"));
  write_text_file(f.root / "games" / "a.iso", "");
  write_text_file(f.root / "games" / "b.iso", "");
  f.harness.run(draw(3.5), 3);
  EXPECT_TRUE(f.harness.shows("the other question")) << "not closed by the prompt";
  EXPECT_FALSE(f.harness.shows("a.iso was found"));
  f.harness.run(draw(7.0), 3);  // no later image takes the place of the one still waiting to be shown
  close_other = true;
  f.harness.run(draw(7.1), 3);
  EXPECT_FALSE(f.harness.shows("the other question"));
  EXPECT_TRUE(f.harness.shows("The disc image a.iso was found in the games folder.")) << f.harness.all_text();
  f.harness.run(draw(10.2), 3);
  EXPECT_TRUE(f.harness.shows("The disc image b.iso was found in the games folder.")) << f.harness.all_text();
}

TEST(Frame, an_installed_game_is_not_scanned_for) {
  FrameFixture f(true);
  write_text_file(f.root / "games" / "a.iso", "");
  f.draw(0.0);
  f.draw(5.0);
  EXPECT_FALSE(f.harness.popup_open());
  EXPECT_FALSE(f.harness.shows("was found in the games folder"));
}

TEST(Frame, install_from_the_prompt_starts_the_installer_and_reports_a_bad_image) {
  FrameFixture f(false);
  f.state.start_page = "Graphics";  // the Game files page has an "Install" button of its own
  write_text_file(f.root / "games" / "broken.iso", "not a disc image");
  f.draw(0.0);
  ASSERT_TRUE(f.harness.shows("broken.iso was found")) << f.harness.all_text();
  ASSERT_TRUE(f.harness.click_text("Install", f.drawer(0.1)));
  f.draw(0.2);
  EXPECT_FALSE(f.harness.popup_open());
  // The image did not pass the installer's checks: nothing runs and the reason is on the status line.
  EXPECT_NE(f.installer->state(), InstallState::Running);
  EXPECT_FALSE(status_line().text.empty());
  EXPECT_TRUE(f.harness.shows(status_line().text)) << f.harness.all_text();
}

TEST(Frame, every_tab_draws_cleanly_in_each_state) {
  struct State {
    const char* name;
    bool installed;
    const char* fullscreen_override;  // BRNX_FULLSCREEN, or nullptr
    std::size_t status_length;
  } states[] = {
      {"not installed", false, nullptr, 0},
      {"installed", true, nullptr, 0},
      {"overridden settings", true, "1", 0},
      {"a long status", false, nullptr, 3000},
  };
  const char* tabs[] = {"Graphics", "Sound", "Game", "Saves", "Mods & HD", "Updates", "Steam", "Game files"};
  for (const State& state : states) {
    ScopedEnv fullscreen("BRNX_FULLSCREEN", state.fullscreen_override);
    for (const char* tab : tabs) {
      FrameFixture f(state.installed);
      if (state.status_length) post_status(std::string(state.status_length, 'x'));
      f.state.start_page = tab;
      f.draw(status_clock(), 4);
      EXPECT_EQ(f.selected_tab(), tab) << state.name;
      EXPECT_TRUE(f.harness.shows("PLAY")) << state.name << ", " << tab;
      EXPECT_TRUE(f.harness.clashing_ids().empty()) << state.name << ", " << tab;
      if (state.status_length) EXPECT_TRUE(f.harness.shows(std::string(state.status_length, 'x')));
    }
  }
}

}  // namespace
