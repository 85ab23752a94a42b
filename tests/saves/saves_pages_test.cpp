/*
 * Drives the saves page and the sound page as a user would, in a headless ImGui window, and checks
 * the texts drawn, the status line, the dialogs asked and the bytes left on disk. The fixture
 * wires one temporary game root, one view state and one fake desktop into the context both pages
 * draw from. A test writes its files, sets the answer and the pick, draws frames, clicks by label,
 * then compares. Files and view state last from one click to the next within a test, so the steps
 * depend on their order. Because make_save gives the same bytes for the same seed, a test can
 * rebuild the expected file instead of keeping a copy.
 */
#include "saves/saves_pages.h"

#include "game/game_paths.h"
#include "game/game_start.h"
#include "platform/files.h"
#include "save_fixtures.h"
#include "saves/saves_view.h"
#include "settings/settings_store.h"
#include "support/fake_desktop.h"
#include "support/imgui_harness.h"
#include "support/test_support.h"
#include "ui/page_context.h"
#include "ui/status_line.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace fixtures;

namespace {

// Posted before each test, so finding it still in the status line proves that an action reported
// nothing.
const char* const sentinel = "nothing posted yet";
// The backups folder as the texts name it, with the system's separator (saves/backups, saves\backups).
const std::string backups_shown = (fs::path("saves") / "backups").string();

// A game root, the objects a page is handed, the headless window, and a FakeDesktop that notes each
// question and pick, answers as answer() set it and picks the file pick() named.
class SavesPages : public ::testing::Test {
 protected:
  // The body runs after the members are built, so the paths and the context's pointers are filled
  // in here, before a test draws its first frame.
  SavesPages() {
    paths_.root = dir_.path();
    paths_.game_dir = dir_ / "game";
    paths_.settings_path = dir_ / "settings.ini";
    context_.saves = &view_;
    context_.desktop = desktop_.desktop();
    post_status(sentinel);
  }

  // The answer holds for every later question until it is set again. Tests that say "answered no"
  // rely on it starting as no.
  void answer(bool yes) { desktop_.answer = yes; }
  // The file need not exist: the export test names a card that is still to be made.
  void pick(const fs::path& file) { desktop_.picked = file; }
  // The log grows over a whole test, so an exact comparison covers all the dialogs since the start
  // or since the last clear_log().
  const std::string& dialog_log() { return desktop_.log(); }
  std::string status() { return status_line().text; }
  fs::path save() { return save_file_path(paths_.game_dir); }
  std::size_t backups() { return list_backups(backups_folder(paths_.root)).size(); }
  // Builds the image with spare bytes: each 512-byte page is followed by 16 more, so a reader must
  // step 528 bytes a page. The file name matters, as the page shows it in its rows and messages. A
  // second call with the same name replaces the first card.
  fs::path card(const std::vector<CardFolderSpec>& folders, const char* name = "card.ps2") {
    CardBuilder builder(true);
    builder.build(folders);
    write_text_file(dir_ / name, builder.image());
    return dir_ / name;
  }
  // A label with no item gives false too, so a false result alone does not show that the button
  // was drawn.
  bool disabled(std::string_view label) {
    const HarnessItem* item = ui_.item_under_text(label);
    return item && item->disabled;
  }
  // Two widgets with the same ImGui ID would take each other's clicks, which is a risk with one
  // button per table row. Called last, so that it looks at the page as the test left it.
  void expect_clean() { EXPECT_TRUE(ui_.clashing_ids().empty()) << ui_.all_text(); }

  // The page is drawn from context_ anew on each frame, so a change a test makes to the context or
  // the view counts from the next frame.
  std::function<void()> saves_page() {
    return [this] { draw_saves_page(context_); };
  }
  std::function<void()> sound_page() {
    return [this] { draw_sound_page(context_); };
  }

  // Declared first, so it is destroyed last, after the members that work with paths inside it.
  TempFolder dir_;
  FakeDesktop desktop_;
  GamePaths paths_;
  SettingsStore store_;
  InstallStatus install_;
  std::vector<std::string> packs_;
  GameWatch watch_;
  // Holds what the page remembers between frames: the save as last read, the chosen backup and so
  // on. Assigning a fresh SavesView makes the next frame read the disk again without the 2-second
  // wait.
  SavesView view_;
  // Must stay below the members it is built from, since members are initialised in the order they
  // are declared.
  PageContext context_{store_, paths_, install_, packs_, watch_};
  ImGuiHarness ui_;
};

// Slots 1 and 2 are in use and slots 3 to 9 count as empty, so summaries speak of 2 saved games,
// the furthest at 100 %. The braces follow Slot's order: in use, co-op, place, character,
// progress, experience. The check sum is refreshed last because set_slot changes bytes after
// make_save worked it out.
std::string save_with_slots() {
  std::string save = make_save();
  set_slot(save, 1, {1, 0, 2, 0, 42, 1234});
  set_slot(save, 2, {1, 1, 77, 5, 100, 9});  // no place of that index, no character of that value
  set_slot(save, 3, {2, 0, 2, 1, 50, 7});    // in-use 2: empty
  refresh_save_checksum(save);
  return save;
}

}  // namespace

// Goes from an empty game folder through a whole import: pick a card, compare, cancel, compare
// again, confirm.
TEST_F(SavesPages, without_a_save_the_page_says_so_and_the_import_still_works) {
  ui_.run(saves_page());
  EXPECT_TRUE(ui_.shows("No save data yet: the game makes it the first time it saves.")) << ui_.all_text();
  EXPECT_TRUE(ui_.shows("Close the game before changing them here."));
  EXPECT_TRUE(ui_.shows("None yet. Every change made here backs the save file up first, into " + backups_shown + "."));
  EXPECT_FALSE(ui_.shows("Slot"));
  EXPECT_TRUE(disabled("Back up now"));
  EXPECT_FALSE(disabled("Open the save folder"));

  // The folder and the save file in it share a name, which is how the import finds the save. Seed
  // 5 makes its bytes differ from those of the default make_save().
  pick(card({{"BESLES-50918", {{"BESLES-50918", make_save(5)}, {"icon.sys", "icon"}}}}));
  ASSERT_TRUE(ui_.click_text("Choose a memory card...", saves_page()));
  EXPECT_EQ(dialog_log(), "picked a memory card\n");
  EXPECT_TRUE(ui_.shows("BESLES-50918  (PAL release, on card.ps2)")) << ui_.all_text();
  EXPECT_EQ(status(), sentinel);

  // Import first shows what it replaces, and asks only on the button below the comparison.
  ASSERT_TRUE(ui_.click_text("Import...", saves_page()));
  // The log has not grown, so the first Import button asked nothing.
  EXPECT_EQ(dialog_log(), "picked a memory card\n");
  EXPECT_TRUE(ui_.shows("What the import replaces")) << ui_.all_text();
  EXPECT_TRUE(ui_.shows("Here now"));
  EXPECT_TRUE(ui_.shows("From the card"));
  EXPECT_TRUE(ui_.shows("no save yet"));
  ASSERT_TRUE(ui_.click_text("Cancel", saves_page()));
  EXPECT_FALSE(ui_.shows("What the import replaces"));
  ASSERT_TRUE(ui_.click_text("Import...", saves_page()));
  answer(true);
  ASSERT_TRUE(ui_.click_text("Replace with the card's save", saves_page()));
  EXPECT_NE(dialog_log().find("asked Import a save: Replace the save data here (no save yet) with BESLES-50918 from the card"),
            std::string::npos)
      << dialog_log();
  EXPECT_EQ(status(), "Imported BESLES-50918 (there was no save here before).");
  EXPECT_FALSE(ui_.shows("What the import replaces"));
  // The import copies the card's save byte for byte.
  EXPECT_EQ(read_text_file(save()), make_save(5));
  // There was no save to replace, so there is nothing to back up.
  EXPECT_EQ(backups(), 0u);
  EXPECT_FALSE(ui_.shows("PAL release"));
  EXPECT_TRUE(ui_.shows("Slot"));  // shown at once, not 2 seconds later
  expect_clean();
}

// Covers a slot with known values, a slot with unknown ones and a slot marked empty by an in-use
// value other than 0 or 1.
TEST_F(SavesPages, the_slot_table_shows_each_slot_and_unknown_values_as_a_dash) {
  write_text_file(save(), save_with_slots());
  // Slot 1 has place 2: the table entry at 0x4E1260 + 4 * 2 = 0x4E1268 points to the record at
  // 0x4E2000, whose word at 28 points to the name at 0x600000. Slot 2 has place 77, whose entry is
  // left zero, so no name is found.
  write_text_file(paths_.game_dir / "SLES_509.18", make_boot_program({{2, "Harbour Gate"}}));
  ui_.run(saves_page());
  for (const char* text : {"Slot", "Character", "Where", "Progress", "Players", "Experience", "Jin Varo",
                           "Harbour Gate", "42 %", "One", "1234", "Ko-op", "100 %", "9", "empty"})
    EXPECT_TRUE(ui_.shows(text)) << text << "\n" << ui_.all_text();
  EXPECT_FALSE(ui_.shows("Bael Tun"));  // slot 3's character is not shown: the slot is empty
  EXPECT_FALSE(ui_.shows("check sum"));
  // Counted by exact text, because a single match would not show that the right number of cells
  // are dashes or empty.
  int dashes = 0, empties = 0;
  for (const HarnessText& t : ui_.texts()) {
    dashes += t.text == "-";
    empties += t.text == "empty";
  }
  EXPECT_EQ(dashes, 2);    // slot 2's character and place
  // Nine slots less the two in use. Slot 3 is among the seven although its other fields are
  // filled.
  EXPECT_EQ(empties, 7);
  expect_clean();
}

// Takes one save through two kinds of damage, then restores the older of two backups over it.
TEST_F(SavesPages, a_damaged_file_is_shown_and_left_alone_until_a_restore) {
  std::string bad = save_with_slots();
  // Changes one bit and leaves the check sum as it was. The size is still right, so the slots can
  // be read and are shown beside the warning.
  bad[5000] ^= 1;
  write_text_file(save(), bad);
  ui_.run(saves_page());
  EXPECT_TRUE(ui_.shows("The save file's check sum is wrong: the game will call it damaged. Restore a backup below."));
  EXPECT_TRUE(ui_.shows("Jin Varo"));

  // One byte short, and every field is shifted by one, so the slot table must go rather than show
  // wrong values.
  write_text_file(save(), bad.substr(1));
  view_ = SavesView{};
  ui_.run(saves_page());
  EXPECT_TRUE(ui_.shows("The save file is not of the right size: the game will call it damaged. Restore a backup below."));
  EXPECT_FALSE(ui_.shows("Slot"));
  // A damaged file can still be backed up.
  EXPECT_FALSE(disabled("Back up now"));
  EXPECT_EQ(read_text_file(save()), bad.substr(1));  // looking changes nothing

  // The time shown comes from the file name: 20250101-000000 reads as 1 Jan 2025, 00:00:00. The
  // two backups differ in content, so the restored bytes tell which one was used.
  write_text_file(backups_folder(paths_.root) / "BESLES-50918.bak-20250101-000000", save_with_slots());
  write_text_file(backups_folder(paths_.root) / "BESLES-50918.bak-20250102-000000", make_save(2));
  view_ = SavesView{};
  ui_.run(saves_page());
  EXPECT_TRUE(ui_.shows("2 backups, the newest first."));
  // Choose the older backup in the list, then restore it.
  ASSERT_TRUE(ui_.click_text("2 Jan 2025, 00:00:00", saves_page())) << ui_.all_text();
  ASSERT_TRUE(ui_.popup_open());
  ASSERT_TRUE(ui_.click_text("1 Jan 2025, 00:00:00   (2 saved games, the furthest at 100 %)", saves_page(),
                             ImGuiHarness::in_popup))
      << ui_.all_text();
  // The choice is kept as the file name, not as the label in the list.
  EXPECT_EQ(view_.chosen_backup, "BESLES-50918.bak-20250101-000000");
  EXPECT_TRUE(ui_.shows("It holds 2 saved games, the furthest at 100 %.")) << ui_.all_text();

  ASSERT_TRUE(ui_.click_text("Restore", saves_page()));  // answered no
  EXPECT_EQ(status(), sentinel);
  EXPECT_EQ(read_text_file(save()), bad.substr(1));
  answer(true);
  ASSERT_TRUE(ui_.click_text("Restore", saves_page()));
  EXPECT_NE(dialog_log().find("asked Restore a backup: Put the backup of 1 Jan 2025, 00:00:00 (BESLES-50918.bak-20250101-000000) back as the save "
                              "file? The current one is backed up first.\n"),
            std::string::npos)
      << dialog_log();
  // rfind with position 0 tests how the text starts. The rest names the new backup by its time,
  // which changes from run to run.
  EXPECT_EQ(status().rfind("Restored the backup of 1 Jan 2025, 00:00:00. The save it replaced is the backup of ", 0), 0u)
      << status();
  EXPECT_EQ(read_text_file(save()), save_with_slots());
  // The two written above and the damaged file, which the restore backed up before replacing it.
  EXPECT_TRUE(ui_.shows("3 backups, the newest first."));
  EXPECT_FALSE(ui_.shows("not of the right size"));
  expect_clean();
}

// Runs delete, undo and a backup by hand on one save, counting the backups as they add up.
TEST_F(SavesPages, deleting_asks_first_and_backing_up_reports_the_name) {
  write_text_file(save(), save_with_slots());
  ui_.run(saves_page());
  ASSERT_TRUE(ui_.click_text("Delete", saves_page()));  // slot 1, answered no
  EXPECT_EQ(dialog_log(), "asked Delete saved game: Delete saved game 1? A backup of the save file is made first.\n");
  EXPECT_EQ(status(), sentinel);
  // A No leaves both the save and the backups folder untouched.
  EXPECT_EQ(read_text_file(save()), save_with_slots());
  EXPECT_EQ(backups(), 0u);

  answer(true);
  ASSERT_TRUE(ui_.click_text("Delete", saves_page()));
  EXPECT_EQ(status().rfind("Saved game 1 deleted (a backup is in " + backups_shown + ": ", 0), 0u) << status();
  EXPECT_FALSE(ui_.shows("Jin Varo"));
  EXPECT_TRUE(ui_.shows("1 backup, the newest first."));

  // Undo, right after the delete, puts the slot back.
  ASSERT_TRUE(ui_.click_text("Undo the delete", saves_page()));
  EXPECT_EQ(status().rfind("Undone: the save is back as it was before the delete", 0), 0u) << status();
  // The undo brings back the whole file, not just the slot's in-use mark.
  EXPECT_EQ(read_text_file(save()), save_with_slots());
  EXPECT_TRUE(ui_.shows("Jin Varo"));
  EXPECT_FALSE(ui_.shows("Undo the delete"));

  ASSERT_TRUE(ui_.click_text("Back up now", saves_page()));
  EXPECT_EQ(status().rfind("Backed up: ", 0), 0u) << status();
  EXPECT_TRUE(status().ends_with(" - made by hand.")) << status();
  // One from the delete, one from the undo, which backs up the file it replaces, and one made by
  // hand.
  EXPECT_TRUE(ui_.shows("3 backups, the newest first."));
  expect_clean();
}

// The game writes its save file while it runs: a delete then would be undone or corrupt it.
TEST_F(SavesPages, while_the_game_runs_a_delete_is_refused_before_its_question) {
  write_text_file(save(), save_with_slots());
  // With yes as the answer, an unchanged file can only come from the refusal and not from a No.
  answer(true);
  context_.game_running = true;
  ui_.run(saves_page());
  ASSERT_TRUE(ui_.click_text("Delete", saves_page()));
  EXPECT_EQ(status(), "Deleting a saved game is refused while the game runs: close the game first.");
  EXPECT_EQ(dialog_log(), "") << "nothing asked";
  EXPECT_EQ(read_text_file(save()), save_with_slots());
  EXPECT_EQ(backups(), 0u);
}

// Picks three cards in turn, each pick replacing what the one before it showed.
TEST_F(SavesPages, a_card_with_both_releases_lists_both_and_bad_cards_are_reported) {
  // The US save is just two bytes: a folder is listed by its name, whatever its save holds.
  pick(card({{"BESLES-50918", {{"BESLES-50918", make_save(1)}}}, {"BASLUS-20764", {{"BASLUS-20764", "us"}}}}));
  ui_.run(saves_page());
  ASSERT_TRUE(ui_.click_text("Choose a memory card...", saves_page()));
  // Zero stands for "not found", so the checks below fail if either row is missing, and otherwise
  // prove that the PAL row is above the US one.
  float pal_y = 0, us_y = 0;
  for (const HarnessText& t : ui_.texts()) {
    if (t.text == "BESLES-50918  (PAL release, on card.ps2)") pal_y = t.pos.y;
    if (t.text == "BASLUS-20764  (US release, on card.ps2)") us_y = t.pos.y;
  }
  ASSERT_GT(pal_y, 0.0f) << ui_.all_text();
  EXPECT_GT(us_y, pal_y);

  write_text_file(dir_ / "text.ps2", "just some text, not a card");
  pick(dir_ / "text.ps2");
  ASSERT_TRUE(ui_.click_text("Choose a memory card...", saves_page()));
  EXPECT_EQ(status(), "The card cannot be read: this is not a formatted PS2 memory card image.");
  // A card that cannot be read also clears the rows of the card chosen before.
  EXPECT_FALSE(ui_.shows("release, on"));

  // A well-formed card whose folder has a name of the same pattern but another number, so it must
  // not be taken for the game's.
  pick(card({{"BASLUS-11111", {{"BASLUS-11111", "x"}}}}, "other.ps2"));
  ASSERT_TRUE(ui_.click_text("Choose a memory card...", saves_page()));
  EXPECT_EQ(status(), "This card holds no save of the game.");
  expect_clean();
}

// Exports to a new card, then to one that already holds the folder with a No and a Yes, then to a
// file that is no card.
TEST_F(SavesPages, export_makes_a_new_card_and_asks_before_replacing_the_cards_folder) {
  ui_.run(saves_page());
  EXPECT_TRUE(disabled("Export to a PCSX2 memory card...")) << "nothing to export before the first save";

  write_text_file(save(), save_with_slots());
  // The export takes the save's neighbours too, hence the two files expected on the new card.
  write_text_file(save().parent_path() / "icon.sys", "icon");
  refresh_saves(view_.saves, paths_, true, 0.0);  // as the page does 2 s later
  pick(dir_ / "New.ps2");
  ui_.run(saves_page());
  ASSERT_TRUE(ui_.click_text("Export to a PCSX2 memory card...", saves_page()));
  EXPECT_EQ(dialog_log(), "picked a card to write\n") << "a new card is made without a question";
  EXPECT_EQ(status(), "Exported onto a new memory card, New.ps2.");
  std::vector<CardFolder> folders;
  std::string error;
  ASSERT_TRUE(read_card_saves(dir_ / "New.ps2", folders, error)) << error;
  ASSERT_EQ(folders.size(), 1u);
  EXPECT_EQ(folders[0].files.size(), 2u);

  // A card that holds the folder: the question shows both sides, and No leaves the card as it is.
  std::string theirs = make_save(8);
  // Only slot 4, at 64 %, is in use on the card, while the save here has slots 1 and 2, so the
  // question's two sides cannot be mixed up unnoticed.
  set_slot(theirs, 4, {1, 0, 2, 1, 64, 10});
  refresh_save_checksum(theirs);
  const fs::path existing = card({{"BESLES-50918", {{"BESLES-50918", theirs}}}, {"BASLUS-20764", {{"BASLUS-20764", "us"}}}});
  const std::string before = read_text_file(existing);
  pick(existing);
  // Drops the first export's entries, so the checks below see just this click's dialogs.
  desktop_.clear_log();
  ASSERT_TRUE(ui_.click_text("Export to a PCSX2 memory card...", saves_page()));
  EXPECT_NE(dialog_log().find("asked Export to a memory card: The card already holds BESLES-50918: slots 4 "),
            std::string::npos) << dialog_log();
  EXPECT_NE(dialog_log().find(" 64 %.\nThe save here: slots 1 "), std::string::npos) << dialog_log();
  EXPECT_EQ(read_text_file(existing), before);

  answer(true);
  ASSERT_TRUE(ui_.click_text("Export to a PCSX2 memory card...", saves_page()));
  EXPECT_EQ(status(), "Replaced BESLES-50918 on card.ps2 (its copy as it was: card.ps2.bak).");
  // The .bak file is the whole card image as it was before the export.
  EXPECT_EQ(read_text_file(dir_ / "card.ps2.bak"), before);
  ASSERT_TRUE(read_card_saves(existing, folders, error)) << error;
  // The US folder is still there: replacing one folder must keep the others.
  ASSERT_EQ(folders.size(), 2u);
  EXPECT_EQ(folders[0].files[0].bytes, save_with_slots());

  write_text_file(dir_ / "text.ps2", "just some text, not a card");
  pick(dir_ / "text.ps2");
  ASSERT_TRUE(ui_.click_text("Export to a PCSX2 memory card...", saves_page()));
  EXPECT_EQ(status(), "Not exported: this is not a formatted PS2 memory card image.");
  EXPECT_EQ(read_text_file(dir_ / "text.ps2"), "just some text, not a card");
  expect_clean();
}

// The folder has an icon but no save file of its own name. The comparison already says so, and
// going on with the import fails, clears the rows and asks for the card to be picked again.
TEST_F(SavesPages, a_failed_import_empties_the_rows_until_the_card_is_chosen_again) {
  pick(card({{"BESLES-50918", {{"icon.sys", "icon"}}}}));
  answer(true);
  ui_.run(saves_page());
  ASSERT_TRUE(ui_.click_text("Choose a memory card...", saves_page()));
  ASSERT_TRUE(ui_.click_text("Import...", saves_page()));
  EXPECT_TRUE(ui_.shows("no save file named after the folder")) << ui_.all_text();
  ASSERT_TRUE(ui_.click_text("Replace with the card's save", saves_page()));
  EXPECT_EQ(status(), "Not imported: the card folder has no save file named after it.");
  EXPECT_FALSE(ui_.shows("PAL release"));
  ASSERT_TRUE(ui_.click_text("Choose a memory card...", saves_page()));
  EXPECT_TRUE(ui_.shows("PAL release"));
}

// Drawing the page must not create the save file, as the last check shows.
TEST_F(SavesPages, sound_before_the_first_save_shows_only_its_message) {
  ui_.run(sound_page());
  EXPECT_TRUE(ui_.shows("Sound"));
  EXPECT_TRUE(ui_.shows("The game keeps its sound settings in its save file"));
  EXPECT_FALSE(ui_.shows("Music"));
  EXPECT_FALSE(ui_.shows("Restore defaults"));
  EXPECT_FALSE(exists_as_file(save()));
}

// The values sit at fixed offsets: three volumes as floats at 72, 76 and 80, and the mode as one
// byte at 84. No yes is set in this test, so none of these writes depends on a question.
TEST_F(SavesPages, a_slider_writes_once_on_release_and_only_the_first_write_backs_up) {
  std::string bytes = make_save();
  // 0.456 is 45.6 %, which shows as 46 %. As it is no whole percentage, a write made merely by
  // showing it would change the bytes.
  put_float(bytes, 72, 0.456f);
  write_text_file(save(), bytes);
  ui_.run(sound_page());
  EXPECT_TRUE(ui_.shows("46 %")) << ui_.all_text();
  EXPECT_TRUE(ui_.shows("Stereo"));
  EXPECT_TRUE(ui_.shows("Sound effects"));
  EXPECT_TRUE(ui_.shows("These are the game's own settings"));

  const HarnessItem* slider = ui_.item_under_text("46 %");
  ASSERT_NE(slider, nullptr);
  // Copied, so that the drag does not depend on the item pointer after more frames are drawn.
  const ImRect rect = slider->rect;
  ImGuiIO& io = ImGui::GetIO();
  // ImGui sees a press or a release as a change between frames, so hover, press, move and release
  // each get frames of their own. Joining them would lose the drag.
  io.MousePos = rect.GetCenter();
  ui_.run(sound_page(), 1);
  io.MouseDown[0] = true;
  ui_.run(sound_page(), 2);
  io.MousePos.x = rect.Min.x + rect.GetWidth() * 0.2f;
  ui_.run(sound_page(), 3);
  EXPECT_EQ(read_text_file(save()), bytes);  // nothing written while held
  EXPECT_EQ(status(), sentinel);
  io.MouseDown[0] = false;
  ui_.run(sound_page(), 2);
  EXPECT_EQ(status(), "Saved into the game's save file; the game uses it from its next start.");
  const std::string after = read_text_file(save());
  const float music = get_float(after, 72);
  // The slider's grab has a width of its own, so the exact value at 20 % of the track is not
  // assumed; the test takes it from the file.
  const int shown = volume_percent(music);
  EXPECT_LT(shown, 46);
  // The stored value is a whole percentage divided by 100, with no fraction left from the mouse
  // position.
  EXPECT_EQ(music, float(shown) / 100.0f);
  EXPECT_TRUE(ui_.shows(std::to_string(shown) + " %"));
  EXPECT_TRUE(read_save_summary(save()).checksum_ok);
  EXPECT_EQ(backups(), 1u);

  // Picking the mode already shown writes nothing; another one writes at once, with no second backup.
  post_status(sentinel);
  // The first click opens the list and the second, limited to the popup, picks from it, since the
  // same word is also on the closed box.
  ASSERT_TRUE(ui_.click_text("Stereo", sound_page()));
  ASSERT_TRUE(ui_.click_text("Stereo", sound_page(), ImGuiHarness::in_popup));
  EXPECT_EQ(status(), sentinel);
  ASSERT_TRUE(ui_.click_text("Stereo", sound_page()));
  ASSERT_TRUE(ui_.click_text("Surround", sound_page(), ImGuiHarness::in_popup));
  EXPECT_EQ(status(), "Saved into the game's save file; the game uses it from its next start.");
  // The mode byte is 1 for stereo and 2 for surround; the last test uses 0 for mono.
  EXPECT_EQ(read_text_file(save())[84], 2);
  EXPECT_EQ(backups(), 1u);

  ASSERT_TRUE(ui_.click_text("Restore defaults", sound_page()));
  const std::string defaults = read_text_file(save());
  EXPECT_EQ(get_float(defaults, 72), 0.9f);
  EXPECT_EQ(get_float(defaults, 76), 0.9f);
  EXPECT_EQ(get_float(defaults, 80), 0.9f);
  EXPECT_EQ(defaults[84], 1);
  // Three writes by now, and still just the backup made before the first.
  EXPECT_EQ(backups(), 1u);
  expect_clean();
}

// A slider limits a drag by itself, but typed text can go past its ends, so the limit must also
// hold there.
TEST_F(SavesPages, a_volume_typed_into_a_slider_stays_within_0_to_100) {
  write_text_file(save(), make_save());
  ui_.run(sound_page());
  ImGuiIO& io = ImGui::GetIO();
  io.KeyCtrl = true;  // Ctrl+click turns the slider into a text field
  // All three volumes show 90 %; the click lands on the first, the one stored at 72.
  ASSERT_TRUE(ui_.click_text("90 %", sound_page()));
  io.KeyCtrl = false;
  for (char c : std::string("150")) io.AddInputCharacter(c);
  // Gives the text field a frame to take in the digits before Enter arrives.
  ui_.run(sound_page(), 1);
  io.KeysDown[ImGuiKey_Enter] = true;
  ui_.run(sound_page(), 1);
  io.KeysDown[ImGuiKey_Enter] = false;
  ui_.run(sound_page(), 2);
  EXPECT_EQ(status(), "Saved into the game's save file; the game uses it from its next start.");
  // 150 is cut to 100 and stored as 1.0.
  EXPECT_EQ(get_float(read_text_file(save()), 72), 1.0f);
  EXPECT_TRUE(ui_.shows("100 %")) << ui_.all_text();
  EXPECT_FALSE(ui_.shows("150 %"));
}

// First another writer changes the file under the open page, then the file vanishes before a
// write.
TEST_F(SavesPages, sound_follows_the_game_within_2_seconds_and_reports_a_failed_write) {
  write_text_file(save(), make_save());
  ui_.run(sound_page());
  EXPECT_TRUE(ui_.shows("90 %"));
  std::string bytes = make_save();
  // Changes the third volume and the mode together, as the game would, without touching the view.
  put_float(bytes, 80, 0.3f);
  bytes[84] = 0;
  write_text_file(save(), bytes);
  // The page reads the file again every 2 seconds.
  EXPECT_TRUE(wait_until([&] { return ui_.run(sound_page()), ui_.shows("30 %"); }, std::chrono::seconds(10)))
      << ui_.all_text();
  EXPECT_TRUE(ui_.shows("Mono"));

  // The page still shows what it last read, so the button can be clicked although the file has
  // gone.
  fs::remove(save());
  ASSERT_TRUE(ui_.click_text("Restore defaults", sound_page()));
  EXPECT_EQ(status(), "The sound settings were not saved: the save file is missing or not of the right size.");
  // A failed write must not leave a new file behind.
  EXPECT_FALSE(exists_as_file(save()));
}
