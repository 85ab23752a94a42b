// The window's frame drawn headless: which tab the first frame opens, the PLAY button's rule and the
// line under it, the status line's 8 seconds and the failures it keeps, and the "Game found" prompt's scans.
#include "app/frame.h"
#include "app/job_changes.h"
#include "app/page_table.h"
#include "platform/names.h"
#include "platform/text.h"
#include "iso_fixtures.h"
#include "window_objects.h"
#include "game/game_paths.h"
#include "game/game_start.h"
#include "game/installer.h"
#include "iso9660/iso_fixtures.h"
#include "settings/settings_store.h"
#include "saves/save_fixtures.h"
#include "saves/save_backups.h"
#include "saves/save_file.h"
#include "saves/saves_view.h"
#include "support/fake_desktop.h"
#include "support/imgui_harness.h"
#include "support/test_support.h"
#include "ui/fonts.h"
#include "ui/keyboard.h"
#include "ui/page_context.h"
#include "ui/status_line.h"
#include "ui/theme.h"
#include "ui/ui_style.h"

#include <gtest/gtest.h>

#include <chrono>

#include <algorithm>

namespace {

// A game root of its own with everything a frame is handed.
struct FrameFixture : WindowObjects {
  FrameState state;
  ImGuiHarness harness;

  explicit FrameFixture(bool installed, bool runner = true, ImVec2 size = {1040.0f, 680.0f}) : harness(size) {
    if (installed) {
      install_fake_game(root.path());
    } else if (runner) {
      fs::create_directories(root / "bin");
      fs::copy_file(standin_game_program(), root / "bin" / game_program_name);
    }
    fs::create_directories(root / "games");
    open(runner ? root / "bin" / game_program_name : fs::path());
  }

  // The window's own theme and fonts, so pages are as tall and wide as on a player's screen.
  void use_the_windows_look() {
    ImGuiIO& io = ImGui::GetIO();
    io.Fonts->Clear();
    load_fonts(*io.Fonts, 1.0f, {}, {});
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    apply_theme(ImGui::GetStyle());
  }
  ~FrameFixture() { ui_fonts() = {}; }  // the fonts go with the harness's atlas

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
  // The tabs of the tab bar from left to right.
  std::vector<std::string> tab_names() const {
    ImGuiContext& g = *GImGui;
    std::vector<std::pair<float, std::string>> shown;
    for (int i = 0; i < g.TabBars.GetMapSize(); ++i)
      if (ImGuiTabBar* bar = g.TabBars.TryGetMapData(i))
        for (ImGuiTabItem& tab : bar->Tabs) shown.emplace_back(tab.Offset, bar->GetTabName(&tab));
    std::sort(shown.begin(), shown.end());
    std::vector<std::string> names;
    for (auto& [offset, name] : shown) names.push_back(name);
    return names;
  }
};

// A small disc image made by xorriso whose SYSTEM.CNF boots `boot` (the supported disc's program by default).
void write_disc(const fs::path& image, std::string_view boot = "SLES_509.18") {
  const fs::path tree = image.parent_path().parent_path() / ("tree-" + image.filename().string());
  write_text_file(tree / "SYSTEM.CNF", system_cnf_booting(boot));
  write_text_file(tree / std::string(boot), "the boot program");
  ASSERT_TRUE(make_iso(tree, image));
  fs::last_write_time(image, fs::file_time_type::clock::now() - std::chrono::hours(1));  // copied in long ago
}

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
    f.state.start_page = "Saves";  // asked for after the first frame: the rule applies no more
    f.draw(0.1);
    EXPECT_EQ(f.selected_tab(), c.opened) << "installed " << c.installed << ", --page '" << c.start_page << "'";
    EXPECT_EQ(f.tab_names(), (std::vector<std::string>{"Graphics", "Sound", "Game", "Saves", "Mods & HD", "Updates",
                                                        "Steam", "Game files"}));
    for (const PageEntry& page : pages) EXPECT_TRUE(f.harness.shows(page.name)) << page.name;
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
      {true, false, false, "Download the game in Updates"},
      {false, false, false, "Install the game files first"},  // the disc comes first: one step at a time
  };
  for (const Case& c : cases) {
    FrameFixture f(c.installed, c.runner);
    if (!c.runner) {
      fs::remove(f.root / "bin" / game_program_name);  // else the next scan finds the fixture's
      f.paths.runner_path.clear();
    }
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
  write_disc(f.root / "games" / "a.iso");
  write_disc(f.root / "games" / "b.ISO");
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
  write_disc(f.root / "games" / "a.iso");
  write_disc(f.root / "games" / "b.iso");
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
  write_disc(f.root / "games" / "a.iso");
  f.draw(0.0);
  f.draw(5.0);
  EXPECT_FALSE(f.harness.popup_open());
  EXPECT_FALSE(f.harness.shows("was found in the games folder"));
}

TEST(Frame, install_from_the_prompt_starts_the_installer_and_reports_a_bad_image) {
  FrameFixture f(false);
  f.state.start_page = "Graphics";  // the Game files page has an "Install" button of its own
  write_disc(f.root / "games" / "broken.iso");
  f.draw(0.0);
  ASSERT_TRUE(f.harness.shows("broken.iso was found")) << f.harness.all_text();
  write_text_file(f.root / "games" / "broken.iso", "not a disc image");  // spoilt after it was offered
  ASSERT_TRUE(f.harness.click_text("Install", f.drawer(0.1)));
  f.draw(0.2);
  EXPECT_FALSE(f.harness.popup_open());
  // The image did not pass the installer's checks: nothing runs and the reason is on the status line.
  EXPECT_NE(f.installer->state(), InstallState::Running);
  const std::string reason = "This is not a disc image the launcher can read: not an ISO 9660 disc image.";
  EXPECT_EQ(status_line().text, reason);
  EXPECT_TRUE(status_line().failure);
  EXPECT_TRUE(f.harness.shows(reason)) << f.harness.all_text();
}

// A download cut off: the page says so on the image's row, and its Install gives the reason on the
// status line instead of calling it another disc.
TEST(Frame, an_image_cut_short_of_its_volume_is_shown_and_refused_as_incomplete) {
  FrameFixture f(false);
  const fs::path tree = f.root / "tree";
  write_supported_disc(tree);
  write_text_file(tree / "ZZ_LAST.BIN", random_bytes(1 << 20));
  const fs::path image = f.root / "games" / "cut.iso";
  ASSERT_TRUE(make_iso(tree, image));
  const std::uintmax_t whole = fs::file_size(image);
  fs::resize_file(image, whole / 2);
  fs::last_write_time(image, fs::file_time_type::clock::now() - std::chrono::hours(1));
  const std::string incomplete = "The image is incomplete (still being copied, or a cut download): it holds " +
                                 format_megabytes(whole / 2) + " of the " + format_megabytes(whole) + " of its volume.";
  post_status("");
  f.draw(0.0);
  // Refused as the install would refuse it, so it is never offered.
  EXPECT_FALSE(f.harness.shows("cut.iso was found")) << f.harness.all_text();
  EXPECT_EQ(status_line().text, "cut.iso is not offered. " + incomplete);
  f.draw(0.2);
  EXPECT_TRUE(f.harness.shows("incomplete (still being copied, or a cut download)")) << f.harness.all_text();
  ASSERT_TRUE(f.harness.click_text("Install", f.drawer(0.3)));
  f.draw(0.4);
  EXPECT_NE(f.installer->state(), InstallState::Running);
  EXPECT_EQ(status_line().text, incomplete);
  EXPECT_FALSE(fs::exists(f.root / "game" / "SYSTEM.CNF"));
}

TEST(Frame, every_tab_draws_cleanly_in_each_state) {
  struct State {
    const char* name;
    bool installed;
    const char* fullscreen_override;  // BRNX_FULLSCREEN, or nullptr
    std::size_t status_length;
    bool failure = false;  // the status is posted as a failure, with its close button
  } states[] = {
      {"not installed", false, nullptr, 0},
      {"installed", true, nullptr, 0},
      {"overridden settings", true, "1", 0},
      {"a long status", false, nullptr, 3000},
      {"a long failure", true, nullptr, 3000, true},
  };
  for (const State& state : states) {
    ScopedEnv fullscreen("BRNX_FULLSCREEN", state.fullscreen_override);
    for (const PageEntry& page : pages) {
      const char* tab = page.name;
      FrameFixture f(state.installed);
      if (state.status_length && state.failure) post_failure(std::string(state.status_length, 'x'));
      else if (state.status_length) post_status(std::string(state.status_length, 'x'));
      f.state.start_page = tab;
      f.draw(status_clock(), 4);
      EXPECT_EQ(f.selected_tab(), tab) << state.name;
      EXPECT_TRUE(f.harness.shows("PLAY")) << state.name << ", " << tab;
      EXPECT_TRUE(f.harness.clashing_ids().empty()) << state.name << ", " << tab;
      if (state.status_length) {
        EXPECT_TRUE(f.harness.shows(std::string(state.status_length, 'x')));
      }
    }
  }
}

// The item the keyboard focus is on in the last frame, or nullptr.
const HarnessItem* focused(const FrameFixture& f) {
  for (const HarnessItem& item : f.harness.items())
    if (item.id != 0 && item.id == f.harness.focused_item()) return &item;
  return nullptr;
}

TEST(Frame, tab_steps_through_every_enabled_item_to_play_and_enter_presses_it) {
  FrameFixture f(true);
  f.state.start_page = "Game files";
  f.draw(0.0, 4);
  const HarnessItem* play_item = f.harness.item_under_text("PLAY");
  ASSERT_NE(play_item, nullptr);
  const ImGuiID play = play_item->id;
  const ImGuiID install_again = f.harness.item_under_text("Open the games folder")->id;

  // Forward from the first item (PLAY): the tabs, the page, then round to PLAY again.
  std::vector<ImGuiID> visited;
  bool passed_page = false;
  for (int press = 0; press < 40 && (press == 0 || f.harness.focused_item() != play); ++press) {
    f.harness.press_key(ImGuiKey_Tab, f.drawer(0.1));
    f.draw(0.1, 2);  // a step over a disabled item takes a frame more
    const HarnessItem* item = focused(f);
    ASSERT_NE(item, nullptr) << "press " << press << ": the focus left the drawn items";
    EXPECT_FALSE(item->disabled) << "press " << press;
    EXPECT_GE(item->rect.Min.y, 0.0f);
    EXPECT_LE(item->rect.Max.y, 680.0f) << "press " << press << ": the focused item is out of sight";
    passed_page |= item->id == install_again;
    visited.push_back(item->id);
  }
  EXPECT_EQ(f.harness.focused_item(), play) << "Tab never reached PLAY";
  EXPECT_TRUE(passed_page) << "the page's own buttons were skipped";
  EXPECT_GT(visited.size(), 3u);

  // Shift+Tab goes back the same way.
  f.harness.press_key(ImGuiKey_Tab, f.drawer(0.1), true);
  f.draw(0.1, 2);
  EXPECT_EQ(f.harness.focused_item(), visited.size() > 1 ? visited[visited.size() - 2] : 0u);
  f.harness.press_key(ImGuiKey_Tab, f.drawer(0.1));
  f.draw(0.1, 2);
  ASSERT_EQ(f.harness.focused_item(), play);

  EXPECT_FALSE(f.play);
  f.harness.press_key(ImGuiKey_Enter, f.drawer(0.1));
  EXPECT_TRUE(f.play) << "Enter on the focused PLAY";
}

TEST(Frame, enter_or_keypad_enter_on_the_game_found_prompt_installs) {
  struct Case {
    ImGuiKey key;
    bool quick;  // pressed and released between two frames, as a fast typist or xdotool does
  } cases[] = {{ImGuiKey_Enter, false}, {ImGuiKey_KeyPadEnter, false}, {ImGuiKey_Enter, true}};
  for (const Case& c : cases) {
    FrameFixture f(false);
    f.state.start_page = "Graphics";
    write_disc(f.root / "games" / "broken.iso");
    post_status("");
    f.draw(0.0, 4);
    ASSERT_TRUE(f.harness.shows("broken.iso was found")) << f.harness.all_text();
    write_text_file(f.root / "games" / "broken.iso", "not a disc image");  // spoilt after it was offered
    // The pointer was used last (the focus is hidden); the prompt's first button takes Enter all the same.
    if (c.quick) {
      keyboard_note_press(ImGui::GetIO().KeyMap[c.key]);
      f.draw(0.1, 3);
    } else {
      f.harness.press_key(c.key, f.drawer(0.1));
    }
    f.draw(0.2);
    EXPECT_FALSE(f.harness.popup_open()) << "key " << c.key << (c.quick ? ", quick" : "");
    EXPECT_EQ(status_line().text, "This is not a disc image the launcher can read: not an ISO 9660 disc image.")
        << "the installer was not started: key " << c.key;
  }
}

TEST(Frame, the_rows_of_every_page_start_their_controls_in_one_column_on_the_labels_text_line) {
  struct Row {
    const char* page;
    const char* label;
  } rows[] = {{"Graphics", "Aspect ratio"}, {"Sound", "Music"}, {"Sound", "Output"}, {"Game", "Close when the game starts"},
              {"Game", "Open again when the game closes"}, {"Updates", "Ask when a new version is out"}};
  float column = -1.0f;
  for (const Row& row : rows) {
    FrameFixture f(true);
    SavesView saves;
    f.context->saves = &saves;
    write_text_file(save_file_path(f.paths.game_dir), fixtures::make_save());  // the Sound page shows its rows then
    f.state.start_page = row.page;
    f.draw(0.0, 4);
    const auto label = std::find_if(f.harness.texts().begin(), f.harness.texts().end(),
                                    [&](const HarnessText& t) { return t.text == row.label; });
    ASSERT_NE(label, f.harness.texts().end()) << row.page << ": " << f.harness.all_text();
    // The control: the first item right of the label on its line.
    const HarnessItem* control = nullptr;
    for (const HarnessItem& item : f.harness.items())
      if (item.id != 0 && item.rect.Min.x > label->pos.x + 10.0f && item.rect.Min.y <= label->pos.y &&
          item.rect.Max.y > label->pos.y && (!control || item.rect.Min.x < control->rect.Min.x))
        control = &item;
    ASSERT_NE(control, nullptr) << row.page << ", " << row.label;
    const float x = control->rect.Min.x - label->pos.x;
    if (column < 0) column = x;
    EXPECT_FLOAT_EQ(x, column) << row.page << ", " << row.label;
    EXPECT_FLOAT_EQ(label->pos.y, control->rect.Min.y + 7.0f) << row.page << ", " << row.label << ": off the text line";
  }
  EXPECT_GE(column, 210.0f);
}

TEST(Frame, a_game_program_that_appears_in_bin_enables_play_at_the_next_scan) {
  FrameFixture f(true);
  fs::remove(f.root / "bin" / game_program_name);
  f.paths.runner_path.clear();
  EXPECT_FALSE(scan_for_disc_images(f.state.prompt, *f.context, 10.0));
  EXPECT_DOUBLE_EQ(next_game_scan(f.state.prompt, *f.context), 13.0) << "the idle window wakes for the scan";

  fs::copy_file(standin_game_program(), f.root / "bin" / game_program_name);  // an update from outside
  EXPECT_FALSE(scan_for_disc_images(f.state.prompt, *f.context, 12.0)) << "not before the scan is due";
  EXPECT_TRUE(scan_for_disc_images(f.state.prompt, *f.context, 13.1));
  EXPECT_EQ(f.paths.runner_path, f.root / "bin" / game_program_name);
  EXPECT_LT(next_game_scan(f.state.prompt, *f.context), 0.0) << "installed, with its program: nothing to scan for";
  f.draw(13.2);
  EXPECT_TRUE(f.harness.shows("Ready to play")) << f.harness.all_text();
}

TEST(Frame, at_the_smallest_window_size_no_item_of_any_tab_runs_outside_the_window_or_hides_below_it) {
  for (bool installed : {false, true}) {
    for (const PageEntry& page : pages) {
      const char* tab = page.name;
      FrameFixture f(installed, true, ImVec2(900.0f, 600.0f));
      f.use_the_windows_look();
      SavesView saves;
      f.context->saves = &saves;
      if (installed) {
        write_text_file(save_file_path(f.paths.game_dir), fixtures::make_save());
        for (const char* stamp : {"20261201-101010", "20261218-120000"})
          write_text_file(f.root / "saves" / "backups" / (std::string("BESLES-50918.bak-") + stamp), "x");
      }
      f.state.start_page = tab;
      f.draw(0.0, 4);
      ASSERT_EQ(f.selected_tab(), tab);
      for (const HarnessItem& item : f.harness.items()) {
        if (item.id == 0 || item.window == "harness") continue;
        const std::string where = std::string(tab) + (installed ? ", installed" : "") + ": an item of " + item.window +
                                  " at (" + std::to_string(item.rect.Min.x) + ", " + std::to_string(item.rect.Min.y) +
                                  ")-(" + std::to_string(item.rect.Max.x) + ", " + std::to_string(item.rect.Max.y) + ")";
        EXPECT_TRUE(item.rect.Min.x >= 0 && item.rect.Min.y >= 0 && item.rect.Max.x <= 900.5f) << where;
        // Below the page's region (the status line starts 30 from the bottom) only with a scroll bar to reach it.
        const ImGuiWindow* window = ImGui::FindWindowByName(item.window.c_str());
        const bool scrolls = window && window->ScrollbarY;
        EXPECT_TRUE(item.rect.Max.y <= (item.window.find("/pages_") != std::string::npos ? 570.5f : 600.5f) || scrolls)
            << where;
      }
    }
  }
}

std::string rect_text(const ImRect& r) {
  return "(" + std::to_string(int(r.Min.x)) + ", " + std::to_string(int(r.Min.y)) + ")-(" + std::to_string(int(r.Max.x)) +
         ", " + std::to_string(int(r.Max.y)) + ")";
}

// Whether two rectangles share more than a sliver (a pixel's rounding).
bool overlap(const ImRect& a, const ImRect& b) {
  return ImMin(a.Max.x, b.Max.x) - ImMax(a.Min.x, b.Min.x) > 1.0f && ImMin(a.Max.y, b.Max.y) - ImMax(a.Min.y, b.Min.y) > 1.0f;
}

bool inside(const ImRect& inner, const ImRect& outer) {
  return inner.Min.x >= outer.Min.x - 1.0f && inner.Min.y >= outer.Min.y - 1.0f && inner.Max.x <= outer.Max.x + 1.0f &&
         inner.Max.y <= outer.Max.y + 1.0f;
}

// What a player reads on every page, installed with a save and backups, at the smallest window and a large
// one: no text cut off at the side by its window or its widget's frame, no two controls on one another,
// and no text over a control it is not the label of, nor over another text.
// The frame is laid out in units: a screen of W x H pixels at an Interface size of s % is W / s by H / s
// units (the fonts are baked at the scale, so text is as wide in units at every size). Besides the
// smallest window and a large one: 1280 x 800 at 100 % and at Automatic's 125 %, 2560 x 1440 maximised
// at 100, 150 and 200 %.
TEST(Frame, no_row_of_any_page_is_cut_off_or_overlaps_another_at_every_size_and_scale) {
  for (const ImVec2 size : {ImVec2(900.0f, 600.0f), ImVec2(1600.0f, 1000.0f), ImVec2(1280.0f, 800.0f),
                            ImVec2(1024.0f, 640.0f), ImVec2(2560.0f, 1440.0f), ImVec2(2560.0f / 1.5f, 960.0f),
                            ImVec2(1280.0f, 720.0f)}) {
    for (const PageEntry& page : pages) {
      FrameFixture f(true, true, size);
      f.use_the_windows_look();
      SavesView saves;
      f.context->saves = &saves;
      write_text_file(save_file_path(f.paths.game_dir), fixtures::make_save());
      for (const char* stamp : {"20261201-101010", "20261218-120000"})
        write_text_file(f.root / "saves" / "backups" / (std::string("BESLES-50918.bak-") + stamp), "x");
      post_status("Saved to settings.ini.");  // a message as actions post it, not one a test left
      f.state.start_page = page.name;
      f.draw(status_clock(), 4);
      ASSERT_EQ(f.selected_tab(), page.name);
      const std::string where = std::string(page.name) + " at " + std::to_string(int(size.x)) + "x" + std::to_string(int(size.y));
      std::vector<const HarnessItem*> controls;
      for (const HarnessItem& item : f.harness.items())
        if (item.id != 0 && item.window != "harness" && item.rect.GetWidth() > 0 && item.rect.GetHeight() > 0) controls.push_back(&item);
      // A control wholly outside its window is not drawn at all, so it is looked for by its place. Table
      // headers reach past the table, which clips them.
      for (const HarnessItem* c : controls) {
        if (c->table_header) continue;
        ImGuiWindow* window = ImGui::FindWindowByName(c->window.c_str());
        ASSERT_NE(window, nullptr) << c->window;
        const ImRect bounds = window->Rect();
        EXPECT_TRUE(c->rect.Min.x >= bounds.Min.x - 1.0f && c->rect.Max.x <= bounds.Max.x + 1.0f)
            << where << ": a control at " << rect_text(c->rect) << " runs out of " << c->window << " " << rect_text(bounds);
      }
      for (std::size_t i = 0; i < controls.size(); ++i)
        for (std::size_t j = i + 1; j < controls.size(); ++j)
          EXPECT_FALSE(controls[i]->window == controls[j]->window && overlap(controls[i]->rect, controls[j]->rect))
              << where << ": two controls on one another at " << rect_text(controls[i]->rect) << " and " << rect_text(controls[j]->rect);
      const std::vector<HarnessText>& texts = f.harness.texts();
      for (std::size_t i = 0; i < texts.size(); ++i) {
        const HarnessText& t = texts[i];
        if (t.window == "harness" || t.shown.Max.y <= t.whole.Min.y || t.shown.Min.y >= t.whole.Max.y) continue;  // scrolled away
        EXPECT_TRUE(t.whole.Min.x >= t.shown.Min.x - 1.0f && t.whole.Max.x <= t.shown.Max.x + 1.0f)
            << where << ": \"" << t.text << "\" at " << rect_text(t.whole) << " is cut off by " << rect_text(t.shown);
        const HarnessItem* own = nullptr;
        for (const HarnessItem* c : controls)
          if (c->window == t.window && inside(t.whole, c->rect) && (!own || inside(c->rect, own->rect))) own = c;
        for (const HarnessItem* c : controls)
          EXPECT_FALSE(c != own && c->window == t.window && overlap(t.whole, c->rect) && !inside(c->rect, t.whole))
              << where << ": \"" << t.text << "\" at " << rect_text(t.whole) << " runs over a control at " << rect_text(c->rect);
        for (std::size_t j = i + 1; j < texts.size(); ++j)
          EXPECT_FALSE(texts[j].window == t.window && overlap(t.whole, texts[j].whole))
              << where << ": \"" << t.text << "\" and \"" << texts[j].text << "\" on one another";
      }
    }
  }
}

// Whether the last frame drew something in `colour` inside `area` (any vertex of a shape or a glyph).
bool drawn_in(const ImRect& area, ImVec4 colour) {
  const ImU32 wanted = ImGui::ColorConvertFloat4ToU32(colour);
  const ImDrawData* data = ImGui::GetDrawData();
  for (int l = 0; data && l < data->CmdListsCount; ++l)
    for (const ImDrawVert& vertex : data->CmdLists[l]->VtxBuffer)
      if (vertex.col == wanted && area.Contains(vertex.pos)) return true;
  return false;
}

// The theme's colours where the player sees them, read from what the frame drew: the tabs, PLAY, the
// status line, headings, labels, notes, the lists' frames and the keyboard's cursor.
TEST(Frame, each_colour_of_the_theme_is_drawn_where_the_player_sees_it) {
  const ImVec4 gold(0.839f, 0.635f, 0.263f, 1), red(0.573f, 0.114f, 0.114f, 1), grey(0.62f, 0.60f, 0.57f, 1),
      text(0.925f, 0.902f, 0.855f, 1), tab(0.13f, 0.125f, 0.14f, 1), list_frame(0.17f, 0.16f, 0.18f, 1);
  FrameFixture f(true);
  f.use_the_windows_look();
  f.state.start_page = "Graphics";
  post_status("Saved to settings.ini.");
  const double posted = status_line().posted_at;
  f.draw(posted, 4);
  const auto text_area = [&](std::string_view shown) {
    for (const HarnessText& t : f.harness.texts())
      if (t.text == shown) return t.whole;
    ADD_FAILURE() << "\"" << shown << "\" is not drawn:\n" << f.harness.all_text();
    return ImRect();
  };
  const auto item_area = [&](const char* label) {
    const HarnessItem* item = f.harness.item_under_text(label);
    EXPECT_NE(item, nullptr) << label;
    return item ? item->rect : ImRect();
  };
  struct Case {
    const char* what;
    ImRect area;
    ImVec4 colour;
  };
  const Case cases[] = {
      {"the selected tab", item_area("Graphics"), red},
      {"a tab not selected", item_area("Sound"), tab},
      {"PLAY", item_area("PLAY"), red},
      {"the status message", text_area("Saved to settings.ini."), gold},
      {"a page's heading", text_area("Display"), gold},
      {"a row's label", text_area("Fullscreen"), text},
      {"a row's note", text_area("F11 switches in the game."), grey},
      {"a list's frame", item_area("Off"), list_frame},
  };
  for (const Case& c : cases) EXPECT_TRUE(drawn_in(c.area, c.colour)) << c.what;

  f.draw(posted + 8.5);
  EXPECT_TRUE(drawn_in(text_area("Settings: " + (f.root / "settings.ini").string()), grey)) << "the settings line";
  f.harness.press_key(ImGuiKey_Tab, f.drawer(posted + 8.5));
  const HarnessItem* cursor_on = focused(f);
  ASSERT_NE(cursor_on, nullptr);
  ImRect around = cursor_on->rect;
  around.Expand(6.0f);
  EXPECT_TRUE(drawn_in(around, gold)) << "the keyboard's cursor";
}

TEST(Frame, a_button_tabbed_to_below_the_fold_of_a_small_window_is_scrolled_into_sight) {
#ifdef _WIN32
  if (find_system_font(false).empty())
    GTEST_SKIP() << "no Segoe UI in this Windows' fonts folder (Wine ships none): the page is drawn in ImGui's small font and fits";
#endif
  FrameFixture f(true, true, ImVec2(900.0f, 600.0f));
  f.use_the_windows_look();
  f.state.start_page = "Graphics";
  f.draw(0.0, 4);
  // "Restore defaults", the page's last item, lies below the fold (its text is not drawn).
  const HarnessItem* restore = nullptr;
  for (const HarnessItem& item : f.harness.items())
    if (item.id != 0 && item.window.find("/page_") != std::string::npos && (!restore || item.rect.Min.y > restore->rect.Min.y))
      restore = &item;
  ASSERT_NE(restore, nullptr);
  const ImGuiID restore_id = restore->id;
  EXPECT_GT(restore->rect.Max.y, 570.5f) << "the page no longer runs below the fold at this size";
  EXPECT_FALSE(f.harness.shows("Restore defaults"));
  for (int press = 0; press < 30 && f.harness.focused_item() != restore_id; ++press) {
    f.harness.press_key(ImGuiKey_Tab, f.drawer(0.1));
    f.draw(0.1, 2);
  }
  ASSERT_EQ(f.harness.focused_item(), restore_id);
  const HarnessItem* focused_item = focused(f);
  ASSERT_NE(focused_item, nullptr);
  EXPECT_LE(focused_item->rect.Max.y, 570.5f) << "the focused button was left hidden below the pages";
  EXPECT_TRUE(f.harness.shows("Restore defaults")) << f.harness.all_text();
}

// A failure outlives the 8 seconds of a message, in the error colour, and goes by its close button or
// when the next message takes its place; a success still goes after 8 seconds.
TEST(Frame, a_failure_stays_on_the_status_line_until_its_close_button_and_a_success_still_goes_after_8_seconds) {
  FrameFixture f(true);
  f.state.start_page = "Graphics";
  const std::string settings_line = "Settings: " + (f.root / "settings.ini").string();
  const std::string failure = "The install stopped: no room is left on the drive.";
  post_failure(failure);
  const double posted = status_line().posted_at;
  for (const double later : {8.0 + 1e-6, 60.0, 3600.0}) {
    f.draw(posted + later);
    EXPECT_TRUE(f.harness.shows(failure)) << later << " s later:\n" << f.harness.all_text();
    EXPECT_FALSE(f.harness.shows(settings_line)) << later << " s later";
  }
  const ImRect* shown = nullptr;
  for (const HarnessText& t : f.harness.texts())
    if (t.text == failure) shown = &t.whole;
  ASSERT_NE(shown, nullptr);
  EXPECT_TRUE(drawn_in(*shown, ImVec4(error_colour.r, error_colour.g, error_colour.b, error_colour.a))) << "the error colour";
  EXPECT_FALSE(drawn_in(*shown, ImVec4(accent_colour.r, accent_colour.g, accent_colour.b, accent_colour.a)));
  EXPECT_LT(next_frame_due(f.state, posted + 3600.0), 0.0) << "no timer for a message that does not expire";

  ASSERT_TRUE(f.harness.click_text("x", f.drawer(posted + 3600.5))) << f.harness.all_text();
  f.draw(posted + 3601.0);
  EXPECT_FALSE(f.harness.shows(failure)) << "closed by its button";
  EXPECT_TRUE(f.harness.shows(settings_line)) << f.harness.all_text();

  // The next message replaces a failure, and a success keeps its 8 seconds.
  post_failure(failure);
  post_status("Saved to settings.ini.");
  const double saved = status_line().posted_at;
  f.draw(saved + 7.9);
  EXPECT_TRUE(f.harness.shows("Saved to settings.ini.")) << f.harness.all_text();
  EXPECT_FALSE(f.harness.shows(failure));
  EXPECT_EQ(f.harness.item_under_text("x"), nullptr) << "a success has no close button";
  f.draw(saved + 8.0 + 1e-6);
  EXPECT_FALSE(f.harness.shows("Saved to settings.ini."));
  EXPECT_TRUE(f.harness.shows(settings_line)) << f.harness.all_text();
}

// An image the install would refuse is not offered to be refused a moment later: the reason is on the
// status line and the Game files page. It is looked at again when its file changes.
TEST(Frame, a_disc_the_install_would_refuse_is_never_offered_and_the_game_files_page_names_it) {
  const struct Case {
    const char* what;
    std::string_view boot;  // "" for a file that is no disc image
    const char* reason;
  } cases[] = {
      {"a US disc", "SLUS_203.12",
       "us.iso is not offered. This is a disc of another game or region: "
       "SLUS-20312. The port needs the PAL disc, SLES-50918."},
      {"no disc image", "",
       "us.iso is not offered. This is not a disc image the launcher can read: "
       "not an ISO 9660 disc image."},
  };
  for (const Case& c : cases) {
    FrameFixture f(false);
    f.state.start_page = "Game files";
    const fs::path image = f.root / "games" / "us.iso";
    if (c.boot.empty()) write_text_file(image, std::string(64 * 1024, 'x'));
    else write_disc(image, c.boot);
    for (const double now : {0.0, 3.5, 7.0, 10.5}) {
      f.draw(now, 3);
      EXPECT_FALSE(f.harness.popup_open()) << c.what << " offered at " << now << ":\n" << f.harness.all_text();
      EXPECT_FALSE(f.harness.shows("was found in the games folder")) << c.what;
    }
    EXPECT_EQ(status_line().text, c.reason) << c.what;
    EXPECT_TRUE(status_line().failure) << c.what;
    int named = 0;  // on the status line and on the page
    for (const HarnessText& t : f.harness.texts()) named += t.text == c.reason;
    EXPECT_EQ(named, 2) << c.what << ":\n" << f.harness.all_text();

    // The player puts the right disc in its place: it is checked again and offered.
    fs::remove(image);
    write_disc(image);
    f.draw(14.0, 3);
    EXPECT_TRUE(f.harness.shows("The disc image us.iso was found in the games folder.")) << c.what << ":\n" << f.harness.all_text();
  }
}

// One list of what is missing, the same on the header and the Game files page: each step done is checked,
// and the header names only the first one left.
TEST(Frame, the_steps_before_play_show_in_order_on_the_page_and_the_header_names_the_next_one) {
  const struct Case {
    bool installed, runner;
    const char* header;
    std::vector<const char*> page;  // the steps' lines, in order
  } cases[] = {
      {false, false, "Install the game files first",
       {"1.", "Install the disc's files from your disc image (below).", "2.", "Download the game's program in Updates."}},
      {true, false, "Download the game in Updates",
       {"The disc's files are installed.", "2.", "Download the game's program in Updates."}},
      {true, true, "Ready to play", {"The disc's files are installed.", "The game's program is downloaded."}},
  };
  for (const Case& c : cases) {
    FrameFixture f(c.installed, c.runner);
    if (!c.runner) {
      fs::remove(f.root / "bin" / game_program_name);  // else the next scan finds the fixture's
      f.paths.runner_path.clear();
    }
    f.state.start_page = "Game files";
    f.draw(0.0);
    EXPECT_TRUE(f.harness.shows(c.header)) << f.harness.all_text();
    std::vector<std::string> steps;
    for (const HarnessText& t : f.harness.texts())
      for (const char* line : {"1.", "2.", "Install the disc's files from your disc image (below).",
                               "Download the game's program in Updates.", "The disc's files are installed.",
                               "The game's program is downloaded."})
        if (t.text == line) steps.push_back(t.text);
    EXPECT_EQ(steps, std::vector<std::string>(c.page.begin(), c.page.end())) << c.header;
    for (const char* other : {"Install the game files first", "Download the game in Updates"}) {
      if (std::string_view(other) != c.header) {
        EXPECT_FALSE(f.harness.shows(other)) << "one hint at a time";
      }
    }
  }
}

// While a game started from the window runs: PLAY reads "Running" and starts nothing, "Stop the game" ends
// it after a question, and what writes the save file, the game's files or the settings it reads is
// refused with the reason, asking nothing and changing nothing.
TEST(Frame, while_the_game_runs_play_reads_running_writes_under_it_are_refused_and_stop_asks_first) {
  FrameFixture f(true);
  FakeDesktop desktop;
  desktop.answer = true;
  f.context->desktop = desktop.desktop();
  SavesView saves;
  f.context->saves = &saves;
  std::string save = fixtures::make_save();
  fixtures::set_slot(save, 1, {});
  refresh_save_checksum(save);
  write_text_file(save_file_path(f.paths.game_dir), save);
  write_disc(f.root / "games" / "game.iso");
  write_text_file(f.root / "settings.ini", "[display]\naspect = 16:9\n");
  f.settings.load(f.paths.settings_path);
  const fs::path hold = f.root / "game-runs";
  write_text_file(hold, "");
  ScopedEnv held("STANDIN_HOLD", path_to_utf8(hold).c_str());
  std::string message;
  ASSERT_TRUE(f.watch.start(f.paths, message)) << message;
  EXPECT_FALSE(f.watch.start(f.paths, message)) << "a second game while one runs";

  f.state.start_page = "Graphics";
  f.draw(0.0);
  const HarnessItem* play = f.harness.item_under_text("Running");
  ASSERT_NE(play, nullptr) << f.harness.all_text();
  EXPECT_TRUE(play->disabled);
  EXPECT_FALSE(f.harness.shows("PLAY"));
  f.harness.click_text("Running", f.drawer(0.5));
  EXPECT_FALSE(f.play);
  EXPECT_TRUE(f.harness.shows("The game reads these settings: they cannot change while the game runs."));

  const struct Refusal {
    const char* page;
    const char* button;
    const char* what;
  } refusals[] = {
      {"Graphics", "Restore defaults", "Restoring the default settings"},
      {"Game", "Restore defaults", "Restoring the default settings"},
      {"Sound", "Restore defaults", "Changing the sound settings"},
      {"Game files", "Install again", "Installing the game files"},
      {"Mods & HD", "Install a mod...", "Installing a mod"},
  };
  for (const Refusal& r : refusals) {
    f.state = FrameState{};
    f.state.start_page = r.page;
    post_status("");
    desktop.clear_log();
    f.draw(1.0);
    ASSERT_TRUE(f.harness.click_text(r.button, f.drawer(1.5))) << r.page << ":\n" << f.harness.all_text();
    EXPECT_EQ(status_line().text, std::string(r.what) + " is refused while the game runs: close the game first.")
        << r.page << "\n" << f.harness.all_text();
    EXPECT_TRUE(status_line().failure);
    EXPECT_EQ(desktop.log(), "") << r.page << ": nothing asked or picked\n" << f.harness.all_text();
  }
  EXPECT_EQ(read_text_file(save_file_path(f.paths.game_dir)), save) << "the save file as it was";
  EXPECT_EQ(read_text_file(f.root / "settings.ini"), "[display]\naspect = 16:9\n");
  EXPECT_EQ(f.installer->state(), InstallState::Idle);

  f.state = FrameState{};
  f.state.start_page = "Graphics";
  desktop.clear_log();
  desktop.answer = false;
  ASSERT_TRUE(f.harness.click_text("Stop the game", f.drawer(2.0))) << f.harness.all_text();
  EXPECT_NE(desktop.log().find("asked Stop the game"), std::string::npos) << desktop.log();
  EXPECT_TRUE(f.watch.running()) << "No: the game goes on";
  desktop.answer = true;
  ASSERT_TRUE(f.harness.click_text("Stop the game", f.drawer(2.5)));
  ASSERT_TRUE(wait_until([&] { return !f.watch.running(); })) << "Yes ends the game";
  EXPECT_TRUE(f.watch.take_stopped());
  EXPECT_EQ(f.watch.take_message(), "") << "a stop is no error";
  EXPECT_TRUE(fs::exists(hold)) << "ended by the launcher, not by letting go";
  f.draw(3.0);
  EXPECT_TRUE(f.harness.shows("PLAY"));
}

// A game that ended with an error: the Game files page gives how, the log's last lines and a button that
// opens the log; the status line offers the log too.
TEST(Frame, a_game_that_ended_with_an_error_shows_its_log_lines_and_opens_its_log) {
  FrameFixture f(true);
  FakeDesktop desktop;
  f.context->desktop = desktop.desktop();
  ScopedEnv crash("STANDIN_EXIT", "3");
  f.watch.start_watch(f.paths);
  ASSERT_TRUE(wait_until([&] { return !f.watch.running(); }));
  const std::string message = f.watch.take_message();
  const fs::path log = fs::absolute(f.root / "logs" / "game.log").lexically_normal();
  EXPECT_EQ(message, "The game ended with an error (exit code 3). Its output is in " + path_to_utf8(log) + ".");
  post_failure(message, f.watch.failure().log);

  f.state.start_page = "Game files";
  f.draw(0.0);
  EXPECT_TRUE(f.harness.shows("standin: to stdout")) << f.harness.all_text();
  EXPECT_TRUE(f.harness.shows("standin: to stderr"));
  int shown = 0;
  for (const HarnessText& t : f.harness.texts()) shown += t.text == message;
  EXPECT_EQ(shown, 2) << "on the page and on the status line";
  ASSERT_TRUE(f.harness.click_text("Open the log", f.drawer(0.5), ImGuiHarness::anywhere));
  EXPECT_EQ(desktop.log(), "opened the file " + log.string() + "\n");
}

}  // namespace

// ---- A controller alone: the gamepad's state fed through the window's own entry (feed_gamepad) ----

// Presses `button` until `done` holds, at most `limit` times; false when it never did.
bool press_until(FrameFixture& f, GamepadButton button, const std::function<bool()>& done, int limit = 40) {
  for (int i = 0; i < limit; ++i) {
    if (done()) return true;
    f.harness.press_button(button, f.drawer(status_clock()));
  }
  return done();
}

// The control of a settings row: the innermost item right of the row's label, on its line.
const HarnessItem* row_control(const FrameFixture& f, std::string_view label) {
  for (const HarnessText& t : f.harness.texts()) {
    if (t.text != label) continue;
    const HarnessItem* found = nullptr;
    for (const HarnessItem& item : f.harness.items())
      if (item.id != 0 && item.rect.Min.x > t.whole.Max.x && item.rect.Min.y <= t.whole.Max.y &&
          item.rect.Max.y >= t.whole.Min.y && (!found || item.rect.Min.x < found->rect.Min.x))
        found = &item;
    return found;
  }
  return nullptr;
}

// Moves the focus with the D-pad (down, then up when down ends) onto the control of `label`.
bool pad_focus(FrameFixture& f, std::string_view label) {
  const HarnessItem* control = row_control(f, label);
  if (!control) return false;
  const ImGuiID id = control->id;
  return press_until(f, pad_down, [&] { return f.harness.focused_item() == id; }, 20) ||
         press_until(f, pad_up, [&] { return f.harness.focused_item() == id; }, 20);
}

TEST(Controller, lb_and_rb_step_through_the_tabs_round_the_ends_and_start_plays_only_when_playable) {
  FrameFixture f(true);
  f.state.start_page = "Graphics";
  f.draw(0.0, 3);
  f.harness.press_button(pad_rb, f.drawer(0.1));
  EXPECT_EQ(f.selected_tab(), "Sound");
  f.harness.press_button(pad_lb, f.drawer(0.1));
  f.harness.press_button(pad_lb, f.drawer(0.1));
  EXPECT_EQ(f.selected_tab(), "Game files") << "LB on the first tab goes round to the last";
  f.harness.press_button(pad_rb, f.drawer(0.1));
  EXPECT_EQ(f.selected_tab(), "Graphics");

  EXPECT_FALSE(f.play);
  f.harness.press_button(pad_start, f.drawer(0.1));
  EXPECT_TRUE(f.play) << "Start on an installed game";

  FrameFixture not_installed(false);
  not_installed.state.start_page = "Graphics";
  not_installed.draw(0.0, 3);
  not_installed.harness.press_button(pad_start, not_installed.drawer(0.1));
  EXPECT_FALSE(not_installed.play) << "PLAY is disabled, and so is Start";

  // Steam's shortcut started while the window is open asks it to play: PLAY, only where it can be pressed.
  not_installed.state.play_requested = true;
  not_installed.draw(0.2, 1);
  EXPECT_FALSE(not_installed.play);
  EXPECT_FALSE(not_installed.state.play_requested) << "the request is spent, not kept for later";
  FrameFixture requested(true);
  requested.draw(0.0, 2);
  requested.state.play_requested = true;
  requested.draw(0.1, 1);
  EXPECT_TRUE(requested.play);
}

TEST(Controller, a_installs_from_the_found_image_b_declines_and_start_then_plays) {
  {
    FrameFixture f(false);
    f.state.start_page = "Graphics";
    write_disc(f.root / "games" / "declined.iso");
    f.draw(0.0);
    ASSERT_TRUE(f.harness.popup_open());
    f.harness.press_button(pad_b, f.drawer(0.1));
    EXPECT_FALSE(f.harness.popup_open()) << "B answers Not now";
    EXPECT_NE(f.installer->state(), InstallState::Running);
    f.harness.press_button(pad_rb, f.drawer(0.2));
    EXPECT_EQ(f.selected_tab(), "Sound") << "with the prompt closed LB/RB work again";
  }
  FrameFixture f(false);
  f.state.start_page = "Graphics";
  const fs::path image = f.root / "games" / "Brennix.iso";
  write_disc(image);
  f.draw(0.0);
  ASSERT_TRUE(f.harness.popup_open()) << f.harness.all_text();
  // The prompt opens with its focus shown on Install, so A answers it at once.
  EXPECT_FALSE(GImGui->NavDisableHighlight);
  f.harness.press_button(pad_rb, f.drawer(0.1));
  EXPECT_TRUE(f.harness.popup_open()) << "RB does not switch tabs under the prompt";
  f.harness.press_button(pad_a, f.drawer(0.1));
  EXPECT_FALSE(f.harness.popup_open());
  ASSERT_TRUE(wait_until([&] { return f.installer->state() != InstallState::Running; }, std::chrono::seconds(30)));
  ASSERT_EQ(f.installer->state(), InstallState::Done) << f.installer->status_text();
  JobStates seen;
  react_to_job_changes(*f.context, seen);
  EXPECT_TRUE(f.install.installed) << f.install.message;
  EXPECT_TRUE(fs::exists(f.paths.game_dir / "SLES_509.18")) << "the disc's files are on disk";
  EXPECT_NE(read_text_file(f.paths.settings_path).find(image.filename().string()), std::string::npos);
  f.harness.press_button(pad_start, f.drawer(0.5));
  ASSERT_TRUE(f.play) << "Start plays the installed game";
  // What the window does with it: the stand-in game starts from bin with the disc installed.
  f.settings.set("launcher.close_on_play", "0");
  f.settings.set("launcher.reopen_after_game", "0");
  EXPECT_EQ(play_from_window(f.settings, f.paths, f.watch), PlayOutcome::Started);
  ASSERT_TRUE(wait_until([&] { return fs::exists(f.root / "bin" / "standin-record.txt"); })) << "the game did not start";
}

TEST(Controller, the_d_pad_and_a_change_every_setting_of_the_graphics_page_in_settings_ini) {
  FrameFixture f(true);
  f.use_the_windows_look();
  f.context->monitor_names = {"Screen A", "Screen B"};
  f.state.start_page = "Graphics";
  f.draw(0.0, 3);
  const struct {
    const char* label;
    const char* key;
  } rows[] = {{"Aspect ratio", "display.aspect"},     {"Fullscreen", "display.fullscreen"},
              {"Monitor", "display.monitor"},         {"Frame rate limit", "display.framerate"},
              {"Super-sampling", "display.supersampling"}, {"Resolution", "display.resolution"},
              {"Scaling filter", "display.filter"}};
  for (const auto& row : rows) {
    const std::string before = f.settings.get(row.key);
    ASSERT_TRUE(pad_focus(f, row.label)) << row.label << ": the D-pad never reached its list";
    f.harness.press_button(pad_a, f.drawer(0.2));
    ASSERT_TRUE(f.harness.popup_open()) << row.label << ": A did not open the list";
    // The list opens on the current value; one down is the next choice.
    f.harness.press_button(pad_down, f.drawer(0.2));
    f.harness.press_button(pad_a, f.drawer(0.2));
    EXPECT_FALSE(f.harness.popup_open()) << row.label;
    SettingsStore on_disk;
    on_disk.load(f.paths.settings_path);
    EXPECT_NE(on_disk.get(row.key), before) << row.label << ": settings.ini still holds the old value";
    EXPECT_EQ(on_disk.get(row.key), f.settings.get(row.key)) << row.label;
  }
  // B closes an open list without choosing.
  ASSERT_TRUE(pad_focus(f, "Aspect ratio"));
  const std::string aspect = f.settings.get("display.aspect");
  f.harness.press_button(pad_a, f.drawer(0.3));
  ASSERT_TRUE(f.harness.popup_open());
  f.harness.press_button(pad_down, f.drawer(0.3));
  f.harness.press_button(pad_b, f.drawer(0.3));
  EXPECT_FALSE(f.harness.popup_open());
  EXPECT_EQ(f.settings.get("display.aspect"), aspect);
}

TEST(Controller, the_focused_item_is_scrolled_into_sight_and_framed_in_the_accent) {
  FrameFixture f(true, true, ImVec2(900.0f, 600.0f));
  f.use_the_windows_look();
  SavesView saves;
  f.context->saves = &saves;
  write_text_file(save_file_path(f.paths.game_dir), fixtures::make_save());
  f.state.start_page = "Saves";
  f.draw(0.0, 3);
  // Down through the page to its last item, each in sight when focused.
  for (int i = 0; i < 30; ++i) {
    f.harness.press_button(pad_down, f.drawer(0.1));
    const ImGuiID id = f.harness.focused_item();
    const auto item = std::find_if(f.harness.items().begin(), f.harness.items().end(),
                                   [id](const HarnessItem& it) { return it.id == id; });
    ASSERT_NE(item, f.harness.items().end()) << "press " << i << ": the focus left the drawn items";
    EXPECT_LE(item->rect.Max.y, 600.5f) << "press " << i << ": the focused item is out of sight";
    EXPECT_GE(item->rect.Min.y, -0.5f) << "press " << i;
  }
  EXPECT_EQ(ImGui::GetStyle().Colors[ImGuiCol_NavHighlight].x, accent_colour.r);
  EXPECT_FALSE(GImGui->NavDisableHighlight) << "a gamepad press shows the focus frame";
}

// A window far wider than a page keeps the page in the middle, not in its left part; a large Interface
// size on a small screen (1280 x 800 at 150 and 200 % is 853 x 533 and 640 x 400 units) keeps the frame's
// smallest layout, and the window scrolls to every item of it.
TEST(Frame, a_wide_window_centres_the_pages_and_a_small_one_scrolls_to_every_item) {
  {
    FrameFixture f(true, true, ImVec2(2560.0f, 1440.0f));
    f.use_the_windows_look();
    f.state.start_page = "Graphics";
    f.draw(0.0, 3);
    ImGuiWindow* pages = nullptr;
    for (ImGuiWindow* window : GImGui->Windows)
      if (std::string_view(window->Name).starts_with("launcher/pages_")) pages = window;
    ASSERT_NE(pages, nullptr);
    EXPECT_NEAR((pages->Rect().Min.x + pages->Rect().Max.x) / 2, 1280.0f, 1.0f);
    EXPECT_GT(pages->Rect().Min.x, 2560.0f * 0.25f) << "the page starts in the left quarter";
  }
  for (const ImVec2 size : {ImVec2(1280.0f / 1.5f, 800.0f / 1.5f), ImVec2(640.0f, 400.0f)}) {
    for (const PageEntry& page : pages) {
      FrameFixture f(true, true, size);
      f.use_the_windows_look();
      f.state.start_page = page.name;
      f.draw(0.0, 4);
      ImGuiWindow* launcher = ImGui::FindWindowByName("launcher");
      ASSERT_NE(launcher, nullptr);
      EXPECT_TRUE(launcher->ScrollbarX && launcher->ScrollbarY) << page.name << " at " << size.x;
      for (const HarnessItem& item : f.harness.items()) {
        if (item.id == 0 || item.window == "harness" || item.table_header) continue;
        EXPECT_TRUE(item.rect.Min.x >= -0.5f && item.rect.Max.x <= 900.5f && item.rect.Min.y >= -0.5f)
            << page.name << " at " << size.x << ": an item at " << rect_text(item.rect) << " cannot be scrolled to";
      }
    }
  }
}

// The keyboard's rough edges: a focused slider moves with the arrow keys at once and Enter does not
// make it a text field (Ctrl+Enter does); the save table's headers, which do nothing, are no Tab stops.
TEST(Keyboard, a_focused_slider_moves_with_the_arrows_and_only_ctrl_enter_types_into_it) {
  FrameFixture f(true);
  f.use_the_windows_look();
  SavesView saves;
  f.context->saves = &saves;
  write_text_file(save_file_path(f.paths.game_dir), fixtures::make_save());
  f.state.start_page = "Sound";
  f.draw(status_clock(), 4);
  const std::string before = read_text_file(save_file_path(f.paths.game_dir));
  ASSERT_TRUE(pad_focus(f, "Music")) << f.harness.all_text();
  const ImGuiID slider = f.harness.focused_item();
  const float music = saves.sound.edited.music;
  f.harness.press_key(ImGuiKey_RightArrow, f.drawer(status_clock()));
  EXPECT_EQ(f.harness.focused_item(), slider) << "the arrow moved the focus instead of the value";
  EXPECT_GT(saves.sound.edited.music, music) << "Right did not raise the volume";
  EXPECT_NE(read_text_file(save_file_path(f.paths.game_dir)), before) << "the step is written at once";
  const float raised = saves.sound.edited.music;
  f.harness.press_button(pad_left, f.drawer(status_clock()));
  EXPECT_LT(saves.sound.edited.music, raised) << "the D-pad steps it too";
  EXPECT_EQ(f.harness.focused_item(), slider);

  f.harness.press_key(ImGuiKey_Enter, f.drawer(status_clock()));
  EXPECT_FALSE(ImGui::TempInputIsActive(slider)) << "Enter made the slider a text field";
  ImGui::GetIO().KeyCtrl = true;
  ImGuiIO& io = ImGui::GetIO();
  io.KeysDown[io.KeyMap[ImGuiKey_Enter]] = true;
  f.draw(status_clock(), 1);
  io.KeysDown[io.KeyMap[ImGuiKey_Enter]] = false;
  io.KeyCtrl = false;
  f.draw(status_clock(), 1);
  EXPECT_TRUE(ImGui::TempInputIsActive(slider)) << "Ctrl+Enter types a number";
}

TEST(Keyboard, tab_never_stops_on_the_save_tables_headers) {
  FrameFixture f(true);
  f.use_the_windows_look();
  SavesView saves;
  f.context->saves = &saves;
  write_text_file(save_file_path(f.paths.game_dir), fixtures::make_save());
  f.state.start_page = "Saves";
  f.draw(status_clock(), 4);
  int headers = 0;
  for (const HarnessItem& item : f.harness.items()) headers += item.table_header;
  ASSERT_GT(headers, 0) << "the table has its header row";
  for (int press = 0; press < 40; ++press) {
    f.harness.press_key(ImGuiKey_Tab, f.drawer(status_clock()));
    for (int frame = 0; frame < 20 && keyboard_busy(); ++frame) f.draw(status_clock(), 1);  // as the window goes on drawing
    const ImGuiID id = f.harness.focused_item();
    for (const HarnessItem& item : f.harness.items())
      EXPECT_FALSE(item.id == id && item.table_header) << "press " << press << ": Tab stopped on a header";
  }
}

// Moves the focus with the D-pad onto the item under `label`, as a player does: towards it, down or up
// while it is on another line, then left or right.
bool pad_focus_item(FrameFixture& f, std::string_view label) {
  const HarnessItem* item = f.harness.item_under_text(label);
  if (!item) return false;
  const ImGuiID id = item->id;
  const ImRect target = item->rect;
  for (int press = 0; press < 40 && f.harness.focused_item() != id; ++press) {
    const ImGuiID now = f.harness.focused_item();
    const auto at = std::find_if(f.harness.items().begin(), f.harness.items().end(),
                                 [now](const HarnessItem& it) { return it.id == now; });
    GamepadButton button = pad_down;
    if (at != f.harness.items().end()) {
      const ImRect& r = at->rect;
      if (r.Min.y >= target.Max.y) button = pad_up;
      else if (r.Max.y <= target.Min.y) button = pad_down;
      else button = r.Min.x > target.Min.x ? pad_left : pad_right;
    }
    f.harness.press_button(button, f.drawer(status_clock()));
  }
  return f.harness.focused_item() == id;
}

TEST(Controller, a_backup_is_made_and_restored_with_the_d_pad_and_a) {
  FrameFixture f(true);
  f.use_the_windows_look();
  FakeDesktop desktop;
  desktop.answer = true;
  f.context->desktop = desktop.desktop();
  SavesView saves;
  f.context->saves = &saves;
  const fs::path save = save_file_path(f.paths.game_dir);
  const std::string first = fixtures::make_save();
  write_text_file(save, first);
  f.state.start_page = "Saves";
  f.draw(status_clock(), 4);
  ASSERT_TRUE(pad_focus_item(f, "Back up now")) << f.harness.all_text();
  f.harness.press_button(pad_a, f.drawer(status_clock()));
  const std::vector<BackupEntry> made = list_backups(backups_folder(f.root.path()));
  ASSERT_EQ(made.size(), 1u) << "A on Back up now wrote no backup";
  EXPECT_EQ(read_text_file(backups_folder(f.root.path()) / made[0].name), first);

  write_text_file(save, std::string(first.size(), 'x'));  // the game changed the save since
  f.draw(status_clock() + 3.0, 3);  // the page reads the save file again
  ASSERT_TRUE(pad_focus_item(f, "Restore")) << f.harness.all_text();
  f.harness.press_button(pad_a, f.drawer(status_clock() + 3.0));
  EXPECT_NE(desktop.log().find("asked Restore a backup"), std::string::npos) << desktop.log();
  EXPECT_EQ(read_text_file(save), first) << "the backup was not put back";
}
