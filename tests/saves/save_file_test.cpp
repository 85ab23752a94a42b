/*
 * Tests the reading of a save file (its size, check sum and slots), the reading and rewriting of
 * its sound settings, and the reading of place names out of an ELF program. The fixtures build the
 * inputs in memory, and many tests patch them at fixed byte offsets. A save's first four bytes
 * hold a check sum of its data, so a test that patches a save must refresh it where a right sum
 * matters. Writing sound settings makes a backup first if a folder is given, then replaces the
 * file through a temporary.
 */
#include "saves/save_file.h"

#include "platform/files.h"
#include "save_fixtures.h"
#include "saves/save_backups.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>

#ifndef _WIN32
#include <sys/resource.h>
#endif

using namespace fixtures;

TEST(SaveChecksum, matches_the_games_register_rules) {
  EXPECT_EQ(save_checksum("123456789"), 0x2DFD2D88u);
  // The common CRC-32 of no bytes is 0 as well, so it takes a non-empty input to tell the two
  // apart.
  EXPECT_EQ(save_checksum(""), 0u);
  // Not the common CRC-32 (0xCBF43926 for the same input).
  EXPECT_NE(save_checksum("123456789"), 0xCBF43926u);
}

TEST(SaveSummary, no_file_is_not_read) {
  TempFolder dir;
  SaveSummary s = read_save_summary(dir / "mc0" / "BESLES-50918" / "BESLES-50918");
  EXPECT_FALSE(s.read);
  EXPECT_FALSE(s.size_ok);
}

TEST(SaveSummary, a_byte_short_or_long_is_read_but_not_decoded) {
  TempFolder dir;
  for (std::size_t size : {save_file_size - 1, save_file_size + 1, std::size_t(0)}) {
    std::string save = make_save();
    // Cuts the save or pads it with bytes of 1. Size 0 is among the cases because an empty file
    // still counts as read.
    save.resize(size, '\x01');
    write_text_file(dir / "save", save);
    SaveSummary s = read_save_summary(dir / "save");
    EXPECT_TRUE(s.read) << size;
    EXPECT_FALSE(s.size_ok) << size;
    EXPECT_FALSE(s.checksum_ok) << size;
    EXPECT_FALSE(s.slots[0].in_use) << size;
  }
}

#if !defined(_WIN32) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// A file of 20 GiB (sparse) where the save or a backup belongs is judged on its first bytes past the right
// size, in a child whose address space is capped at 512 MiB: it is never read whole.
TEST(SaveSummary, a_huge_file_is_not_read_whole) {
  TempFolder dir;
  write_text_file(dir / "save", make_save());
  // The file still begins with a complete save, so its size is the reason it is refused.
  resize_sparse(dir / "save", std::uintmax_t(20) << 30);
  const auto read_in_512_mib = [&dir] {
    const rlimit limit{512u << 20, 512u << 20};
    setrlimit(RLIMIT_AS, &limit);
    const SaveSummary s = read_save_summary(dir / "save");
    SoundSettings sound;
    std::string error;
    const bool sound_read = read_sound_settings(dir / "save", sound);
    const bool restored = restore_backup(dir / "save", dir / "restored", dir / "backups", error);
    // The exit code is 0 only if all three readers turned the file down. The address space limit
    // dies with this child and does not reach the other tests.
    std::_Exit(s.read && !s.size_ok && !sound_read && !restored ? 0 : 1);
  };
  EXPECT_EXIT(read_in_512_mib(), ::testing::ExitedWithCode(0), "");
}
#endif

TEST(SaveSummary, decodes_the_slots_with_a_right_or_wrong_check_sum) {
  TempFolder dir;
  std::string save = make_save();
  // The values are in use, co-op, place, character, progress and experience, in that order. In
  // slot 2 below, a co-op value of 5 reads as true and the character is signed.
  set_slot(save, 1, {1, 0, 7, 0, 42, 1234});
  set_slot(save, 2, {1, 5, 300, -1, 100, 0});
  set_slot(save, 5, {2, 1, 1, 1, 50, 9});  // in-use 2 is empty
  set_slot(save, 9, {1, 0, 0, 2, 99, 0xFFFFFFFF});
  refresh_save_checksum(save);
  write_text_file(dir / "save", save);

  SaveSummary s = read_save_summary(dir / "save");
  ASSERT_TRUE(s.read && s.size_ok);
  EXPECT_TRUE(s.checksum_ok);
  EXPECT_TRUE(s.slots[0].in_use);
  EXPECT_FALSE(s.slots[0].co_op);
  EXPECT_EQ(s.slots[0].place, 7u);
  EXPECT_EQ(s.slots[0].character, 0);
  EXPECT_EQ(s.slots[0].progress, 42u);
  EXPECT_EQ(s.slots[0].experience, 1234u);
  EXPECT_TRUE(s.slots[1].co_op);
  EXPECT_EQ(s.slots[1].character, -1);
  EXPECT_FALSE(s.slots[2].in_use);
  EXPECT_FALSE(s.slots[4].in_use);
  EXPECT_EQ(s.slots[8].experience, 0xFFFFFFFFu);
  EXPECT_EQ(s.slots[8].character, 2);

  save[100] ^= 0x40;  // one flipped byte of game data
  write_text_file(dir / "save", save);
  s = read_save_summary(dir / "save");
  EXPECT_TRUE(s.size_ok);
  EXPECT_FALSE(s.checksum_ok);
  EXPECT_TRUE(s.slots[0].in_use);
  EXPECT_EQ(s.slots[1].place, 300u);
}

TEST(CharacterName, only_the_two_playable_characters_have_names) {
  EXPECT_STREQ(character_name(0), "Jin Varo");
  EXPECT_STREQ(character_name(1), "Bael Tun");
  // Slots can decode to characters such as 2 and -1, as the test above shows, so a caller must be
  // ready for null.
  EXPECT_EQ(character_name(2), nullptr);
  EXPECT_EQ(character_name(-1), nullptr);
}

TEST(PlaceNames, are_read_through_the_place_table_of_the_boot_program) {
  TempFolder dir;
  std::string long_name(60, 'L');
  write_text_file(dir / "SLES_509.18",
                  make_boot_program({{0, "Harbour Gate"}, {3, "Old\tMill\x80"}, {255, long_name}, {9, ""},
                                     {256, "Past the table"}}));
  PlaceNames names = read_place_names(dir / "SLES_509.18");
  // Of the five names given, those of 0, 3 and 255 stay. The tab and the byte 0x80 each become
  // "?", and the 60 letters are cut to 48.
  EXPECT_EQ(names.size(), 3u);
  EXPECT_EQ(names[0], "Harbour Gate");
  EXPECT_EQ(names[3], "Old?Mill?");
  EXPECT_EQ(names[255], std::string(48, 'L'));
  EXPECT_EQ(names.count(9), 0u);  // an empty name is not stored
  EXPECT_EQ(names.count(256), 0u);  // the table has 256 places
}

TEST(PlaceNames, unreadable_or_foreign_programs_give_no_names) {
  TempFolder dir;
  EXPECT_TRUE(read_place_names(dir / "missing").empty());
  EXPECT_TRUE(place_names_from_elf("not an elf file at all, just some text that is long enough to pass").empty());
  EXPECT_TRUE(place_names_from_elf(std::string("\x7F" "ELF", 4)).empty());  // shorter than a header

  // The table points at records outside every loaded segment.
  std::string table(0x4000, '\0');
  // The segment covers 0x4E0000 up to 0x4E4000, so the table at 0x4E1260 can be read, but its
  // entries point to 0x900000 and beyond, where nothing is loaded.
  for (int i = 0; i < 256; ++i) put_u32(table, 0x1260 + 4 * std::size_t(i), 0x00900000 + 32 * std::uint32_t(i));
  EXPECT_TRUE(place_names_from_elf(make_elf({{1, 0x4E0000, table}})).empty());

  // The same bytes in a segment that is not loadable are not read.
  std::string good = make_boot_program({{1, "Harbour Gate"}});
  // An ELF32 header takes 52 bytes and each program header 32, so header 1 starts at byte 84. Its
  // first word is the segment's type.
  put_u32(good, 52 + 32 * 1, 4);  // the data segment becomes a note
  EXPECT_TRUE(place_names_from_elf(good).empty());

  // A program header table past the end of the file.
  std::string cut = make_boot_program({{1, "Harbour Gate"}});
  // Byte 28 holds the offset of the program headers. Adding even one header's 32 bytes to this
  // value in 32 bits would wrap to 0x10 and look as if it lay inside the file.
  put_u32(cut, 28, 0xFFFFFFF0);
  EXPECT_TRUE(place_names_from_elf(cut).empty());
}

TEST(PlaceNames, a_program_of_65535_segments_gives_its_names) {
  TempFolder dir;
  ASSERT_TRUE(make_reproducers(dir.path(), "many-segments.elf"));
  const PlaceNames names = read_place_names(dir / "many-segments.elf");
  ASSERT_EQ(names.size(), 256u);
  // Nine characters and 38 dots make 47, one below the length at which names are cut.
  EXPECT_EQ(names.at(0), "Place 000" + std::string(38, '.'));
  EXPECT_EQ(names.at(255), "Place 255" + std::string(38, '.'));
}

// Segments may overlap: each byte is read from the first segment, in header order, that holds it.
TEST(PlaceNames, each_byte_of_a_name_comes_from_the_first_segment_holding_it) {
  std::string data(0x4000, '\0');
  // Entry 3 of the table, at 0x4E126C, points to a record at 0x4E2000, and the word at byte 28 of
  // that record points to the text at 0x600000. The first segment holds 0x600002 and 0x600003, so
  // "rb" of "Harbour" is read as "ZZ" and the rest comes from the last segment.
  put_u32(data, 0x1260 + 4 * 3, 0x4E2000);
  put_u32(data, 0x2000 + 28, 0x600000);
  const std::string file = make_elf({{1, 0x600002, "ZZ"}, {1, 0x4E0000, data}, {1, 0x600000, std::string("Harbour\0", 8)}});
  EXPECT_EQ(place_names_from_elf(file)[3], "HaZZour");
}

TEST(PlaceNames, a_name_running_off_its_segment_is_cut_there) {
  std::string file = make_boot_program({{4, "Tower"}});
  // Drop the string's terminating zero: the segment ends right after "Tower".
  const std::size_t ph = 52 + 32 * 2;
  // Offset 16 of a program header is the segment's size in the file. It shrinks by one along with
  // the file itself, so the name has no zero to stop at and must end with the segment.
  put_u32(file, ph + 16, get_u32(file, ph + 16) - 1);
  file.pop_back();
  EXPECT_EQ(place_names_from_elf(file)[4], "Tower");
}

TEST(SoundSettings, are_clamped_when_read) {
  TempFolder dir;
  struct Case {
    float stored;
    float read;
  } cases[] = {{0.5f, 0.5f}, {1.5f, 1.0f}, {-0.25f, 0.0f}, {std::numeric_limits<float>::quiet_NaN(), 0.0f},
               {std::numeric_limits<float>::infinity(), 1.0f}};
  for (const Case& c : cases) {
    std::string save = make_save();
    put_float(save, 72, c.stored);
    put_float(save, 76, 0.25f);
    put_float(save, 80, c.stored);
    save[84] = 7;
    write_text_file(dir / "save", save);
    SoundSettings s;
    // The check sum was not refreshed after these edits: the settings are read whether or not it
    // is right. The output value 7 comes back as 3, the highest allowed.
    ASSERT_TRUE(read_sound_settings(dir / "save", s));
    EXPECT_EQ(s.music, c.read) << c.stored;
    EXPECT_EQ(s.effects, 0.25f);
    EXPECT_EQ(s.speech, c.read);
    EXPECT_EQ(s.output, 3);
  }
}

TEST(SoundSettings, a_wrong_size_or_missing_file_leaves_the_output_alone) {
  TempFolder dir;
  SoundSettings s;
  s.music = 0.123f;
  EXPECT_FALSE(read_sound_settings(dir / "missing", s));
  write_text_file(dir / "save", make_save().substr(1));
  EXPECT_FALSE(read_sound_settings(dir / "save", s));
  EXPECT_EQ(s.music, 0.123f);
}

TEST(SoundSettings, writing_changes_only_the_sound_bytes_and_mends_the_check_sum) {
  TempFolder dir;
  std::string save = make_save(3);
  save[0] ^= 0x11;  // a wrong check sum before the write
  write_text_file(dir / "save", save);
  std::string error;
  // Values out of range are clamped on writing too: 2.0 becomes 1.0, NaN becomes 0.0 and output 9
  // becomes 3.
  SoundSettings s{0.45f, 2.0f, std::numeric_limits<float>::quiet_NaN(), 9};
  ASSERT_TRUE(write_sound_settings(dir / "save", s, {}, error)) << error;
  std::string after = read_text_file(dir / "save");
  ASSERT_EQ(after.size(), save_file_size);
  EXPECT_EQ(get_float(after, 72), 0.45f);
  EXPECT_EQ(get_float(after, 76), 1.0f);
  EXPECT_EQ(get_float(after, 80), 0.0f);
  EXPECT_EQ(after[84], 3);
  // The sound settings take bytes 72 to 84: three floats of four bytes and one byte for the
  // output. This check and the next cover everything else but the check sum.
  EXPECT_EQ(after.substr(85), save.substr(85));
  EXPECT_EQ(after.substr(4, 68), save.substr(4, 68));
  EXPECT_TRUE(read_save_summary(dir / "save").checksum_ok);
  EXPECT_FALSE(exists_as_file(dir / "save.tmp"));
  EXPECT_FALSE(exists_as_folder(dir / "backups"));  // no folder given: no backup
}

TEST(SoundSettings, writing_backs_up_first_and_a_failed_backup_writes_nothing) {
  TempFolder dir;
  const std::string save = make_save();
  write_text_file(dir / "save", save);
  std::string error;
  ASSERT_TRUE(write_sound_settings(dir / "save", SoundSettings{0.1f, 0.2f, 0.3f, 0}, dir / "backups", error));
  // Counts every entry in the folder, so a temporary left beside the backup would show as well.
  auto listing = std::distance(fs::directory_iterator(dir / "backups"), fs::directory_iterator());
  EXPECT_EQ(listing, 1);
  EXPECT_EQ(read_text_file(fs::directory_iterator(dir / "backups")->path()), save);

  // The backups folder's place is taken by a file: the backup fails and the save file stays as it was.
  const std::string before = read_text_file(dir / "save");
  write_text_file(dir / "blocked", "x");
  EXPECT_FALSE(write_sound_settings(dir / "save", SoundSettings{}, dir / "blocked", error));
  EXPECT_EQ(error, "the backup could not be written to " + (dir / "blocked").string());
  EXPECT_EQ(read_text_file(dir / "save"), before);
}

TEST(SoundSettings, writing_a_missing_wrong_sized_or_held_file_fails_with_its_message) {
  TempFolder dir;
  std::string error;
  EXPECT_FALSE(write_sound_settings(dir / "missing", SoundSettings{}, {}, error));
  EXPECT_EQ(error, "the save file is missing or not of the right size");
  write_text_file(dir / "save", make_save() + "x");
  error.clear();
  EXPECT_FALSE(write_sound_settings(dir / "save", SoundSettings{}, {}, error));
  EXPECT_EQ(error, "the save file is missing or not of the right size");

  // The replacing write cannot happen: its temporary's name is taken by a folder.
  const std::string save = make_save();
  write_text_file(dir / "held", save);
  fs::create_directory(dir / "held.tmp");
  // With a file inside, the folder cannot be cleared away by a plain remove, so the name stays
  // taken. The save itself is untouched because the new bytes go to the temporary first.
  write_text_file(dir / "held.tmp" / "x", "x");
  error.clear();
  EXPECT_FALSE(write_sound_settings(dir / "held", SoundSettings{0.2f, 0.2f, 0.2f, 0}, {}, error));
  EXPECT_EQ(error, "the save file could not be written (is the game running?)");
  EXPECT_EQ(read_text_file(dir / "held"), save);
}
