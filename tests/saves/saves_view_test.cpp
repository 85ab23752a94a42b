/*
 * Drives the saves page's refreshes and actions against files in a temporary folder, and checks
 * the text an action returns, the files it leaves and the state held in a SavesView. A test writes
 * a save, a memory card image or a boot program; a refresh or a card choice then fills the view,
 * and the later actions work on the paths or on rows the view holds. The refreshes are given the
 * time as a number of seconds, so their 2-second interval is tested without waiting.
 */
#include "saves/saves_view.h"

#include "game/game_paths.h"
#include "platform/files.h"
#include "platform/text.h"
#include "save_fixtures.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

using namespace fixtures;

namespace {

// The members are initialised in the order they are declared: dir has to come first because paths
// is built from it, and save and backups from paths. No save is written here, so a test starts
// without one.
struct Installed : ::testing::Test {
  TempFolder dir;
  GamePaths paths{dir.path(), dir / "game", dir / "settings.ini", {}};
  fs::path save = save_file_path(paths.game_dir);
  fs::path backups = backups_folder(paths.root);
  SavesView view;

  // Counts on the disk rather than in the view, so a backup shows up without a refresh.
  std::size_t backup_count() { return list_backups(backups).size(); }
  // The image has one fixed name, so a second call in the same test replaces the first card.
  fs::path write_card(const std::vector<CardFolderSpec>& folders) {
    CardBuilder card(false);
    card.build(folders);
    write_text_file(dir / "card.ps2", card.image());
    return dir / "card.ps2";
  }
};

}  // namespace

TEST_F(Installed, the_paths_follow_the_game_folder_and_root) {
  EXPECT_EQ(save, dir / "game" / "mc0" / "BESLES-50918" / "BESLES-50918");
  EXPECT_EQ(backups, dir / "saves" / "backups");
  EXPECT_EQ(boot_program_path(paths.game_dir), dir / "game" / "SLES_509.18");
}

TEST_F(Installed, refresh_follows_the_disk_every_2_seconds_and_reads_place_names_once_found) {
  refresh_saves(view.saves, paths, false, 10.0);
  EXPECT_FALSE(view.saves.summary.read);
  EXPECT_TRUE(view.saves.places.empty());

  write_text_file(save, make_save());
  write_text_file(paths.game_dir / "SLES_509.18", make_boot_program({{2, "Harbour Gate"}}));
  refresh_saves(view.saves, paths, false, 11.5);
  EXPECT_FALSE(view.saves.summary.read);  // less than 2 seconds
  // Exactly 2.0 seconds after the read at 10.0 counts as due. The call skipped at 11.5 must not
  // restart the interval, or the next read would wait until 13.5.
  refresh_saves(view.saves, paths, false, 12.0);
  EXPECT_TRUE(view.saves.summary.size_ok);
  EXPECT_EQ(view.saves.places.at(2), "Harbour Gate");

  write_text_file(paths.game_dir / "SLES_509.18", make_boot_program({{2, "Changed"}}));
  back_up_action(paths);
  // Only 0.1 seconds have passed, so finding the new backup proves that the forced call did read
  // the disk, and that the old place name was kept on purpose.
  refresh_saves(view.saves, paths, true, 12.1);  // forced
  EXPECT_EQ(view.saves.backups.size(), 1u);
  EXPECT_EQ(view.saves.places.at(2), "Harbour Gate");  // read once per run
}

TEST_F(Installed, slot_delete_backup_and_restore_report_in_the_status_texts) {
  std::string original = make_save();
  set_slot(original, 4, {1});
  // Worked out after the slot is filled, so that the checksum belongs to the bytes written to
  // disk.
  refresh_save_checksum(original);
  write_text_file(save, original);

  EXPECT_EQ(delete_question(4), "Delete saved game 4? A backup of the save file is made first.");
  EXPECT_EQ(delete_slot_action(paths, 4),
            "Saved game 4 deleted (a backup is in " + path_to_utf8(fs::path("saves") / "backups") + ").");
  // An empty slot is refused before a backup is made, which is why the count below stays at 1.
  EXPECT_EQ(delete_slot_action(paths, 4), "Not deleted: that saved game is empty.");
  EXPECT_EQ(backup_count(), 1u);

  const std::string made = back_up_action(paths);
  // With a start position of 0, rfind can only match at the very beginning, so this is a prefix
  // test. The rest of the name differs from run to run.
  ASSERT_EQ(made.rfind("Backed up as BESLES-50918.bak-", 0), 0u) << made;
  EXPECT_EQ(backup_count(), 2u);

  refresh_saves(view.saves, paths, true, 0);
  view.chosen_backup = "BESLES-50918.bak-00000000-000000";  // gone: the newest is chosen
  const BackupEntry* chosen = chosen_backup(view);
  ASSERT_NE(chosen, nullptr);
  EXPECT_EQ(chosen->name, view.saves.backups.front().name);
  // The list runs from newest to oldest. This is a copy, so it does not depend on the view's list
  // staying as it is.
  const BackupEntry oldest = view.saves.backups.back();  // the one taken before the delete
  view.chosen_backup = oldest.name;
  EXPECT_EQ(chosen_backup(view)->name, oldest.name);
  EXPECT_EQ(restore_question(oldest), "Put " + oldest.name + " back as the save file? The current one is backed up first.");
  EXPECT_EQ(restore_action(paths, oldest), "Restored " + oldest.name + ".");
  // The first backup was taken while slot 4 was still filled, so restoring it undoes the delete
  // byte for byte.
  EXPECT_EQ(read_text_file(save), original);

  // Three bytes from another kind of file in the same folder: the size check has to turn it away
  // before the save is touched.
  write_text_file(backups / "shortcuts.vdf.bak-1", "vdf");
  EXPECT_EQ(restore_action(paths, {backups / "shortcuts.vdf.bak-1", "shortcuts.vdf.bak-1"}),
            "Not restored: the backup is not a save file of the right size.");

  // With the save gone there is nothing to copy, and the message names the folder the copy was
  // meant for.
  fs::remove(save);
  EXPECT_EQ(back_up_action(paths), "No backup: the backup could not be written to " + backups.string() + ".");
}

TEST_F(Installed, choosing_a_card_keeps_the_games_folders_in_card_order) {
  // The middle folder is not the game's and is dropped. Rows are therefore numbered 0 and 1,
  // although the folders stand at 0 and 2 on the card.
  const fs::path card = write_card({{"BASLUS-20764", {{"BASLUS-20764", "us"}}},
                                    {"BASLUS-11111", {{"BASLUS-11111", "other"}}},
                                    {"BESLES-50918", {{"BESLES-50918", make_save()}}}});
  EXPECT_EQ(choose_card_action(view, card), "");
  ASSERT_EQ(view.card_saves.size(), 2u);
  EXPECT_EQ(card_row_text(view.card_saves[0], card), "BASLUS-20764  (US release, on card.ps2)");
  EXPECT_EQ(card_row_text(view.card_saves[1], card), "BESLES-50918  (PAL release, on card.ps2)");
  EXPECT_EQ(view.card_path, card);

  EXPECT_EQ(import_question(view.card_saves[1]),
            "Replace the save data here with BESLES-50918 from the card? The current save is backed up first.");
  // The number is an index into card_saves, not a position on the card. No save exists here yet,
  // so the import also has to work with nothing to back up.
  EXPECT_EQ(import_action(view, paths, 1), "Imported BESLES-50918.");
  EXPECT_TRUE(view.card_saves.empty());
  EXPECT_EQ(read_text_file(save), make_save());
}

TEST_F(Installed, cards_without_the_game_or_unreadable_ones_say_so_and_offer_nothing) {
  const fs::path other = write_card({{"BASLUS-11111", {{"BASLUS-11111", "other"}}}});
  EXPECT_EQ(choose_card_action(view, other), "This card holds no save of the game.");
  EXPECT_TRUE(view.card_saves.empty());

  write_text_file(dir / "text.ps2", std::string(600, 't'));
  // A row left over from an earlier card: a failed read has to clear it, or it could be imported
  // from the wrong card.
  view.card_saves.push_back({"BESLES-50918", {}});
  EXPECT_EQ(choose_card_action(view, dir / "text.ps2"), "The card cannot be read: this is not a formatted PS2 memory card image.");
  EXPECT_TRUE(view.card_saves.empty());
}

TEST_F(Installed, a_failed_import_still_empties_the_rows) {
  // The folder's name is enough for the card to be accepted, but the import needs a file of that
  // same name inside it, so only the second step fails.
  const fs::path card = write_card({{"BESLES-50918", {{"icon.sys", "icon"}}}});
  ASSERT_EQ(choose_card_action(view, card), "");
  EXPECT_EQ(import_action(view, paths, 0), "Not imported: the card folder has no save file named after it.");
  EXPECT_TRUE(view.card_saves.empty());
  EXPECT_EQ(choose_card_action(view, card), "");
  EXPECT_EQ(view.card_saves.size(), 1u);
}

TEST_F(Installed, sound_values_follow_the_file_unless_a_widget_is_held) {
  refresh_sound(view.sound, save, 0.0, false);
  EXPECT_FALSE(view.sound.read_ok);

  std::string bytes = make_save();
  put_float(bytes, 72, 0.456f);
  write_text_file(save, bytes);
  refresh_sound(view.sound, save, 1.0, false);
  EXPECT_FALSE(view.sound.read_ok);  // not yet 2 seconds
  // This is 2.5 seconds after the first try at 0.0. The music volume at offset 72 is 0.456, shown
  // as 46 percent.
  refresh_sound(view.sound, save, 2.5, false);
  ASSERT_TRUE(view.sound.read_ok);
  EXPECT_EQ(volume_percent(view.sound.edited.music), 46);

  // The page's edit stays while the file is unchanged...
  view.sound.edited.effects = 0.1f;
  // Due again, 2.5 seconds after the last read, so the edit survives because the file is unchanged
  // and not because the read was skipped.
  refresh_sound(view.sound, save, 5.0, false);
  EXPECT_EQ(view.sound.edited.effects, 0.1f);
  // ...and the game's change replaces it, but not while a slider is held.
  put_float(bytes, 80, 0.3f);
  write_text_file(save, bytes);
  refresh_sound(view.sound, save, 8.0, true);
  EXPECT_EQ(view.sound.edited.speech, 0.9f);
  // Only 0.1 seconds after the held call, yet the file is read: a call made while a slider is held
  // does not start the interval over. The whole set is replaced, so the edited effects volume goes
  // from 0.1 back to the file's 0.9.
  refresh_sound(view.sound, save, 8.1, false);
  EXPECT_EQ(view.sound.edited.speech, 0.3f);
  EXPECT_EQ(view.sound.edited.effects, 0.9f);
}

TEST_F(Installed, sound_writes_back_up_only_the_first_time_in_a_run) {
  write_text_file(save, make_save());
  refresh_sound(view.sound, save, 0.0, false);
  // 45 and 100 are exact as floats, so the quotient is rounded once and equals 0.45f. That lets
  // the check below compare exactly after the trip through the file.
  view.sound.edited.music = 45 / 100.0f;
  EXPECT_EQ(write_sound_action(view.sound, paths), "Saved into the game's save file; the game uses it from its next start.");
  view.sound.edited.output = 3;
  EXPECT_EQ(write_sound_action(view.sound, paths), "Saved into the game's save file; the game uses it from its next start.");
  EXPECT_EQ(backup_count(), 1u);
  const std::string after = read_text_file(save);
  EXPECT_EQ(get_float(after, 72), 0.45f);
  EXPECT_EQ(after[84], 3);
  EXPECT_EQ(view.sound.last_read, view.sound.edited);

  // A failed write leaves the page's values alone, so the chosen output is still 3 afterwards.
  write_text_file(save, "short");
  EXPECT_EQ(write_sound_action(view.sound, paths),
            "The sound settings were not saved: the save file is missing or not of the right size.");
  EXPECT_EQ(view.sound.edited.output, 3);
}

TEST_F(Installed, the_first_sound_write_fails_when_its_backup_fails) {
  write_text_file(save, make_save());
  // A plain file takes the name of the parent folder, so the backups folder cannot be created. The
  // save must then stay unwritten, and backup_made stays false because the run still has no
  // backup.
  write_text_file(dir / "saves", "blocks the backups folder");
  view.sound.edited.music = 0.2f;
  EXPECT_EQ(write_sound_action(view.sound, paths),
            "The sound settings were not saved: the backup could not be written to " + backups.string() + ".");
  EXPECT_FALSE(view.sound.backup_made);
  EXPECT_EQ(read_text_file(save), make_save());
}

// 0.125 is exact in binary and gives 12.5, which becomes 13 where rounding to even would give 12.
// An output number past the known ones, such as 7, takes the last name.
TEST(SoundText, volumes_round_halves_away_and_outputs_are_named) {
  EXPECT_EQ(volume_percent(0.456f), 46);
  EXPECT_EQ(volume_percent(0.454f), 45);
  EXPECT_EQ(volume_percent(0.9f), 90);
  EXPECT_EQ(volume_percent(0.125f), 13);  // exactly 12.5
  EXPECT_EQ(volume_percent(1.0f), 100);
  EXPECT_STREQ(output_name(0), "Mono");
  EXPECT_STREQ(output_name(1), "Stereo");
  EXPECT_STREQ(output_name(2), "Surround");
  EXPECT_STREQ(output_name(3), "Digital");
  EXPECT_STREQ(output_name(7), "Digital");
}
