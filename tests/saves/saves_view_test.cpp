/*
 * Checks the actions and texts behind the saves page without drawing it: the tests write a save, a
 * boot program or a memory card into a throw-away folder, call an action, then compare its status
 * text and the bytes on disk. What lasts between calls sits in a SavesView: the backups list, the
 * rows of the chosen card, the open comparison, the Undo offer and the sound values. Refreshes
 * take the time as a number of seconds, so a test sets the clock by hand. Actions given just the
 * paths change the disk and not the view, so a forced refresh comes before a look at view.saves.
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

// The members build on each other in the order they are declared: paths needs dir, and save and
// backups need paths. Moving one above what it reads would use an object that is not constructed
// yet.
struct Installed : ::testing::Test {
  TempFolder dir;
  GamePaths paths{dir.path(), dir / "game", dir / "settings.ini", {}};
  fs::path save = save_file_path(paths.game_dir);
  fs::path backups = backups_folder(paths.root);
  SavesView view;

  // Lists the folder on disk again at each call, so it counts new backups without a refresh of the
  // view.
  std::size_t backup_count() { return list_backups(backups).size(); }
  // Writes to the same card.ps2 each time, so a second call in one test replaces the first card.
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
  // Exactly 2 seconds after the read at 10.0 is enough. The refused call at 11.5 must not restart
  // the wait, or only 0.5 seconds would have passed here.
  refresh_saves(view.saves, paths, false, 12.0);
  EXPECT_TRUE(view.saves.summary.size_ok);
  EXPECT_EQ(view.saves.places.at(2), "Harbour Gate");

  // The name on disk now differs from the one already read, so the last check can tell a kept name
  // from one that was read again.
  write_text_file(paths.game_dir / "SLES_509.18", make_boot_program({{2, "Changed"}}));
  back_up_action(paths);
  refresh_saves(view.saves, paths, true, 12.1);  // forced
  EXPECT_EQ(view.saves.backups.size(), 1u);
  EXPECT_EQ(view.saves.places.at(2), "Harbour Gate");  // read once per run
}

TEST_F(Installed, slot_delete_backup_and_restore_report_in_the_status_texts) {
  // Pins the time zone, and tzset makes the C library take it up, so that times turned into local
  // time do not depend on the machine running the test.
  ScopedEnv tz("TZ", "UTC");
  tzset();
  std::string original = make_save();
  // Puts slot 4 in use. The checksum is refreshed after the slot is changed, since it has to match
  // the final bytes.
  set_slot(original, 4, {1});
  refresh_save_checksum(original);
  write_text_file(save, original);

  EXPECT_EQ(delete_question(4), "Delete saved game 4? A backup of the save file is made first.");
  const std::string deleted = delete_slot_action(paths, 4);
  // rfind with position 0 can match only at the very start, so a result of 0 means "starts with".
  // The time in the middle of the text varies from run to run, which is why the start and the end
  // are checked apart.
  EXPECT_EQ(deleted.rfind("Saved game 4 deleted (a backup is in " + path_to_utf8(fs::path("saves") / "backups") + ": ", 0), 0u)
      << deleted;
  EXPECT_TRUE(deleted.ends_with(" - before a delete).")) << deleted;
  // The slot is empty by now, so the action refuses before it makes a backup: the count below is
  // still 1.
  EXPECT_EQ(delete_slot_action(paths, 4), "Not deleted: that saved game is empty.");
  EXPECT_EQ(backup_count(), 1u);

  const std::string made = back_up_action(paths);
  EXPECT_EQ(made.rfind("Backed up: ", 0), 0u) << made;
  EXPECT_TRUE(made.ends_with(" - made by hand.")) << made;
  EXPECT_EQ(backup_count(), 2u);

  // Forced, because the two backups were made behind the view's back and the choice below works on
  // its list.
  refresh_saves(view.saves, paths, true, 0);
  view.chosen_backup = "BESLES-50918.bak-00000000-000000";  // gone: the newest is chosen
  const BackupEntry* chosen = chosen_backup(view);
  ASSERT_NE(chosen, nullptr);
  EXPECT_EQ(chosen->name, view.saves.backups.front().name);
  // A copy, so it does not depend on the list staying as it is. The list runs from newest to
  // oldest, which makes back() the first backup taken.
  const BackupEntry oldest = view.saves.backups.back();  // the one taken before the delete
  EXPECT_EQ(oldest.reason, BackupReason::before_delete);
  view.chosen_backup = oldest.name;
  EXPECT_EQ(chosen_backup(view)->name, oldest.name);
  EXPECT_EQ(restore_question(oldest), "Put the backup of " + backup_label(oldest) + " (" + oldest.name +
                                          ") back as the save file? The current one is backed up first.");
  const std::string restored = restore_action(paths, oldest);
  EXPECT_EQ(restored.rfind("Restored the backup of " + backup_label(oldest) + ". The save it replaced is the backup of ", 0), 0u)
      << restored;
  EXPECT_TRUE(restored.ends_with(" - before a restore.")) << restored;
  // This backup was taken before slot 4 was deleted, so putting it back must give the first save
  // again, byte for byte.
  EXPECT_EQ(read_text_file(save), original);

  // Three bytes are enough to be refused: the size of the file is checked before it may replace
  // the save.
  write_text_file(backups / "shortcuts.vdf.bak-1", "vdf");
  EXPECT_EQ(restore_action(paths, {backups / "shortcuts.vdf.bak-1", "shortcuts.vdf.bak-1"}),
            "Not restored: the backup is not a save file of the right size.");

  // With no save to copy, the action gives the same text as for a backup that cannot be written.
  fs::remove(save);
  EXPECT_EQ(back_up_action(paths), "No backup: the backup could not be written to " + backups.string() + ".");
}

// A save whose slots are known: slot n in use for each given progress.
std::string save_with_progress(const std::vector<std::uint32_t>& progress, unsigned seed = 1) {
  // Slots 1 to 9 are emptied first so that nothing make_save put there is counted. Entry i then
  // goes to slot i + 1 with 100 XP per percent: {10, 20} gives slot 2 a progress of 20 % and 2000
  // XP. The list may hold at most nine entries, and the checksum comes last because it depends on
  // the slots.
  std::string bytes = make_save(seed);
  for (int n = 1; n <= 9; ++n) set_slot(bytes, n, {0});
  for (std::size_t i = 0; i < progress.size(); ++i) set_slot(bytes, int(i) + 1, {1, 0, 2, 0, progress[i], 100 * progress[i]});
  refresh_save_checksum(bytes);
  return bytes;
}

TEST_F(Installed, backups_are_listed_by_time_and_reason_with_what_their_slots_hold) {
  ScopedEnv tz("TZ", "UTC");
  tzset();
  // Both backups below get the same stamp on purpose. The second is numbered -2 even though its
  // reason differs, so the number belongs to the stamp and not to the full name.
  write_text_file(save, save_with_progress({45}));
  std::string error;
  ASSERT_FALSE(back_up_save_stamped(save, backups, "20250214-183005", error, BackupReason::before_import).empty());
  write_text_file(save, save_with_progress({12, 78, 30}));
  ASSERT_FALSE(back_up_save_stamped(save, backups, "20250214-183005", error, BackupReason::by_hand).empty());
  write_text_file(backups / "BESLES-50918.bak-20250101-090000", save_with_progress({}));  // named before reasons were kept
  // A file of the wrong size is still listed, with a text in place of its slots, so the player can
  // see that it is there.
  write_text_file(backups / "BESLES-50918.bak-20250301-000000-2.before-game", "short");
  write_text_file(backups / "shortcuts.vdf.bak-20250301-000000", "another file's backup");
  // Its stamp is the newest of all, so if unfinished copies were listed this one would be the
  // first row.
  write_text_file(backups / "BESLES-50918.bak-20250302-000000.before-delete.tmp", "not finished");

  refresh_saves(view.saves, paths, true, 0);
  std::vector<std::string> rows;
  for (const BackupEntry& b : view.saves.backups) rows.push_back(backup_label(b) + " | " + listed_backup_summary(view.saves, b));
  // The order comes from the stamps in the names, not from when the files were written: the
  // January file was written third and is listed last. With equal stamps the higher number comes
  // first. "Furthest" is the largest progress, 78 out of 12, 78 and 30.
  EXPECT_EQ(rows, (std::vector<std::string>{
                      "1 Mar 2025, 00:00:00 (2) - before the game started | not a save file of the right size",
                      "14 Feb 2025, 18:30:05 (2) - made by hand | 3 saved games, the furthest at 78 %",
                      "14 Feb 2025, 18:30:05 - before an import | 1 saved game, at 45 %",
                      "1 Jan 2025, 09:00:00 | no saved games",
                  }));
  EXPECT_EQ(view.saves.backups[1].name, "BESLES-50918.bak-20250214-183005-2.by-hand");
  EXPECT_EQ(backup_count_text(1), "1 backup, the newest first.");
  EXPECT_EQ(backup_count_text(4), "4 backups, the newest first.");
  EXPECT_TRUE(fs::exists(backups / "shortcuts.vdf.bak-20250301-000000"));  // not listed, not touched
}

TEST(BackupNames, read_back_their_time_number_and_reason) {
  struct Case {
    const char* name;
    bool backup;
    const char* label;
  };
  // Two things are decided for each name: whether it is a backup at all, and whether its stamp can
  // be read. A bad stamp such as month 13 does not drop the file from the list; the label falls
  // back to the whole name. An unknown reason is left out while the time is kept.
  const Case cases[] = {
      {"BESLES-50918.bak-20250214-183005", true, "14 Feb 2025, 18:30:05"},
      {"BESLES-50918.bak-20250214-183005-12.before-restore", true, "14 Feb 2025, 18:30:05 (12) - before a restore"},
      {"BESLES-50918.bak-20251231-235959.before-sound", true, "31 Dec 2025, 23:59:59 - before a sound change"},
      {"BESLES-50918.bak-20250214-183005.someday", true, "14 Feb 2025, 18:30:05"},  // a reason this version does not know
      {"BESLES-50918.bak-my copy", true, "BESLES-50918.bak-my copy"},  // renamed by a player: shown as it is
      {"BESLES-50918.bak-20251314-183005", true, "BESLES-50918.bak-20251314-183005"},  // no such month
      {"BESLES-50918.bak-20250214-183005.before-delete.tmp", false, ""},
      {"shortcuts.vdf.bak-20250214-183005", false, ""},
      {"BESLES-50918.bak-", false, ""},
  };
  for (const Case& c : cases) {
    // A fresh entry for each name, so that no time, number or reason is left over from the case
    // before.
    BackupEntry entry;
    ASSERT_EQ(parse_backup_name(c.name, entry), c.backup) << c.name;
    if (c.backup) {
      EXPECT_EQ(backup_label(entry), c.label) << c.name;
    }
  }
}

TEST_F(Installed, undo_puts_back_the_backup_that_the_delete_restore_or_import_made) {
  // Kept as the reference: each of the three undos below must bring back exactly these bytes.
  const std::string before = save_with_progress({10, 20});
  write_text_file(save, before);

  // A delete, then Undo.
  ASSERT_EQ(delete_slot_action(paths, 2, &view.undo).rfind("Saved game 2 deleted", 0), 0u);
  EXPECT_EQ(view.undo.button, "Undo the delete");
  EXPECT_NE(read_text_file(save), before);
  // The undo is itself a restore that first backs up the save it replaces, which is why it adds to
  // the count at the end.
  EXPECT_EQ(undo_action(view, paths).rfind("Undone: the save is back as it was before the delete (the backup of ", 0), 0u);
  EXPECT_EQ(read_text_file(save), before);
  EXPECT_TRUE(view.undo.backup.empty());  // offered once
  EXPECT_EQ(undo_action(view, paths), "");

  // A restore of another save, then Undo.
  write_text_file(dir / "other.bak", save_with_progress({99}, 2));
  // This entry lies outside the backups folder and was never listed. Restoring works from the path
  // in the entry.
  const BackupEntry other{dir / "other.bak", "other.bak"};
  restore_action(paths, other, &view.undo);
  EXPECT_EQ(view.undo.button, "Undo the restore");
  EXPECT_EQ(read_text_file(save), save_with_progress({99}, 2));
  undo_action(view, paths);
  EXPECT_EQ(read_text_file(save), before);

  // An import, then Undo; every step left its backup, and none was lost on the way.
  const fs::path card = write_card({{"BESLES-50918", {{"BESLES-50918", save_with_progress({1, 2, 3}, 3)}}}});
  // The card has to be chosen first, because the import takes a row number in view.card_saves and
  // not a path.
  ASSERT_EQ(choose_card_action(view, card), "");
  const std::string imported = import_action(view, paths, 0);
  EXPECT_EQ(imported.rfind("Imported BESLES-50918. If it was a mistake, press Undo or restore the backup of ", 0), 0u) << imported;
  EXPECT_TRUE(imported.ends_with(" - before an import.")) << imported;
  EXPECT_EQ(view.undo.button, "Undo the import");
  undo_action(view, paths);
  EXPECT_EQ(read_text_file(save), before);
  // Several of these may be made within one second. Numbering equal stamps keeps them from
  // overwriting each other.
  EXPECT_EQ(backup_count(), 6u);  // delete, its undo, restore, its undo, import, its undo

  // A failed change withdraws the offer: Undo is for the change just made.
  delete_slot_action(paths, 1, &view.undo);
  // Makes sure there is an offer to withdraw; without it the last check would pass for an offer
  // that was never made.
  EXPECT_FALSE(view.undo.backup.empty());
  EXPECT_EQ(delete_slot_action(paths, 5, &view.undo), "Not deleted: that saved game is empty.");
  EXPECT_TRUE(view.undo.backup.empty());
}

TEST_F(Installed, the_chosen_backup_stays_chosen_when_a_change_adds_a_newer_one) {
  write_text_file(save, save_with_progress({10, 20}));
  back_up_action(paths);
  refresh_saves(view.saves, paths, true, 0);
  // Nothing sets view.chosen_backup in this test, so the call itself has to leave its pick in the
  // view. If it returned the newest entry and remembered nothing, the backup shown would change as
  // soon as another was made.
  const BackupEntry* shown = chosen_backup(view);  // nothing picked: the newest is shown...
  ASSERT_NE(shown, nullptr);
  // The name is copied because the refresh below renews the list, after which the pointer may no
  // longer be good.
  const std::string shown_name = shown->name;
  delete_slot_action(paths, 1, &view.undo);
  refresh_saves(view.saves, paths, true, 1);
  ASSERT_EQ(view.saves.backups.size(), 2u);
  // Proves that the newer backup really is at the front; otherwise the last check would hold even
  // if the choice had moved.
  ASSERT_NE(view.saves.backups.front().name, shown_name);
  EXPECT_EQ(chosen_backup(view)->name, shown_name);  // ...and stays the one Restore puts back
}

TEST_F(Installed, the_import_compares_the_slots_here_with_the_cards) {
  write_text_file(paths.game_dir / "SLES_509.18", make_boot_program({{2, "Harbour Gate"}}));
  refresh_saves(view.saves, paths, true, 0);
  // Folder 0 holds a save that can be read and folder 1 one of another size, so the two
  // comparisons below take different paths.
  const fs::path card = write_card({{"BESLES-50918", {{"BESLES-50918", save_with_progress({5, 60})}}},
                                    {"BASLUS-20764", {{"BASLUS-20764", "a US save, of another size"}}}});
  ASSERT_EQ(choose_card_action(view, card), "");

  // No save here yet.
  compare_card_folder(view, 0);
  EXPECT_EQ(view.comparing, 0u);
  std::vector<ComparisonRow> rows = comparison_rows(view.saves.summary, view.card_summary, view.saves.places);
  // Ten rows are one about the files followed by the nine slots, so here rows[n] is slot n.
  ASSERT_EQ(rows.size(), 10u);
  EXPECT_EQ(rows[0].here, "no save yet");
  EXPECT_EQ(rows[0].card, "2 saved games");
  EXPECT_EQ(rows[2].slot, "2");
  EXPECT_EQ(rows[2].card, "Jin Varo, Harbour Gate, 60 %, 6000 XP");
  EXPECT_EQ(rows[3].card, "empty");
  EXPECT_EQ(import_question(view.card_saves[0], view.saves.summary, view.card_summary),
            "Replace the save data here (no save yet) with BESLES-50918 from the card (2 saved games)? "
            "The current save is backed up first.");

  // A save here, and the card's US save which is not of this port's size.
  write_text_file(save, save_with_progress({1, 2, 3}));
  refresh_saves(view.saves, paths, true, 1);
  compare_card_folder(view, 1);
  rows = comparison_rows(view.saves.summary, view.card_summary, view.saves.places);
  ASSERT_EQ(rows.size(), 10u);
  EXPECT_EQ(rows[0].here, "3 saved games");
  EXPECT_EQ(rows[0].card, "not of this port's save size: the game would call it damaged");
  EXPECT_EQ(rows[1].here, "Jin Varo, Harbour Gate, 1 %, 100 XP");
  // The slots of a file of the wrong size cannot be read, so their cells are blank and do not say
  // "empty", which would claim a readable slot without a game.
  EXPECT_EQ(rows[1].card, "");
  EXPECT_EQ(import_question(view.card_saves[1], view.saves.summary, view.card_summary),
            "Replace the save data here (3 saved games) with BASLUS-20764 from the card? The current save is backed up first.");

  // Both sides whole: a row per slot and nothing about the files.
  compare_card_folder(view, 0);
  rows = comparison_rows(view.saves.summary, view.card_summary, view.saves.places);
  // With the row about the files gone, the index shifts by one: rows[2] is now slot 3. Here it has
  // 3 % and 300 XP, and on the card it is empty because that save fills two slots.
  ASSERT_EQ(rows.size(), 9u);
  EXPECT_EQ(rows[2].here, "Jin Varo, Harbour Gate, 3 %, 300 XP");
  EXPECT_EQ(rows[2].card, "empty");

  import_action(view, paths, 0);
  // An import empties the card's rows, so a comparison left open would point at a row that is
  // gone.
  EXPECT_EQ(view.comparing, no_comparison);
}

TEST_F(Installed, choosing_a_card_keeps_the_games_folders_in_card_order) {
  const fs::path card = write_card({{"BASLUS-20764", {{"BASLUS-20764", "us"}}},
                                    {"BASLUS-11111", {{"BASLUS-11111", "other"}}},
                                    {"BESLES-50918", {{"BESLES-50918", make_save()}}}});
  EXPECT_EQ(choose_card_action(view, card), "");
  // The folder of another game is dropped and the rest move up, so row 1 below is the third folder
  // on the card.
  ASSERT_EQ(view.card_saves.size(), 2u);
  EXPECT_EQ(card_row_text(view.card_saves[0], card), "BASLUS-20764  (US release, on card.ps2)");
  EXPECT_EQ(card_row_text(view.card_saves[1], card), "BESLES-50918  (PAL release, on card.ps2)");
  EXPECT_EQ(view.card_path, card);

  EXPECT_EQ(import_action(view, paths, 1), "Imported BESLES-50918 (there was no save here before).");
  EXPECT_TRUE(view.card_saves.empty());
  // make_save gives the same bytes for the same arguments, so a second call can stand for what was
  // put on the card.
  EXPECT_EQ(read_text_file(save), make_save());
}

TEST_F(Installed, cards_without_the_game_or_unreadable_ones_say_so_and_offer_nothing) {
  const fs::path other = write_card({{"BASLUS-11111", {{"BASLUS-11111", "other"}}}});
  EXPECT_EQ(choose_card_action(view, other), "This card holds no save of the game.");
  EXPECT_TRUE(view.card_saves.empty());

  write_text_file(dir / "text.ps2", std::string(600, 't'));
  // A row left from an earlier card. Without it the list would be empty anyway, and the check
  // would not show that a failed read clears it.
  view.card_saves.push_back({"BESLES-50918", {}});
  EXPECT_EQ(choose_card_action(view, dir / "text.ps2"), "The card cannot be read: this is not a formatted PS2 memory card image.");
  EXPECT_TRUE(view.card_saves.empty());
}

TEST_F(Installed, a_failed_import_still_empties_the_rows) {
  // The folder has the game's name but no file of that name. Choosing looks at the folder name, so
  // the card is accepted and the fault comes out at the import.
  const fs::path card = write_card({{"BESLES-50918", {{"icon.sys", "icon"}}}});
  ASSERT_EQ(choose_card_action(view, card), "");
  EXPECT_EQ(import_action(view, paths, 0), "Not imported: the card folder has no save file named after it.");
  EXPECT_TRUE(view.card_saves.empty());
  EXPECT_EQ(choose_card_action(view, card), "");
  EXPECT_EQ(view.card_saves.size(), 1u);
}

TEST_F(Installed, sound_values_follow_the_file_unless_a_widget_is_held) {
  // Even a refresh that finds no file starts the 2-second wait: 1.0 is too early and 2.5 is late
  // enough.
  refresh_sound(view.sound, save, 0.0, false);
  EXPECT_FALSE(view.sound.read_ok);

  std::string bytes = make_save();
  put_float(bytes, 72, 0.456f);
  write_text_file(save, bytes);
  refresh_sound(view.sound, save, 1.0, false);
  EXPECT_FALSE(view.sound.read_ok);  // not yet 2 seconds
  refresh_sound(view.sound, save, 2.5, false);
  ASSERT_TRUE(view.sound.read_ok);
  EXPECT_EQ(volume_percent(view.sound.edited.music), 46);

  // The page's edit stays while the file is unchanged...
  view.sound.edited.effects = 0.1f;
  // 2.5 seconds after the last read, so the wait is over and the edit survives because the file
  // has not changed, not because the refresh came too soon.
  refresh_sound(view.sound, save, 5.0, false);
  EXPECT_EQ(view.sound.edited.effects, 0.1f);
  // ...and the game's change replaces it, but not while a slider is held.
  put_float(bytes, 80, 0.3f);
  write_text_file(save, bytes);
  // The wait is over here, but a held widget blocks the refresh. That must not start a new wait,
  // since the call 0.1 seconds later has to pick up the change.
  refresh_sound(view.sound, save, 8.0, true);
  EXPECT_EQ(view.sound.edited.speech, 0.9f);
  refresh_sound(view.sound, save, 8.1, false);
  EXPECT_EQ(view.sound.edited.speech, 0.3f);
  // The new values are taken over as a set: the unsaved 0.1 for the effects gives way to the 0.9
  // in the file, though only the speech had changed there.
  EXPECT_EQ(view.sound.edited.effects, 0.9f);
}

TEST_F(Installed, sound_writes_back_up_only_the_first_time_in_a_run) {
  write_text_file(save, make_save());
  refresh_sound(view.sound, save, 0.0, false);
  view.sound.edited.music = 45 / 100.0f;
  EXPECT_EQ(write_sound_action(view.sound, paths), "Saved into the game's save file; the game uses it from its next start.");
  view.sound.edited.output = 3;
  EXPECT_EQ(write_sound_action(view.sound, paths), "Saved into the game's save file; the game uses it from its next start.");
  // Two writes but one backup, which keeps the save as it was before the first sound change of the
  // run.
  EXPECT_EQ(backup_count(), 1u);
  const std::string after = read_text_file(save);
  EXPECT_EQ(get_float(after, 72), 0.45f);
  EXPECT_EQ(after[84], 3);
  // last_read follows what was just written, so the page's own write does not later look like a
  // change made by the game.
  EXPECT_EQ(view.sound.last_read, view.sound.edited);

  write_text_file(save, "short");
  EXPECT_EQ(write_sound_action(view.sound, paths),
            "The sound settings were not saved: the save file is missing or not of the right size.");
  // A failed write leaves the edit in place, so the player's choice is not lost.
  EXPECT_EQ(view.sound.edited.output, 3);
}

TEST_F(Installed, the_first_sound_write_fails_when_its_backup_fails) {
  write_text_file(save, make_save());
  // A plain file where the parent folder belongs, so the backups folder cannot be created.
  write_text_file(dir / "saves", "blocks the backups folder");
  view.sound.edited.music = 0.2f;
  EXPECT_EQ(write_sound_action(view.sound, paths),
            "The sound settings were not saved: the backup could not be written to " + backups.string() + ".");
  // Stays false after the failure, so the next write must try the backup again and does not go
  // ahead without one.
  EXPECT_FALSE(view.sound.backup_made);
  EXPECT_EQ(read_text_file(save), make_save());
}

TEST(SoundText, volumes_round_halves_away_and_outputs_are_named) {
  EXPECT_EQ(volume_percent(0.456f), 46);
  EXPECT_EQ(volume_percent(0.454f), 45);
  EXPECT_EQ(volume_percent(0.9f), 90);
  // 0.125 has an exact binary form, so this is a true half and shows the direction of the
  // rounding: 12.5 becomes 13.
  EXPECT_EQ(volume_percent(0.125f), 13);  // exactly 12.5
  EXPECT_EQ(volume_percent(1.0f), 100);
  EXPECT_STREQ(output_name(0), "Mono");
  EXPECT_STREQ(output_name(1), "Stereo");
  EXPECT_STREQ(output_name(2), "Surround");
  EXPECT_STREQ(output_name(3), "Digital");
  // A number above the known outputs falls to the last name.
  EXPECT_STREQ(output_name(7), "Digital");
}
