// What a controller player meets beyond the pages: the Interface size's values and Automatic's choice,
// Game Mode read from the environment, the questions and file browser drawn in the window, and where
// the memory card picker starts.
#include "platform/dialogs.h"
#include "platform/user_folders.h"
#include "support/imgui_harness.h"
#include "support/test_support.h"
#include "ui/in_window_forms.h"
#include "ui/interface_size.h"

#include <gtest/gtest.h>

namespace {

// Percent 0 stands for automatic. The whole text has to be a number from 100 to 200, both ends
// included: "150%" and " 150" give 0, although a parser that skips blanks or stops at the first
// odd character would read 150 from them.
TEST(InterfaceSize, a_value_outside_100_to_200_or_not_a_whole_number_is_automatic) {
  const struct {
    const char* value;
    int percent;
  } cases[] = {{"100", 100}, {"150", 150}, {"200", 200}, {"125", 125}, {"auto", 0}, {"", 0},
               {"99", 0},    {"201", 0},   {"150%", 0},  {" 150", 0},  {"1e2", 0}, {"-150", 0}, {"big", 0}};
  for (const auto& c : cases) EXPECT_EQ(interface_size_percent(c.value), c.percent) << "'" << c.value << "'";
  EXPECT_EQ(interface_size_values(), (std::vector<std::string>{"auto", "100", "125", "150", "175", "200"}));
}

// Both sides of the screen must fit within 1280 by 800, so 1366x768 stays at 1.0 although it is
// lower than 800. A 0x0 screen does not count as small. A fixed value such as 150 sets the factor
// and keeps the window, even in Game Mode on a small screen, while an unreadable value behaves as
// "auto".
TEST(InterfaceSize, automatic_is_large_and_full_screen_in_game_mode_or_on_a_screen_of_1280_by_800_or_less) {
  const struct {
    const char* value;
    int width, height;
    bool game_mode;
    float factor;
    bool fullscreen;
  } cases[] = {
      {"auto", 1920, 1080, false, 1.0f, false},  {"auto", 1280, 800, false, 1.25f, true},
      {"auto", 1280, 720, false, 1.25f, true},   {"auto", 1366, 768, false, 1.0f, false},
      {"auto", 2560, 1440, true, 1.25f, true},   {"auto", 0, 0, false, 1.0f, false},
      {"150", 1280, 800, true, 1.5f, false},     {"200", 2560, 1440, false, 2.0f, false},
      {"nonsense", 1280, 800, false, 1.25f, true},
  };
  for (const auto& c : cases) {
    const InterfaceChoice choice = choose_interface_size(c.value, c.width, c.height, c.game_mode);
    // Comparing floats exactly works here because 1.0, 1.25, 1.5 and 2.0 have exact binary forms.
    EXPECT_EQ(choice.factor, c.factor) << c.value << " " << c.width << "x" << c.height << " game mode " << c.game_mode;
    EXPECT_EQ(choice.fullscreen, c.fullscreen) << c.value << " " << c.width << "x" << c.height;
  }
}

TEST(InterfaceSize, game_mode_is_read_from_what_gamescope_and_steam_set) {
  const char* names[] = {"XDG_CURRENT_DESKTOP", "GAMESCOPE_WAYLAND_DISPLAY", "SteamGamepadUI"};
  // The machine running the tests may itself have these set, so the cases start from all three
  // empty, which must read as no Game Mode.
  for (const char* name : names) set_environment(name, "");
  EXPECT_FALSE(in_game_mode());
  const struct {
    const char* name;
    const char* value;
    bool game_mode;
  } cases[] = {{"XDG_CURRENT_DESKTOP", "gamescope", true}, {"XDG_CURRENT_DESKTOP", "KDE", false},
               {"GAMESCOPE_WAYLAND_DISPLAY", "gamescope-0", true}, {"SteamGamepadUI", "1", true},
               {"SteamGamepadUI", "0", false}};
  for (const auto& c : cases) {
    set_environment(c.name, c.value);
    EXPECT_EQ(in_game_mode(), c.game_mode) << c.name << "=" << c.value;
    // Emptied again before the next case, so that one variable alone decides each result.
    set_environment(c.name, "");
  }
}

TEST(InWindowForms, a_answers_the_focused_yes_b_and_escape_answer_no) {
  // ImGuiKey_COUNT means that the case presses the gamepad button; in the rows with a real key,
  // the button is only a filler.
  const struct {
    GamepadButton button;
    ImGuiKey key;
    FormAnswer answer;
  } cases[] = {{pad_a, ImGuiKey_COUNT, FormAnswer::yes},
               {pad_b, ImGuiKey_COUNT, FormAnswer::no},
               {pad_a, ImGuiKey_Escape, FormAnswer::no},
               {pad_a, ImGuiKey_Enter, FormAnswer::yes}};
  for (const auto& c : cases) {
    // A new harness for each case, so no focus or open pop-up carries over from the one before.
    ImGuiHarness harness;
    FormAnswer answer = FormAnswer::waiting;
    const auto draw = [&] {
      if (answer != FormAnswer::waiting) return;  // the window stops drawing a form that answered
      const FormAnswer a = draw_question_form("Delete saved game", "Delete slot 3?");
      if (a != FormAnswer::waiting) answer = a;
    };
    harness.run(draw, 3);
    ASSERT_TRUE(harness.shows("Delete slot 3?"));
    // ImGui hides the focus frame while this flag is set, and a controller player would not see
    // which button A presses.
    EXPECT_FALSE(GImGui->NavDisableHighlight) << "the focused button is shown from the start";
    EXPECT_EQ(answer, FormAnswer::waiting);
    if (c.key != ImGuiKey_COUNT) harness.press_key(c.key, draw);
    else harness.press_button(c.button, draw);
    // The pointer difference is the index of the case in the table, from 0.
    EXPECT_EQ(answer, c.answer) << "case " << (&c - cases);
    EXPECT_FALSE(harness.popup_open());
  }
}

TEST(InWindowForms, the_browser_lists_folders_then_matching_files_and_walks_by_d_pad_and_a) {
  TempFolder root;
  write_text_file(root / "cards" / "Mcd001.ps2", "card");
  write_text_file(root / "cards" / "b.PS2", "card");
  write_text_file(root / "cards" / "notes.txt", "not a card");
  write_text_file(root / "cards" / ".hidden.ps2", "hidden");
  write_text_file(root / "cards" / "old" / "Mcd002.ps2", "card");
  std::vector<std::string> shown;
  for (const BrowserEntry& e : list_browser_entries(root / "cards", "*.ps2")) shown.push_back(e.name);
  // The filter ignores case, since b.PS2 matches *.ps2, and so does the order: b.PS2 comes before
  // Mcd001.ps2, though "M" sorts before "b" by character code. The hidden file is left out.
  EXPECT_EQ(shown, (std::vector<std::string>{"..", "old", "b.PS2", "Mcd001.ps2"}));
  // The five are "..", old, b.PS2, Mcd001.ps2 and notes.txt; the hidden file stays out even with
  // the filter "*".
  EXPECT_EQ(list_browser_entries(root / "cards", "*").size(), 5u) << "all files: notes.txt too";
  EXPECT_EQ(list_browser_entries(root / "missing", "*").size(), 1u) << "an unreadable folder still goes up";

  ImGuiHarness harness;
  FileBrowserForm form;
  form.title = "Choose a PCSX2 memory card";
  form.filters = memory_card_filters();
  form.folder = root / "cards";
  FormAnswer answer = FormAnswer::waiting;
  const auto draw = [&] {
    const FormAnswer a = draw_file_browser(form);
    // Only a real answer is stored, so a later frame that returns waiting cannot wipe it.
    if (a != FormAnswer::waiting) answer = a;
  };
  harness.run(draw, 3);
  ASSERT_TRUE(harness.shows("Mcd001.ps2")) << harness.all_text();
  EXPECT_FALSE(harness.shows("notes.txt"));
  // Focus starts on ".."; down once is "old/", A enters it, down once is its card, A chooses it.
  harness.press_button(pad_down, draw);
  harness.press_button(pad_a, draw);
  // Entering the folder is not an answer; the form goes on, and these frames draw the new folder's
  // list before it is checked.
  harness.run(draw, 2);
  ASSERT_EQ(form.folder, root / "cards" / "old");
  ASSERT_TRUE(harness.shows("Mcd002.ps2")) << harness.all_text();
  // One step down reaches the card only if the focus is back on ".." after the folder changed.
  harness.press_button(pad_down, draw);
  harness.press_button(pad_a, draw);
  EXPECT_EQ(answer, FormAnswer::yes);
  EXPECT_EQ(form.chosen, root / "cards" / "old" / "Mcd002.ps2");

  FileBrowserForm cancelled;
  cancelled.title = "Choose a mod";
  cancelled.folder = root.path();
  FormAnswer second = FormAnswer::waiting;
  const auto draw_second = [&] {
    const FormAnswer a = draw_file_browser(cancelled);
    if (a != FormAnswer::waiting) second = a;
  };
  // A second harness keeps the first browser's focus and pop-up out of the cancel case.
  ImGuiHarness again;
  again.run(draw_second, 3);
  again.press_button(pad_b, draw_second);
  EXPECT_EQ(second, FormAnswer::no) << "B cancels the browser";
}

TEST(PickerFolders, the_memory_card_picker_starts_in_pcsx2s_folder_native_then_flatpak_else_home) {
  TempFolder home;
  set_environment("HOME", home.path().string());
  // Where the home folder does not come from HOME, the folders made below would not be looked at,
  // so the test cannot run.
  if (home_folder() != home.path()) GTEST_SKIP() << "the home folder is the system's own here, not $HOME";
  // With no PCSX2 folder present the search gives an empty path, and the picker's start falls back
  // to home.
  EXPECT_EQ(pcsx2_memory_card_folder(), fs::path());
  EXPECT_EQ(memory_card_start_folder(), home.path());
  const fs::path documents = home / "Documents" / "PCSX2" / "memcards";
  const fs::path flatpak = home / ".var" / "app" / "net.pcsx2.PCSX2" / "config" / "PCSX2" / "memcards";
  const fs::path native = home / ".config" / "PCSX2" / "memcards";
  // The folders are made from the least to the most preferred, so each new one has to win over
  // those already there. Made the other way round, the native folder would win at once and the
  // order of the other two would go unchecked.
  fs::create_directories(documents);
  EXPECT_EQ(pcsx2_memory_card_folder(), documents);
  fs::create_directories(flatpak);
  EXPECT_EQ(pcsx2_memory_card_folder(), flatpak);
  fs::create_directories(native);
  EXPECT_EQ(pcsx2_memory_card_folder(), native);
  EXPECT_EQ(memory_card_start_folder(), native);
  EXPECT_EQ(mod_start_folder(), home.path());
  fs::create_directories(home / "Downloads");
  EXPECT_EQ(mod_start_folder(), home / "Downloads");
}

}  // namespace
