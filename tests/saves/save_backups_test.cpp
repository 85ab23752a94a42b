/*
 * Runs the save backup code against real files in a temporary folder: making backups, listing
 * them, restoring one and deleting a slot. The tests share a fixture with the paths of a save and
 * its backups folder, neither of which exists until something writes it. Restoring and deleting
 * back up the save before they replace it, so the tests look at both the save and the list after a
 * call. Failures are provoked by a file standing where a folder must go, or a folder where the
 * temporary file must go.
 */
#include "saves/save_backups.h"

#include "platform/files.h"
#include "save_fixtures.h"
#include "saves/save_file.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

using namespace fixtures;

namespace {

// The paths are built from dir in member initialisers, so dir must stay declared before them.
// GoogleTest makes a new fixture for each test, so no error text carries over.
struct SaveFolders : ::testing::Test {
  TempFolder dir;
  fs::path save = dir / "game" / "mc0" / "BESLES-50918" / "BESLES-50918";
  fs::path backups = dir / "saves" / "backups";
  std::string error;

  // Keeps the order list_backups gives, so comparing the result with a list checks the order as
  // well as the names.
  std::vector<std::string> backup_names() {
    std::vector<std::string> names;
    for (const BackupEntry& b : list_backups(backups)) names.push_back(b.name);
    return names;
  }
};

}  // namespace

TEST(BackupTimeStamp, is_local_time_with_seconds) {
  // The stamp is local time, so the zone is pinned: 1739557805 is 18:30:05 on 14 February 2025 in
  // UTC. The tzset call makes the C library take up the changed TZ.
  ScopedEnv tz("TZ", "UTC");
  tzset();
  EXPECT_EQ(backup_time_stamp(1739557805), "20250214-183005");
}

TEST_F(SaveFolders, backups_in_the_same_second_get_numbered_and_the_newest_is_listed_first) {
  EXPECT_TRUE(list_backups(backups).empty());  // the folder does not exist yet
  write_text_file(save, "first");
  fs::path a = back_up_save_stamped(save, backups, "20250214-183005", error);
  write_text_file(save, "second");
  fs::path b = back_up_save_stamped(save, backups, "20250214-183005", error);
  fs::path c = back_up_save_stamped(save, backups, "20250214-183005", error);
  // Made last but with the earliest stamp: it must be listed last, so the order follows the stamp
  // and not the order of making.
  fs::path d = back_up_save_stamped(save, backups, "20250213-090000", error);
  EXPECT_EQ(a.filename(), "BESLES-50918.bak-20250214-183005");
  EXPECT_EQ(b.filename(), "BESLES-50918.bak-20250214-183005-2");
  EXPECT_EQ(c.filename(), "BESLES-50918.bak-20250214-183005-3");
  EXPECT_EQ(read_text_file(a), "first");
  EXPECT_EQ(read_text_file(b), "second");
  EXPECT_EQ(backup_names(), (std::vector<std::string>{"BESLES-50918.bak-20250214-183005-3", "BESLES-50918.bak-20250214-183005-2",
                                                      "BESLES-50918.bak-20250214-183005", "BESLES-50918.bak-20250213-090000"}));
  EXPECT_EQ(list_backups(backups)[0].path, c);
  (void)d;
}

TEST_F(SaveFolders, a_backup_with_the_real_clock_names_the_current_time) {
  write_text_file(save, "x");
  // The clock may pass to the next second during the call, so the stamp from just before it and
  // the one from just after are both accepted.
  const std::time_t before = std::time(nullptr);
  fs::path made = back_up_save(save, backups, error);
  const std::time_t after = std::time(nullptr);
  ASSERT_FALSE(made.empty()) << error;
  const std::string name = made.filename().string();
  EXPECT_TRUE(name == "BESLES-50918.bak-" + backup_time_stamp(before) ||
              name == "BESLES-50918.bak-" + backup_time_stamp(after))
      << name;
}

// The game's start keeps one copy of each state the save was in, not one per start.
TEST_F(SaveFolders, before_the_game_a_backup_is_made_only_when_the_save_differs_from_the_newest) {
  // An empty path comes back both when nothing needed a backup and when one failed; the error text
  // tells the two apart.
  EXPECT_TRUE(back_up_before_game(save, backups, error).empty());
  EXPECT_TRUE(error.empty()) << "no save file yet: nothing to keep";
  EXPECT_TRUE(backup_names().empty());

  write_text_file(save, make_save(1));
  const fs::path first = back_up_before_game(save, backups, error);
  ASSERT_FALSE(first.empty()) << error;
  EXPECT_EQ(list_backups(backups).at(0).reason, BackupReason::before_game);
  EXPECT_EQ(read_text_file(first), make_save(1));
  EXPECT_TRUE(back_up_before_game(save, backups, error).empty()) << "the same bytes as the newest";
  EXPECT_EQ(backup_names().size(), 1u);

  // Played since: the next start keeps the new state, whatever the newest backup was made for.
  write_text_file(save, make_save(2));
  // The year 2999 sorts after the real clock's stamps, so this backup counts as the newest. It
  // holds make_save(2), as the save does now, so the next start has nothing new to keep.
  back_up_save_stamped(save, backups, "29990101-000000", error, BackupReason::by_hand);
  EXPECT_TRUE(back_up_before_game(save, backups, error).empty()) << "the newest, by hand, holds it already";
  write_text_file(save, make_save(3));
  ASSERT_FALSE(back_up_before_game(save, backups, error).empty()) << error;
  EXPECT_EQ(backup_names().size(), 3u);

  // A backup that cannot be written is reported, with nothing made.
  fs::remove_all(backups);
  write_text_file(backups, "a file where the folder goes");
  EXPECT_TRUE(back_up_before_game(save, backups, error).empty());
  EXPECT_NE(error.find("the backup could not be written to"), std::string::npos) << error;
}

TEST_F(SaveFolders, only_the_save_files_backups_are_listed) {
  write_text_file(backups / "BESLES-50918.bak-20250101-000000", "a");
  write_text_file(backups / "shortcuts.vdf.bak-20250101-000000", "b");
  write_text_file(backups / "notes.txt", "c");
  write_text_file(backups / ".bak", "d");
  write_text_file(backups / "X.bak-1" / "inside.bak-2", "e");  // a subfolder named like a backup
  // What a crash mid-backup leaves: the temporary the backup is written through, and its own temporary.
  write_text_file(backups / "BESLES-50918.bak-20250102-000000.tmp", "f");
  write_text_file(backups / "BESLES-50918.bak-20250102-000000.tmp.tmp", "g");
  write_text_file(backups / "BESLES-50918.bak-x" / "inside", "h");  // a folder named like a save's backup
  // Another file's backup (Steam's, where older versions kept it) is no save: left out, and left alone.
  EXPECT_EQ(backup_names(), (std::vector<std::string>{"BESLES-50918.bak-20250101-000000"}));
  EXPECT_EQ(read_text_file(backups / "shortcuts.vdf.bak-20250101-000000"), "b");
}

TEST_F(SaveFolders, a_backup_that_cannot_be_written_says_where) {
  write_text_file(save, "x");
  write_text_file(dir / "saves", "a file where the folder should be");
  EXPECT_TRUE(back_up_save(save, backups, error).empty());
  EXPECT_EQ(error, "the backup could not be written to " + backups.string());
  EXPECT_TRUE(back_up_save(dir / "no-save", dir / "other", error).empty());  // nothing to copy

  // A folder that cannot be looked into (here a link to itself) ends the search for a free name.
  ASSERT_EQ(run_shell("ln -s loop " + shell_quote((dir / "loop").string())), 0);  // the Linux side's link under Wine
  // The link's target is its own name, so looking up a path through it fails instead of answering
  // that nothing is there. A search that took this failure for a name in use would try number
  // after number without end.
  EXPECT_TRUE(back_up_save(save, dir / "loop" / "backups", error).empty());
  EXPECT_EQ(error, "the backup could not be written to " + (dir / "loop" / "backups").string());
}

TEST_F(SaveFolders, restore_puts_a_backup_back_after_backing_up_the_current_save) {
  std::string old_save = make_save(1), wanted = make_save(2);
  wanted[10] ^= 1;  // a wrong check sum does not stop a restore
  write_text_file(save, old_save);
  write_text_file(dir / "chosen.bak-1", wanted);
  ASSERT_TRUE(restore_backup(dir / "chosen.bak-1", save, backups, error)) << error;
  EXPECT_EQ(read_text_file(save), wanted);
  auto list = list_backups(backups);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(read_text_file(list[0].path), old_save);
  EXPECT_FALSE(read_save_summary(save).checksum_ok);
}

TEST_F(SaveFolders, restore_without_a_save_file_creates_its_folders_and_makes_no_backup) {
  write_text_file(dir / "chosen.bak-1", make_save(4));
  ASSERT_TRUE(restore_backup(dir / "chosen.bak-1", save, backups, error)) << error;
  EXPECT_EQ(read_text_file(save), make_save(4));
  EXPECT_TRUE(list_backups(backups).empty());
}

TEST_F(SaveFolders, restore_refuses_a_backup_that_is_not_a_save_file) {
  write_text_file(save, "current");
  write_text_file(backups / "shortcuts.vdf.bak-20250101-000000", "\0shortcuts\0");
  // The chosen file is judged before the current save is backed up, so a refusal changes neither
  // the save nor the list. A missing file gets the same message.
  EXPECT_FALSE(restore_backup(backups / "shortcuts.vdf.bak-20250101-000000", save, backups, error));
  EXPECT_EQ(error, "the backup is not a save file of the right size");
  EXPECT_FALSE(restore_backup(dir / "missing", save, backups, error));
  EXPECT_EQ(error, "the backup is not a save file of the right size");
  EXPECT_EQ(read_text_file(save), "current");
  EXPECT_TRUE(list_backups(backups).empty());  // no backup of the save was made
}

TEST_F(SaveFolders, restore_stops_when_the_backup_fails_or_the_write_fails) {
  write_text_file(save, "current");
  write_text_file(dir / "chosen.bak-1", make_save());
  write_text_file(dir / "saves", "blocks the backups folder");
  // A failed backup ends the restore before the write, so the current save is not replaced while
  // no copy of it exists.
  EXPECT_FALSE(restore_backup(dir / "chosen.bak-1", save, backups, error));
  EXPECT_EQ(error, "the backup could not be written to " + backups.string());
  EXPECT_EQ(read_text_file(save), "current");

  fs::path other_backups = dir / "b2";
  // The save is written through a file of its name plus ".tmp", and a folder there with something
  // in it blocks that. The write comes after the backup, so the backup is already made when it
  // fails.
  fs::create_directories(with_suffix(save, ".tmp") / "x");
  EXPECT_FALSE(restore_backup(dir / "chosen.bak-1", save, other_backups, error));
  EXPECT_EQ(error, "the save file could not be written (is the game running?)");
  EXPECT_EQ(read_text_file(save), "current");
  EXPECT_EQ(list_backups(other_backups).size(), 1u);  // the backup made for it stays
}

TEST_F(SaveFolders, deleting_a_slot_keeps_the_other_eight_and_mends_the_check_sum) {
  std::string original = make_save(9);
  // Each slot is in use with its own number as its place, so a slot moved or mixed up with a
  // neighbour would show in the comparisons below.
  for (int k = 1; k <= 9; ++k) set_slot(original, k, {1, 0, std::uint32_t(k), 0, 10, 100});
  original[1] ^= 0x55;  // a check sum that was wrong before
  write_text_file(save, original);
  ASSERT_TRUE(delete_slot(save, 3, backups, error)) << error;
  const std::string after = read_text_file(save);
  ASSERT_EQ(after.size(), save_file_size);
  const std::size_t b3 = slot_base(3);
  // Starts at byte 4 because the first four bytes hold the check sum, which the deletion
  // recalculates. With the next check this covers every other byte outside slot 3.
  EXPECT_EQ(after.substr(4, b3 - 4), original.substr(4, b3 - 4));
  EXPECT_EQ(after.substr(b3 + save_slot_size), original.substr(b3 + save_slot_size));
  std::string empty(save_slot_size, '\0');
  // An emptied slot is not all zeros: the four bytes at offset 216 are all ones.
  put_u32(empty, 216, 0xFFFFFFFF);
  EXPECT_EQ(after.substr(b3, save_slot_size), empty);
  SaveSummary s = read_save_summary(save);
  EXPECT_TRUE(s.checksum_ok);
  // delete_slot counts from 1 and the summary from 0, so slot 3 is slots[2] and its neighbours are
  // slots[1] and slots[3].
  EXPECT_FALSE(s.slots[2].in_use);
  EXPECT_TRUE(s.slots[1].in_use && s.slots[3].in_use);
  ASSERT_EQ(list_backups(backups).size(), 1u);
  EXPECT_EQ(read_text_file(list_backups(backups)[0].path), original);
}

TEST_F(SaveFolders, a_rewritten_save_keeps_its_permissions) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows files have no permission bits to keep";
#else
  std::string original = make_save();
  set_slot(original, 1, {1});
  write_text_file(save, original);
  // Narrower than what a new file usually gets, so a replacement that did not take over the old
  // file's permissions would show.
  const auto private_mode = fs::perms::owner_read | fs::perms::owner_write;
  fs::permissions(save, private_mode);
  ASSERT_TRUE(delete_slot(save, 1, backups, error)) << error;
  EXPECT_EQ(fs::status(save).permissions(), private_mode);
  ASSERT_TRUE(restore_backup(list_backups(backups)[0].path, save, backups, error)) << error;
  EXPECT_EQ(fs::status(save).permissions(), private_mode);
  EXPECT_EQ(read_text_file(save), original);
#endif
}

TEST_F(SaveFolders, deleting_fails_with_its_message_and_changes_nothing) {
  std::string original = make_save();
  set_slot(original, 1, {1});
  set_slot(original, 2, {2});
  refresh_save_checksum(original);
  struct Case {
    int slot;
    const char* error;
  } cases[] = {{0, "no such saved game"}, {10, "no such saved game"}, {2, "that saved game is empty"},
               {3, "that saved game is empty"}};
  write_text_file(save, original);
  // Slots run from 1 to 9, so 0 and 10 are the nearest numbers outside. Slot 2 carries the mark 2,
  // which counts as empty just as the untouched slot 3 does.
  for (const Case& c : cases) {
    EXPECT_FALSE(delete_slot(save, c.slot, backups, error));
    EXPECT_EQ(error, c.error);
  }
  EXPECT_EQ(read_text_file(save), original);
  EXPECT_TRUE(list_backups(backups).empty());

  write_text_file(save, original.substr(0, save_file_size - 1));
  EXPECT_FALSE(delete_slot(save, 1, backups, error));
  EXPECT_EQ(error, "the save file is missing or not of the right size");
  EXPECT_FALSE(delete_slot(dir / "missing", 1, backups, error));
  EXPECT_EQ(error, "the save file is missing or not of the right size");

  write_text_file(save, original);
  write_text_file(dir / "saves", "blocks the backups folder");
  // The size is right again and slot 1 is in use, so the call gets as far as the backup, whose
  // failure must stop it before the slot is cleared.
  EXPECT_FALSE(delete_slot(save, 1, backups, error));
  EXPECT_EQ(error, "the backup could not be written to " + backups.string());
  EXPECT_EQ(read_text_file(save), original);
}
