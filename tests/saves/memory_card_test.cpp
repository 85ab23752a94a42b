#include "saves/memory_card.h"

#include "platform/files.h"
#include "save_fixtures.h"
#include "saves/save_backups.h"
#include "saves/save_file.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace fixtures;

namespace {

const std::string icon = noise(3000, 11);  // spans three clusters

std::vector<CardFolderSpec> game_folders() {
  return {{"BESLES-50918", {{"icon.sys", noise(964, 5)}, {"BESLES-50918", make_save(21)}, {"view.ico", icon}}},
          {"BASLUS-20764", {{"BASLUS-20764", noise(1234, 6)}}},
          {"BASLUS-99999", {{"BASLUS-99999", "other game"}}}};
}

std::string card_error(const std::string& image) {
  std::vector<CardFolder> folders;
  std::string error;
  EXPECT_FALSE(read_card_image(image, folders, error));
  EXPECT_TRUE(folders.empty());
  return error;
}

}  // namespace

class CardLayouts : public ::testing::TestWithParam<bool> {};

TEST_P(CardLayouts, every_folder_and_file_is_read_in_card_order) {
  CardBuilder card(GetParam());
  card.build(game_folders());
  const std::string image = card.image();
  EXPECT_EQ(image.size(), GetParam() ? 8650752u : 8388608u);
  TempFolder dir;
  write_text_file(dir / "card.ps2", image);
  std::vector<CardFolder> folders;
  std::string error;
  ASSERT_TRUE(read_card_saves(dir / "card.ps2", folders, error)) << error;
  ASSERT_EQ(folders.size(), 3u);
  EXPECT_EQ(folders[0].name, "BESLES-50918");
  EXPECT_EQ(folders[1].name, "BASLUS-20764");
  EXPECT_EQ(folders[2].name, "BASLUS-99999");
  ASSERT_EQ(folders[0].files.size(), 3u);
  EXPECT_EQ(folders[0].files[0].name, "icon.sys");
  EXPECT_EQ(folders[0].files[1].bytes, make_save(21));
  EXPECT_EQ(folders[0].files[2].bytes, icon);
  EXPECT_EQ(folders[1].files[0].bytes, noise(1234, 6));
}

INSTANTIATE_TEST_SUITE_P(WithAndWithoutSpareBytes, CardLayouts, ::testing::Bool());

TEST(MemoryCard, files_larger_than_8_mib_are_left_out_but_the_card_reads) {
  CardBuilder card(false);
  auto where = card.build({{"BESLES-50918", {{"huge", "0123"}, {"BESLES-50918", "save"}}}});
  std::string image = card.image();
  // Make "huge" claim 8 MiB + 1 bytes in its directory entry.
  const std::size_t listing = (where["BESLES-50918"] + CardBuilder::allocation_offset) * CardBuilder::cluster;
  put_u32(image, listing + 2 * 512 + 4, 8388609);
  std::vector<CardFolder> folders;
  std::string error;
  ASSERT_TRUE(read_card_image(image, folders, error)) << error;
  ASSERT_EQ(folders[0].files.size(), 1u);
  EXPECT_EQ(folders[0].files[0].name, "BESLES-50918");
}

TEST(MemoryCard, images_that_are_not_cards_are_refused) {
  TempFolder dir;
  std::vector<CardFolder> folders;
  std::string error;
  EXPECT_FALSE(read_card_saves(dir / "missing.ps2", folders, error));
  EXPECT_EQ(error, "the card image cannot be read");
  write_text_file(dir / "notes.ps2", std::string(2000, 'a') + "\nthis is a text file\n");
  EXPECT_FALSE(read_card_saves(dir / "notes.ps2", folders, error));
  EXPECT_EQ(error, "this is not a formatted PS2 memory card image");
  EXPECT_EQ(card_error(std::string("Sony PS2 Memory Card Format ", 28)), "this is not a formatted PS2 memory card image");
}

// "All files" lets the user pick a disc image of several GiB (sparse here): it must be refused on its first
// bytes, not read whole. A FIFO is refused at once instead of waiting for a writer.
TEST(MemoryCard, a_large_file_that_is_not_a_card_is_refused_on_its_first_bytes) {
  TempFolder dir;
  write_text_file(dir / "disc.ps2", std::string(600, 'x'));
  resize_sparse(dir / "disc.ps2", std::uintmax_t(20) << 30);
  std::vector<CardFolder> folders;
  std::string error;
  EXPECT_FALSE(read_card_saves(dir / "disc.ps2", folders, error));
  EXPECT_EQ(error, "this is not a formatted PS2 memory card image");
#ifndef _WIN32  // Windows has no named pipes in the file system
  ASSERT_EQ(::mkfifo((dir / "pipe.ps2").c_str(), 0600), 0);
  EXPECT_FALSE(read_card_saves(dir / "pipe.ps2", folders, error));
  EXPECT_EQ(error, "the card image cannot be read");
#endif
}

// Bytes 48-51 only decide whether another indirect cluster is read; the one read is taken whole.
TEST(MemoryCard, a_card_whose_cluster_count_understates_it_is_read_whole) {
  const std::string big = noise(300 * 1024, 9);  // a chain through FAT entries past the first FAT cluster
  CardBuilder card(false);
  card.build({{"BESLES-50918", {{"big", big}, {"BESLES-50918", "save"}}}});
  card.set_superblock_u16(48, 100);
  card.set_superblock_u16(50, 0);
  std::vector<CardFolder> folders;
  std::string error;
  ASSERT_TRUE(read_card_image(card.image(), folders, error)) << error;
  EXPECT_EQ(folders[0].files[0].bytes, big);
}

// The size is looked at before anything is read: a 20 GiB file (sparse here) with the card's header.
TEST(MemoryCard, a_file_larger_than_any_card_is_refused_before_it_is_read) {
  TempFolder dir;
  CardBuilder card(false);
  card.build(game_folders());
  write_text_file(dir / "huge.ps2", card.image());
  resize_sparse(dir / "huge.ps2", std::uintmax_t(20) << 30);
  std::vector<CardFolder> folders;
  std::string error;
  EXPECT_FALSE(read_card_saves(dir / "huge.ps2", folders, error));
  EXPECT_EQ(error, "the file is larger than any memory card image");
  // The largest card there is, 64 MiB of pages with their spare bytes, is read (and then judged on its data).
  resize_sparse(dir / "huge.ps2", 8 * 8650752);
  error.clear();
  read_card_saves(dir / "huge.ps2", folders, error);
  EXPECT_NE(error, "the file is larger than any memory card image");
}

TEST(MemoryCard, unknown_page_and_cluster_sizes_are_refused) {
  struct Case {
    std::size_t at;
    std::uint16_t value;
  } cases[] = {{40, 0}, {40, 4097}, {42, 0}, {42, 17}};
  for (const Case& c : cases) {
    CardBuilder card(false);
    card.build(game_folders());
    card.set_superblock_u16(c.at, c.value);
    EXPECT_EQ(card_error(card.image()), "the card image's format is not one the launcher knows") << c.at << " " << c.value;
  }
}

TEST(MemoryCard, a_truncated_image_is_damaged) {
  for (bool spare : {false, true}) {
    CardBuilder card(spare);
    auto where = card.build(game_folders());
    std::string image = card.image();
    // Cut in the middle of the PAL save's data, on a page boundary so the layout is still recognised.
    const std::size_t stride = spare ? 528 : 512;
    const std::size_t first_page = (where["BESLES-50918/BESLES-50918"] + CardBuilder::allocation_offset) * 2;
    image.resize((first_page + 100) * stride);
    EXPECT_EQ(card_error(image), "the card image is damaged or incomplete") << spare;
  }
}

TEST(MemoryCard, broken_chains_are_damaged) {
  struct Case {
    const char* what;
    std::uint32_t link;  // the new FAT entry of the icon's second cluster; ~0u: points back at its first
  } cases[] = {{"loops", ~0u}, {"ends early", 0xFFFFFFFF}, {"free cluster", 0x7FFFFFFF}, {"outside the FAT", 0x80000000u | 9000000}};
  for (const Case& c : cases) {
    CardBuilder card(false);
    auto where = card.build(game_folders());
    const std::uint32_t first = where["BESLES-50918/view.ico"];
    card.fat()[first + 1] = c.link == ~0u ? (0x80000000u | first) : c.link;
    EXPECT_EQ(card_error(card.image()), "the card image is damaged or incomplete") << c.what;
  }
}

TEST(MemoryCard, chains_shared_between_entries_cannot_add_up_to_more_than_the_card) {
  const std::string big = noise(3 << 20, 3);
  CardBuilder card(false);
  card.build({{"BESLES-50918", {{"a", big}, {"b", big, "a"}, {"c", big, "a"}, {"BESLES-50918", "save"}}}});
  EXPECT_EQ(card_error(card.image()), "the card image is damaged or incomplete");

  CardBuilder fits(false);  // two entries on one chain, within the card's size: read as they are
  fits.build({{"BESLES-50918", {{"a", big}, {"b", big, "a"}}}});
  std::vector<CardFolder> folders;
  std::string error;
  ASSERT_TRUE(read_card_image(fits.image(), folders, error)) << error;
  EXPECT_EQ(folders[0].files[1].bytes, big);
}

// Folders whose listings the card really holds (each file its own cluster): 4,096 entries with "." and
// ".." are read, one more is damaged though its chain reads whole.
TEST(MemoryCard, a_folder_of_more_than_4096_entries_is_damaged) {
  for (const std::size_t entries : {4096, 4097}) {
    CardFolderSpec folder{"BESLES-50918", {{"BESLES-50918", "save"}}};
    for (std::size_t i = folder.files.size() + 2; i < entries; ++i) folder.files.push_back({"f" + std::to_string(i), ""});
    CardBuilder card(false);
    card.build({folder});
    std::vector<CardFolder> folders;
    std::string error;
    if (entries == 4096) {
      ASSERT_TRUE(read_card_image(card.image(), folders, error)) << error;
      EXPECT_EQ(folders[0].files.size(), 4094u);
      EXPECT_EQ(folders[0].files[0].bytes, "save");
    } else {
      EXPECT_EQ(card_error(card.image()), "the card image is damaged or incomplete");
    }
  }
}

#if !defined(_WIN32) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// A card of two 64 KiB clusters whose 32 indirect FAT clusters each list its second cluster 16,384 times:
// a FAT taken whole would hold 2^29 entries (2 GiB) of a 128 KiB image. Read in a child whose address
// space is capped at 512 MiB, where only the FAT held to the image's clusters fits.
TEST(MemoryCard, the_fat_held_is_one_entry_per_cluster_of_the_image) {
  constexpr std::size_t cluster = 16 * 4096;
  std::string image(2 * cluster, '\0');
  image.replace(0, 28, "Sony PS2 Memory Card Format ");
  put_u16(image, 40, 4096);
  put_u16(image, 42, 16);
  put_u32(image, 48, 0xFFFFFFFF);  // the card's cluster count: every indirect cluster is read
  for (std::size_t i = 0; i < 32; ++i) put_u32(image, 80 + 4 * i, 1);
  for (std::size_t k = 0; k < cluster / 4; ++k) put_u32(image, cluster + 4 * k, 1);
  const auto read_in_512_mib = [&image] {
    const rlimit limit{512u << 20, 512u << 20};
    setrlimit(RLIMIT_AS, &limit);
    std::vector<CardFolder> folders;
    std::string error;
    read_card_image(image, folders, error);
    std::_Exit(0);
  };
  EXPECT_EXIT(read_in_512_mib(), ::testing::ExitedWithCode(0), "");
}
#endif

TEST(MemoryCard, releases_are_named_by_the_whole_folder_name) {
  EXPECT_STREQ(card_folder_release("BESLES-50918"), "PAL");
  EXPECT_STREQ(card_folder_release("BASLUS-20764"), "US");
  EXPECT_EQ(card_folder_release("besles-50918"), nullptr);
  EXPECT_EQ(card_folder_release("BESLES-50918x"), nullptr);
}

namespace {

struct Import : ::testing::Test {
  TempFolder dir;
  fs::path mc0 = dir / "game" / "mc0";
  fs::path save = mc0 / "BESLES-50918" / "BESLES-50918";
  fs::path backups = dir / "saves" / "backups";
  std::string error;
};

}  // namespace

TEST_F(Import, the_pal_folder_is_written_with_its_other_files) {
  CardFolder pal{"BESLES-50918", {{"icon.sys", "sys"}, {"BESLES-50918", make_save(3)}, {"view.ico", icon}}};
  write_text_file(mc0 / "BESLES-50918" / "keep.me", "not on the card");
  ASSERT_TRUE(import_card_folder(pal, mc0, backups, error)) << error;
  EXPECT_EQ(read_text_file(save), make_save(3));
  EXPECT_EQ(read_text_file(mc0 / "BESLES-50918" / "icon.sys"), "sys");
  EXPECT_EQ(read_text_file(mc0 / "BESLES-50918" / "view.ico"), icon);
  EXPECT_EQ(read_text_file(mc0 / "BESLES-50918" / "keep.me"), "not on the card");
  EXPECT_TRUE(list_backups(backups).empty());  // there was no save to back up
}

TEST_F(Import, the_us_main_file_is_stored_under_the_pal_name_unchanged_after_a_backup) {
  write_text_file(save, make_save(1));
  CardFolder us{"BASLUS-20764", {{"BASLUS-20764", noise(5000, 2)}}};
  ASSERT_TRUE(import_card_folder(us, mc0, backups, error)) << error;
  EXPECT_EQ(read_text_file(save), noise(5000, 2));
  EXPECT_FALSE(exists_as_file(mc0 / "BESLES-50918" / "BASLUS-20764"));
  ASSERT_EQ(list_backups(backups).size(), 1u);
  EXPECT_EQ(read_text_file(list_backups(backups)[0].path), make_save(1));
}

TEST_F(Import, a_folder_without_its_main_file_fails_after_writing_the_others) {
  CardFolder icons{"BESLES-50918", {{"icon.sys", "sys"}}};
  EXPECT_FALSE(import_card_folder(icons, mc0, backups, error));
  EXPECT_EQ(error, "the card folder has no save file named after it");
  EXPECT_EQ(read_text_file(mc0 / "BESLES-50918" / "icon.sys"), "sys");
  EXPECT_FALSE(exists_as_file(save));
}

TEST_F(Import, names_that_could_leave_the_save_folder_are_never_written) {
  CardFolder bad{"BESLES-50918",
                 {{"../escape", "x"}, {"a\\b", "x"}, {"c:d", "x"}, {"..", "x"}, {"", "x"}, {"BESLES-50918", "save"}}};
  ASSERT_TRUE(import_card_folder(bad, mc0, backups, error)) << error;
  EXPECT_FALSE(exists_as_file(mc0 / "escape"));
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(mc0 / "BESLES-50918")) names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"BESLES-50918"});
}

TEST_F(Import, a_failed_backup_or_write_stops_the_import) {
  write_text_file(save, "current");
  write_text_file(dir / "saves", "blocks the backups folder");
  CardFolder pal{"BESLES-50918", {{"icon.sys", "sys"}, {"BESLES-50918", "new"}}};
  EXPECT_FALSE(import_card_folder(pal, mc0, backups, error));
  EXPECT_EQ(error, "the backup could not be written to " + backups.string());
  EXPECT_EQ(read_text_file(save), "current");
  EXPECT_FALSE(exists_as_file(mc0 / "BESLES-50918" / "icon.sys"));

  fs::remove(dir / "saves");
  fs::create_directories(mc0 / "BESLES-50918" / "icon.sys.tmp" / "x");
  EXPECT_FALSE(import_card_folder(pal, mc0, backups, error));
  EXPECT_EQ(error, "cannot write icon.sys (is the game running?)");
  EXPECT_EQ(read_text_file(save), "current");
}

// A card written by a second, independent writer (a short Python script): chains run backwards and are
// not contiguous, and the root folder is not in the first cluster of the allocatable area.
class ScriptedCard : public ::testing::TestWithParam<bool> {};

TEST_P(ScriptedCard, is_read_and_imported) {
  TempFolder dir;
  write_text_file(dir / "tree" / "BASLUS-20764" / "BASLUS-20764", noise(9000, 4));
  write_text_file(dir / "tree" / "BASLUS-20764" / "icon.sys", noise(964, 8));
  write_text_file(dir / "tree" / "BESLES-50918" / "BESLES-50918", make_save(6));
  write_text_file(dir / "tree" / "BESLES-50918" / "head.ico", icon);
  const fs::path card = dir / "script.ps2";
  ASSERT_EQ(run_shell("/usr/bin/python3 " + shell_quote(KORVO_SOURCE_DIR "/tests/saves/make_card.py") + " " +
                      shell_quote(card.string()) + " " + shell_quote((dir / "tree").string()) + (GetParam() ? " --spare" : "")),
            0);
  std::vector<CardFolder> folders;
  std::string error;
  ASSERT_TRUE(read_card_saves(card, folders, error)) << error;
  ASSERT_EQ(folders.size(), 2u);
  EXPECT_EQ(folders[0].name, "BASLUS-20764");
  ASSERT_EQ(folders[0].files.size(), 2u);
  EXPECT_EQ(folders[0].files[0].bytes, noise(9000, 4));
  EXPECT_EQ(folders[1].files[0].bytes, make_save(6));
  EXPECT_EQ(folders[1].files[1].bytes, icon);

  const fs::path mc0 = dir / "game" / "mc0";
  ASSERT_TRUE(import_card_folder(folders[1], mc0, dir / "backups", error)) << error;
  EXPECT_TRUE(read_save_summary(mc0 / "BESLES-50918" / "BESLES-50918").checksum_ok);
  EXPECT_EQ(read_text_file(mc0 / "BESLES-50918" / "head.ico"), icon);
}

INSTANTIATE_TEST_SUITE_P(WithAndWithoutSpareBytes, ScriptedCard, ::testing::Bool());
