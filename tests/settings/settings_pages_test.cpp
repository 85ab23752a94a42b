/*
 * Runs the graphics and game settings pages in a headless ImGui window and works them as a player
 * would: draw a page, click a text, pick from the pop-up. The results are read from three places:
 * what the window shows, the values in the settings store, and the text of settings.ini. The pages
 * are drawn from a PageContext that refers to the fixture's own objects, so a test changes a
 * member and draws again to see the effect. The file has to be loaded before a page is drawn, and
 * an item can be looked up only after a frame has been drawn.
 */
#include "settings/settings_pages.h"

#include "game/game_paths.h"
#include "game/game_start.h"
#include "settings/settings_store.h"
#include "support/imgui_harness.h"
#include "support/test_support.h"
#include "ui/page_context.h"
#include "ui/status_line.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace {

// The fixture clears these before each test. One that happened to be set on the machine would grey
// out its row and change what the row shows.
const char* const override_vars[] = {"BRNX_FULLSCREEN", "BRNX_ASPECT",    "BRNX_FILTER",   "QRTX_GS_SSAA",
                                     "QRTX_GS_RESOLUTION", "BRNX_FRAMERATE", "BRNX_MONITOR",  "BRNX_LANGUAGE",
                                     "BRNX_CLASSIC",    "BRNX_ISO"};

// A game root with settings.ini (written from `ini` when given), the objects a page is handed, and the
// headless window it is drawn in. Every override is cleared unless a test sets it.
class SettingsPages : public ::testing::Test {
 protected:
  // Holds each variable unset for as long as the fixture lives. A test that wants an override
  // makes its own ScopedEnv, which ends before these do.
  SettingsPages() {
    for (const char* var : override_vars) clean_.push_back(std::make_unique<ScopedEnv>(var, nullptr));
    paths_.root = dir_.path();
    paths_.game_dir = dir_ / "game";
    paths_.settings_path = dir_ / "settings.ini";
  }

  // Without a text the file is removed, so the store falls back to its defaults and a later check
  // can tell whether anything was written.
  void load(std::optional<std::string> ini = std::nullopt) {
    if (ini) write_text_file(paths_.settings_path, *ini);
    else fs::remove(paths_.settings_path);
    store_.load(paths_.settings_path);
  }
  std::string file() const { return read_text_file(paths_.settings_path); }

  // Returns the drawing as a function because a click takes frames of its own, and the harness has
  // to draw the page again for them.
  std::function<void()> graphics() {
    return [this] { draw_graphics_page(context_); };
  }
  std::function<void()> game() {
    return [this] { draw_game_page(context_); };
  }

  std::vector<std::unique_ptr<ScopedEnv>> clean_;
  TempFolder dir_;
  GamePaths paths_;
  SettingsStore store_;
  InstallStatus install_;
  std::vector<std::string> packs_;
  GameWatch watch_;
  // Must stay below the members it is built from, since they are constructed in the order of
  // declaration. It sees later changes to packs_ and paths_, so tests assign to those members
  // directly.
  PageContext context_{store_, paths_, install_, packs_, watch_};
  ImGuiHarness ui_;
};

TEST_F(SettingsPages, both_pages_draw_cleanly_in_every_state) {
  struct State {
    const char* name;
    const char* ini;
    std::vector<std::pair<const char*, const char*>> env;
    std::vector<std::string> monitors, packs;
  };
  const State states[] = {
      {"defaults", nullptr, {}, {}, {}},
      {"hand-written values", "[display]\naspect=5:4\nmonitor=7\n[game]\nlanguage=klingon\nclassic=maybe\n", {}, {}, {}},
      {"every row overridden", nullptr,
       {{"BRNX_FULLSCREEN", "1"}, {"BRNX_ASPECT", "16:9"}, {"BRNX_FILTER", "nearest"}, {"QRTX_GS_SSAA", "4"},
        {"QRTX_GS_RESOLUTION", "2"}, {"BRNX_FRAMERATE", ""}, {"BRNX_MONITOR", "2"}, {"BRNX_LANGUAGE", "fr"},
        {"BRNX_CLASSIC", "1"}},
       {"Left", "Right"}, {}},
      {"packs named like languages and labels", nullptr, {}, {"A", "A", "B"}, {"English", "fr", "fr", "pirate"}},
  };
  for (const State& s : states) {
    SCOPED_TRACE(s.name);
    std::vector<std::unique_ptr<ScopedEnv>> env;
    // The vector belongs to one round of the loop, so the overrides of one state are gone before
    // the next is set up.
    for (auto [var, value] : s.env) env.push_back(std::make_unique<ScopedEnv>(var, value));
    load(s.ini ? std::optional<std::string>(s.ini) : std::nullopt);
    context_.monitor_names = s.monitors;
    packs_ = s.packs;
    ui_.run(graphics());
    EXPECT_TRUE(ui_.shows("Display") && ui_.shows("Quality") && ui_.shows("Restore defaults")) << ui_.all_text();
    // Open the list of a row that takes input, so the pop-up is drawn as well.
    if (s.env.empty()) {
      // shown_choice gives the text that the row displays for the stored value. This finds the
      // list even for monitor=7, which is not among the choices.
      ASSERT_TRUE(ui_.click_text(shown_choice(monitor_options(s.monitors), store_.get("display.monitor")), graphics()));
      EXPECT_TRUE(ui_.popup_open());
      // One more frame with the pop-up open, so that its contents are drawn and checked for
      // clashing ids too.
      ui_.run(graphics());
    }
    ui_.run(game());
    EXPECT_TRUE(ui_.shows("Classic mode") && ui_.shows("Launcher")) << ui_.all_text();
    if (s.env.empty()) {
      ASSERT_TRUE(ui_.click_text(shown_choice(language_options(s.packs), store_.get("game.language")), game()));
      EXPECT_TRUE(ui_.popup_open());
      ui_.run(game());
    }
  }
  // Asked once at the end. The last state has repeated monitor and pack names, which would clash
  // if ids came from the labels alone.
  EXPECT_TRUE(ui_.clashing_ids().empty());
}

TEST_F(SettingsPages, the_lists_line_up_to_the_right_of_the_widest_label) {
  load();
  ui_.run(game());
  const char* labels[] = {"Language", "Classic mode", "Close when the game starts", "Open again when the game closes"};
  std::vector<float> list_x;
  for (const HarnessText& t : ui_.texts())
    for (size_t i = 0; i < std::size(labels); ++i)
      if (t.text == labels[i]) {
        // The row's list is the item beside its label.
        const float label_end = t.whole.Max.x;
        // An item is beside the label if it starts to the right of it and its height spans the
        // point one pixel below the top of the text.
        for (const HarnessItem& item : ui_.items())
          if (item.id != 0 && item.rect.Min.y <= t.pos.y + 1 && item.rect.Max.y >= t.pos.y + 1 &&
              item.rect.Min.x > t.pos.x) {
            EXPECT_GT(item.rect.Min.x, label_end) << labels[i];
            list_x.push_back(item.rect.Min.x);
          }
      }
  // Exactly one item for each label: a row without a list, or with a second item beside it,
  // changes the count.
  ASSERT_EQ(list_x.size(), std::size(labels)) << ui_.all_text();
  // Compared without a tolerance: all lists must start at the same x, set by the widest label and
  // not by each row's own.
  for (float x : list_x) EXPECT_EQ(x, list_x[0]);
}

TEST_F(SettingsPages, an_overridden_row_is_greyed_names_its_variable_and_cannot_be_opened) {
  struct Case {
    const char* value;
    const char* shown;
  };
  // None of the values is the 4:3 in the file, so the text shown has to come from the variable.
  // 7:5 is not one of the choices and appears as written.
  for (const Case c : {Case{"16:9", "16:9"}, Case{"window", "Fill the window"}, Case{"7:5", "7:5"}}) {
    ScopedEnv aspect("BRNX_ASPECT", c.value);
    load("[display]\naspect=4:3\n");
    ui_.run(graphics());
    EXPECT_TRUE(ui_.shows("(set by BRNX_ASPECT)")) << ui_.all_text();
    // The note on the variable takes the place of the row's usual note.
    EXPECT_FALSE(ui_.shows("Wider shapes widen the 3D view"));
    EXPECT_TRUE(ui_.shows("F11 switches in the game."));  // the rows beside it keep their notes
    const HarnessItem* list = ui_.item_under_text(c.shown);
    ASSERT_NE(list, nullptr) << c.value << "\n" << ui_.all_text();
    EXPECT_TRUE(list->disabled);
    ui_.click_text(c.shown, graphics());
    EXPECT_FALSE(ui_.popup_open());
  }
  EXPECT_FALSE(fs::exists(paths_.settings_path.string() + ".tmp"));
  EXPECT_EQ(file(), "[display]\naspect=4:3\n");  // nothing was written
}

TEST_F(SettingsPages, a_row_switched_off_by_its_page_is_greyed_but_keeps_its_note) {
  load();
  const std::vector<SettingOption> options{{"0", "Off"}, {"1", "On"}};
  // The last argument switches the row off. Nothing in the file or the environment sets this
  // value, so "On" is its default.
  auto row = [&] { setting_row(store_, "Reminders", "launcher.update_reminders", options, "Asks at start.", false); };
  ui_.run(row);
  ASSERT_NE(ui_.item_under_text("On"), nullptr) << ui_.all_text();
  EXPECT_TRUE(ui_.item_under_text("On")->disabled);
  EXPECT_TRUE(ui_.shows("Asks at start."));
  EXPECT_FALSE(ui_.shows("(set by"));
  ui_.click_text("On", row);
  EXPECT_FALSE(ui_.popup_open());
}

TEST_F(SettingsPages, a_hand_written_value_shows_as_text_until_a_choice_replaces_it) {
  load("[display]\naspect=5:4\n");
  ui_.run(graphics());
  ASSERT_NE(ui_.item_under_text("5:4"), nullptr) << ui_.all_text();
  EXPECT_FALSE(ui_.item_under_text("5:4")->disabled);
  ASSERT_TRUE(ui_.click_text("5:4", graphics()));
  ASSERT_TRUE(ui_.popup_open());
  // in_popup limits the search to the open list, so the click cannot land on a text of the page
  // behind it.
  ASSERT_TRUE(ui_.click_text("16:9", graphics(), ImGuiHarness::in_popup));
  EXPECT_FALSE(ui_.popup_open());
  EXPECT_EQ(store_.get("display.aspect"), "16:9");
  // The whole line is searched for, with its line breaks. The spaces around the sign show that the
  // line was written anew, since the file had aspect=5:4.
  EXPECT_NE(file().find("\naspect = 16:9\n"), std::string::npos) << file();
  EXPECT_EQ(status_line().text, "Saved to settings.ini.");
  EXPECT_TRUE(ui_.shows("16:9"));
  EXPECT_FALSE(ui_.shows("5:4"));
}

TEST_F(SettingsPages, choosing_the_current_choice_again_still_writes_the_file) {
  load();
  ui_.run(game());
  ASSERT_TRUE(ui_.click_text("English", game()));
  ASSERT_TRUE(ui_.popup_open());
  // Opening the list must not write anything, so the file found later comes from the choice
  // itself.
  ASSERT_FALSE(fs::exists(paths_.settings_path));
  ASSERT_TRUE(ui_.click_text("English", game(), ImGuiHarness::in_popup));
  EXPECT_FALSE(ui_.popup_open());
  EXPECT_EQ(store_.get("game.language"), "en");
  EXPECT_NE(file().find("\nlanguage = en\n"), std::string::npos);
}

TEST_F(SettingsPages, monitor_choices_number_the_monitors_primary_first) {
  const std::vector<std::string> two{"DP-1 Dell", "HDMI-1 LG"};
#ifdef _WIN32
  const std::string system_chooses = "Let Windows choose";
#else
  const std::string system_chooses = "Let the system choose";
#endif
  // The stored value is the place in the list counted from 1, because 0 is taken by the system's
  // own choice.
  const std::vector<SettingOption> expected{
      {"0", system_chooses}, {"1", "1 (primary)  DP-1 Dell"}, {"2", "2  HDMI-1 LG"}};
  const std::vector<SettingOption> got = monitor_options(two);
  ASSERT_EQ(got.size(), expected.size());
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].value, expected[i].value);
    EXPECT_EQ(got[i].label, expected[i].label);
  }
  // With no monitors known, the system's choice is still offered, so the list is never empty.
  EXPECT_EQ(monitor_options({}).size(), 1u);

  // Drawn from the context each frame: a monitor plugged in shows at once.
  load();
  context_.monitor_names = {two[0]};
  ui_.run(graphics());
  ASSERT_TRUE(ui_.click_text(system_chooses, graphics()));
  EXPECT_TRUE(ui_.shows("1 (primary)  DP-1 Dell"));
  EXPECT_FALSE(ui_.shows("2  HDMI-1 LG"));
  // The names change while the list is open, and the pop-up must offer the second monitor on the
  // next frame without being opened again.
  context_.monitor_names = two;
  ui_.run(graphics());
  ASSERT_TRUE(ui_.click_text("2  HDMI-1 LG", graphics(), ImGuiHarness::in_popup));
  EXPECT_EQ(store_.get("display.monitor"), "2");
}

TEST_F(SettingsPages, a_text_pack_named_like_a_language_is_listed_twice_and_stores_the_same_value) {
  const std::vector<std::string> packs{"de_fan", "fr"};
  const std::vector<SettingOption> got = language_options(packs);
  const char* values[] = {"en", "fr", "it", "de", "es", "de_fan", "fr"};
  const char* labels[] = {"English", "Français", "Italiano", "Deutsch", "Español", "de_fan", "fr"};
  // Stops here on a wrong count, since the loop below would otherwise read past the seven expected
  // entries.
  ASSERT_EQ(got.size(), 7u);
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].value, values[i]);
    EXPECT_EQ(got[i].label, labels[i]);
  }

  load();
  packs_ = packs;
  ui_.run(game());
  ASSERT_TRUE(ui_.click_text("English", game()));
  // This picks the pack's entry, but the value stored is the same "fr" as for the built-in
  // language. The two cannot be told apart afterwards.
  ASSERT_TRUE(ui_.click_text("fr", game(), ImGuiHarness::in_popup));
  EXPECT_EQ(store_.get("game.language"), "fr");
  ui_.run(game());
  EXPECT_TRUE(ui_.shows("Français"));  // the first option with the value names it
  EXPECT_TRUE(ui_.clashing_ids().empty());
}

TEST_F(SettingsPages, restore_defaults_resets_only_its_own_tab_and_ignores_overrides) {
  ScopedEnv fullscreen("BRNX_FULLSCREEN", "1");
  load("[display]\nfullscreen=1\naspect=16:9\nsupersampling=8\nmonitor=2\n"
       "[game]\nlanguage=fr\nclassic=1\niso=/discs/brennix.iso\n"
       "[launcher]\nclose_on_play=0\nreopen_after_game=0\nupdate_reminders=0\n");
  ui_.run(graphics());
  ASSERT_TRUE(ui_.click_text("Restore defaults", graphics()));
  // Reads the file back instead of asking the store, because the store could hold the right values
  // without having written them. A key missing from the file comes back as an empty string and
  // fails its check.
  ParsedSettings saved = parse_settings_text(file());
  // The variable says 1, yet the default 0 is written: an override covers the value in the file
  // but is not copied into it.
  EXPECT_EQ(saved.values["display.fullscreen"], "0");
  EXPECT_EQ(saved.values["display.aspect"], "4:3");
  EXPECT_EQ(saved.values["display.supersampling"], "1");
  EXPECT_EQ(saved.values["display.monitor"], "0");
  EXPECT_EQ(saved.values["game.language"], "fr");
  EXPECT_EQ(saved.values["launcher.close_on_play"], "0");
  EXPECT_EQ(status_line().text, "Saved to settings.ini.");
  EXPECT_TRUE(ui_.shows("(set by BRNX_FULLSCREEN)"));
  EXPECT_NE(ui_.item_under_text("On"), nullptr);  // the variable's value is still what the row shows

  ui_.run(game());
  ASSERT_TRUE(ui_.click_text("Restore defaults", game()));
  saved = parse_settings_text(file());
  EXPECT_EQ(saved.values["game.language"], "en");
  EXPECT_EQ(saved.values["game.classic"], "0");
  EXPECT_EQ(saved.values["launcher.close_on_play"], "1");
  EXPECT_EQ(saved.values["launcher.reopen_after_game"], "1");
  // The disc path and the reminders share sections with values that were just reset. The reset
  // therefore goes by the settings on the tab, not by whole sections of the file.
  EXPECT_EQ(saved.values["game.iso"], "/discs/brennix.iso");
  EXPECT_EQ(saved.values["launcher.update_reminders"], "0");
  EXPECT_EQ(saved.values["display.aspect"], "4:3");
}

TEST_F(SettingsPages, a_failed_write_is_reported_and_the_row_shows_the_new_choice) {
  // The parent folder does not exist, so the write fails, while loading simply finds no file and
  // uses the defaults.
  paths_.settings_path = dir_ / "missing folder" / "settings.ini";
  load();
  ui_.run(game());
  ASSERT_TRUE(ui_.click_text("Off", game()));  // the classic mode row comes first with "Off"
  ASSERT_TRUE(ui_.click_text("On", game(), ImGuiHarness::in_popup));
  EXPECT_EQ(status_line().text, "The settings could not be written to " + paths_.settings_path.string() + ".");
  // The choice is kept in the store although the write failed, so the row and the store agree and
  // the status line tells the player that it was not saved.
  EXPECT_EQ(store_.get("game.classic"), "1");
  EXPECT_NE(ui_.item_under_text("On"), nullptr);
  EXPECT_FALSE(fs::exists(paths_.settings_path));
}

}  // namespace
