/*
 * Checks the ISO 9660 reader from outside: what open() lists, find() looks up, read_entry() and
 * read_at() return and extract_to() writes. Most tests fill a folder tree, turn it into a disc
 * image through the fixture's build(), and open the result with a reader. For damage and limits
 * they first overwrite a few bytes of a good image, so that the refusal can be put down to that
 * one change, and compare error() with the exact message. The last test sets the reader against
 * bsdtar on a published image.
 */
#include "iso9660/image.h"

#include "iso_fixtures.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <map>
#include <vector>

namespace {

using iso9660::Entry;
using iso9660::Image;

constexpr const char* not_iso = "not an ISO 9660 disc image";
constexpr const char* damaged = "the image's folders are damaged";
constexpr const char* unusable = "the image has a file with an unusable name";

// Keeps the order of entries(), so a comparison checks the order of the listing as well. The slash
// is added here to mark folders; Entry::path itself has none.
std::vector<std::string> paths_of(const Image& image) {
  std::vector<std::string> paths;
  for (const Entry& entry : image.entries()) paths.push_back(entry.path + (entry.is_dir ? "/" : ""));
  return paths;
}

class IsoImage : public ::testing::Test {
 protected:
  // Each call takes the next number for both tree and disc, so a test can build several images
  // without one tree's files ending up in another's disc. The returned path lies in the fixture's
  // temporary folder.
  fs::path build(const std::function<void(const fs::path&)>& fill, bool joliet = false) {
    const fs::path tree = temp_ / ("tree" + std::to_string(++count_));
    fs::create_directories(tree);
    fill(tree);
    const fs::path image = temp_ / ("disc" + std::to_string(count_) + ".iso");
    make_iso(tree, image, joliet);
    return image;
  }
  // Uses a fresh reader, so no state from an earlier open can reach the message. EXPECT_FALSE does
  // not stop the test: if the image opens after all, the caller still gets error() and its own
  // comparison runs.
  std::string open_error(const fs::path& image) {
    Image reader;
    EXPECT_FALSE(reader.open(image));
    return reader.error();
  }
  TempFolder temp_;
  int count_ = 0;
};

TEST_F(IsoImage, lists_folders_before_their_contents_with_names_and_data_as_written) {
  const std::string boot = random_bytes(5000);
  const fs::path image_path = build([&](const fs::path& tree) {
    write_text_file(tree / "system.cnf", "BOOT2 = cdrom0:\\SLES_509.18;1\n");
    write_text_file(tree / "SLES_509.18", boot);
    write_text_file(tree / "README", "x");
    write_text_file(tree / "B" / "C" / "LEAF.BIN", "leaf");
    write_text_file(tree / "B" / "EMPTY.DAT", "");
    write_text_file(tree / "A.TXT", "a");
  });
  Image image;
  ASSERT_FALSE(image.open(temp_ / "missing.iso"));  // a failed open first: the next one starts afresh
  ASSERT_TRUE(image.open(image_path)) << image.error();
  // Records stand sorted on the disc; "README." (no extension) loses its dot, ";1" is dropped.
  EXPECT_EQ(paths_of(image), (std::vector<std::string>{"A.TXT", "B/", "B/C/", "B/C/LEAF.BIN", "B/EMPTY.DAT",
                                                       "README", "SLES_509.18", "system.cnf"}));
  EXPECT_EQ(image.error(), "");

  std::optional<Entry> entry = image.find("SLES_509.18");
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->size, boot.size());
  // Offsets are in bytes, not sectors, and a file's data starts on a 2048-byte sector.
  EXPECT_EQ(entry->offset % 2048, 0u);
  std::string bytes;
  ASSERT_TRUE(image.read_entry(*entry, bytes));
  EXPECT_EQ(bytes, boot);

  entry = image.find("B/EMPTY.DAT");
  ASSERT_TRUE(entry);
  // The old content shows that reading an empty file clears the buffer and does not merely leave
  // it untouched.
  bytes = "stale";
  EXPECT_TRUE(image.read_entry(*entry, bytes));
  EXPECT_EQ(bytes, "");

  std::string middle(3, '\0');
  ASSERT_TRUE(image.read_at(image.find("SLES_509.18")->offset + 100, middle.data(), 3));
  EXPECT_EQ(middle, boot.substr(100, 3));
  // Three bytes from two before the end would need one byte that is not there; a short read must
  // count as a failure.
  EXPECT_FALSE(image.read_at(fs::file_size(image_path) - 2, middle.data(), 3));
}

TEST_F(IsoImage, find_ignores_letter_case_and_finds_folders) {
  const fs::path image_path = build([](const fs::path& tree) {
    write_text_file(tree / "SYSTEM.CNF", "x");
    write_text_file(tree / "Data" / "Sub" / "File.Bin", "y");
  });
  Image image;
  ASSERT_TRUE(image.open(image_path)) << image.error();
  for (const char* spelling : {"SYSTEM.CNF", "system.cnf", "System.Cnf"}) {
    std::optional<Entry> entry = image.find(spelling);
    ASSERT_TRUE(entry) << spelling;
    // The entry carries the spelling on the disc, not the one asked for.
    EXPECT_EQ(entry->path, "SYSTEM.CNF");
  }
  std::optional<Entry> folder = image.find("DATA/SUB");
  ASSERT_TRUE(folder);
  EXPECT_TRUE(folder->is_dir);
  EXPECT_EQ(folder->path, "Data/Sub");
  EXPECT_TRUE(image.find("data/sub/file.bin"));
  // A lookup needs the whole path as listed: no version suffix, no trailing slash, and no match on
  // the tail of a longer path.
  EXPECT_FALSE(image.find("SYSTEM.CNF;1"));
  EXPECT_FALSE(image.find("Data/"));
  EXPECT_FALSE(image.find("Sub/File.Bin"));
}

TEST_F(IsoImage, a_folder_of_many_blocks_is_read_across_the_padding) {
  const fs::path image_path = build([](const fs::path& tree) {
    for (int i = 0; i < 300; ++i) write_text_file(tree / "MANY" / ("FILE_WITH_A_LONG_NAME_" + std::to_string(i) + ".BIN"), std::to_string(i));
  });
  Image image;
  ASSERT_TRUE(image.open(image_path)) << image.error();
  ASSERT_EQ(image.entries().size(), 301u);
  // A record may not cross a 2048-byte block, so the space left at a block's end is zeros. A
  // reader that took the first zero length byte for the end of the folder would lose the files in
  // later blocks.
  EXPECT_GT(image.find("MANY")->size, 4 * 2048u);  // several blocks, each ending in zero padding
  std::string bytes;
  // Each file holds its own number, so a record paired with the wrong extent would show up as a
  // different text.
  ASSERT_TRUE(image.read_entry(*image.find("MANY/FILE_WITH_A_LONG_NAME_299.BIN"), bytes));
  EXPECT_EQ(bytes, "299");
}

TEST_F(IsoImage, folders_nest_sixteen_levels_deep_and_no_deeper) {
  const auto nested = [](int levels) {
    // levels is captured by value because the returned function runs after nested() has returned.
    return [levels](const fs::path& tree) {
      fs::path folder = tree;
      for (int i = 1; i <= levels; ++i) folder /= "D" + std::to_string(i);
      write_text_file(folder / "LEAF.TXT", "leaf");
    };
  };
  Image image;
  ASSERT_TRUE(image.open(build(nested(16)))) << image.error();
  // Sixteen folders and the one file.
  EXPECT_EQ(image.entries().size(), 17u);
  EXPECT_EQ(image.entries().back().path, "D1/D2/D3/D4/D5/D6/D7/D8/D9/D10/D11/D12/D13/D14/D15/D16/LEAF.TXT");

  EXPECT_EQ(open_error(build(nested(17))), damaged);
}

TEST_F(IsoImage, read_entry_refuses_folders_and_files_above_16_mib) {
  const fs::path image_path = build([](const fs::path& tree) {
    write_sparse_file(tree / "LIMIT.BIN", 16 * 1024 * 1024);
    write_sparse_file(tree / "OVER.BIN", 16 * 1024 * 1024 + 1);
    write_text_file(tree / "DIR" / "X", "x");
  });
  Image image;
  ASSERT_TRUE(image.open(image_path)) << image.error();
  std::string bytes;
  EXPECT_TRUE(image.read_entry(*image.find("LIMIT.BIN"), bytes));
  EXPECT_EQ(bytes.size(), 16u * 1024 * 1024);
  EXPECT_FALSE(image.read_entry(*image.find("OVER.BIN"), bytes));
  EXPECT_FALSE(image.read_entry(*image.find("DIR"), bytes));
  // A refused read_entry() is reported by its return value alone; error() stays as the successful
  // open left it.
  EXPECT_EQ(image.error(), "");
}

TEST_F(IsoImage, files_that_are_not_readable_images_are_refused_with_their_reason) {
  const fs::path good = build([](const fs::path& tree) { write_text_file(tree / "SYSTEM.CNF", "x"); });
  const std::string bytes = read_bytes(good);
  struct Case {
    const char* name;
    std::function<void(std::string&)> patch;
    const char* error;
  };
  // Sector 16 covers bytes 32768 to 34815, so a file of 34815 bytes lacks just its last one. The
  // block size is a little-endian 16-bit number at byte 128 of the descriptor: 2048 is 00 08, and
  // setting the second byte to 0x10 makes it 4096.
  const Case cases[] = {
      {"empty file", [](std::string& b) { b.clear(); }, not_iso},
      {"sector 16 not whole", [](std::string& b) { b.resize(34815); }, not_iso},
      {"no CD001", [](std::string& b) { b[16 * 2048 + 3] = 'X'; }, not_iso},
      {"terminator first", [](std::string& b) { b[16 * 2048] = char(255); }, not_iso},
      {"no primary in sectors 16 to 31",
       [](std::string& b) {
         // Forty sectors make room for the primary descriptor placed in sector 32, one past the
         // range searched. The literals below are split because "\x02CD001" would be read as one
         // long hex escape; each replaces six bytes with six, so nothing shifts.
         b.resize(40 * 2048);
         for (int s = 16; s < 32; ++s) b.replace(std::size_t(s) * 2048, 6, "\x02" "CD001");
         b.replace(32 * 2048, 6, "\x01" "CD001");
       },
       not_iso},
      {"block size 4096", [](std::string& b) { b[16 * 2048 + 129] = 0x10; }, "the image's block size is not 2048"},
  };
  for (const Case& c : cases) {
    const fs::path image = temp_ / "patched.iso";
    // Every case patches its own copy, so the changes do not add up.
    std::string patched = bytes;
    c.patch(patched);
    write_bytes(image, patched);
    EXPECT_EQ(open_error(image), c.error) << c.name;
  }
  EXPECT_EQ(open_error(temp_ / "missing.iso"), "the file cannot be opened");
#ifndef _WIN32  // Windows has no named pipes in the file system
  // Opening a FIFO for reading would wait for a writer, with Ctrl-C blocked by the install's watch.
  ASSERT_EQ(mkfifo((temp_ / "fifo.iso").c_str(), 0644), 0);
  EXPECT_EQ(open_error(temp_ / "fifo.iso"), "the file cannot be opened");
#endif
  // The null device can be opened and reads as empty. Judged by its content it would be "not an
  // ISO 9660 disc image"; the message expected here means it is turned away for not being an
  // ordinary file.
  EXPECT_EQ(open_error(null_device()), "the file cannot be opened");
}

TEST_F(IsoImage, a_supplementary_descriptor_before_the_primary_is_skipped) {
  const fs::path image_path = build([](const fs::path& tree) { write_text_file(tree / "SYSTEM.CNF", "x"); }, true);
  patch_file(image_path, [](std::string& b) {
    // Inside the lambda a failed ASSERT leaves only the lambda; the test itself goes on with the
    // image unswapped.
    ASSERT_EQ(b[17 * 2048], '\x02');  // xorriso writes the Joliet descriptor after the primary
    // Exchanges sectors 16 and 17 whole, which puts the type 2 descriptor first.
    std::swap_ranges(b.begin() + 16 * 2048, b.begin() + 17 * 2048, b.begin() + 17 * 2048);
  });
  Image image;
  ASSERT_TRUE(image.open(image_path)) << image.error();
  // Joliet stores names in two-byte characters, so a reader that followed the supplementary
  // descriptor would not list this plain name.
  EXPECT_EQ(paths_of(image), std::vector<std::string>{"SYSTEM.CNF"});
}

// Damage xorriso will not write, patched into the folder records of a good image.
TEST_F(IsoImage, damaged_folder_records_are_refused) {
  const fs::path good = build([](const fs::path& tree) {
    write_text_file(tree / "PARENT" / "CHILD" / "LEAF.TXT", "leaf");
    write_text_file(tree / "PARENT" / "NOTE.TXT", "note");
  });
  const std::string bytes = read_bytes(good);
  // Offsets used on a record: its length at 0, first block at 2, data length at 10, name length at
  // 32, name at 33. The file is looked up with ";1" because that is how its name stands on the
  // disc.
  const std::size_t parent = find_record(bytes, "PARENT");
  const std::size_t child = find_record(bytes, "CHILD");
  const std::size_t note = find_record(bytes, "NOTE.TXT;1");
  ASSERT_NE(parent, std::string::npos);
  ASSERT_NE(child, std::string::npos);
  ASSERT_NE(note, std::string::npos);
  struct Case {
    const char* name;
    std::function<void(std::string&)> patch;
  };
  // The first two make a folder contain itself, which would never end if followed. The root's own
  // record lies at byte 156 of the primary descriptor, so 158 is its first block. 0x4000001 is 64
  // MiB and one byte.
  const Case cases[] = {
      {"child points back at its parent", [&](std::string& b) { put_le32(b, child + 2, get_le32(b, parent + 2)); }},
      {"child points at the root",
       [&](std::string& b) { put_le32(b, child + 2, get_le32(b, 16 * 2048 + 158)); }},
      {"record runs past its folder", [&](std::string& b) { put_le32(b, parent + 10, 100); }},
      {"record shorter than 34 bytes", [&](std::string& b) { b[note] = 20; }},
      {"name longer than its record", [&](std::string& b) { b[note + 32] = char(200); }},
      {"folder larger than 64 MiB", [&](std::string& b) { put_le32(b, parent + 10, 0x4000001); }},
  };
  for (const Case& c : cases) {
    std::string patched = bytes;
    c.patch(patched);
    const fs::path image = temp_ / "patched.iso";
    write_bytes(image, patched);
    EXPECT_EQ(open_error(image), damaged) << c.name;
  }
}

// Folders whose records point into one folder's blocks at different starts: each listing is new, but
// together they grow with the square of the image's size. The same image unpatched is a sound disc.
TEST_F(IsoImage, folders_that_overlap_each_other_are_refused_and_many_files_are_not) {
  ASSERT_TRUE(make_reproducers(temp_.path(), "overlapping-folders.iso"));
  EXPECT_EQ(open_error(temp_ / "overlapping-folders.iso"), damaged);
  Image sound;
  // The second image must open, so the refusal above comes from the overlap and not from the
  // number of records.
  ASSERT_TRUE(sound.open(temp_ / "many-files.iso")) << sound.error();
  EXPECT_EQ(sound.entries().size(), 5000u + 1 + 63);
}

// Each cap on folder records alone: one folder may hold 64 MiB of records, all folders together 128 MiB.
// The two folders' own records stand in their first block; the rest of each length is zeros: what follows
// the folders (path tables, which the reader never reads) is cut, and the image extended (sparse) so that
// every read is whole and only a cap can refuse.
TEST_F(IsoImage, folder_records_are_capped_in_one_folder_and_in_all_folders) {
  const fs::path image_path = build([](const fs::path& tree) {
    fs::create_directories(tree / "FIRST");
    fs::create_directories(tree / "SECOND");
  });
  const std::string bytes = read_bytes(image_path);
  const std::size_t first = find_record(bytes, "FIRST"), second = find_record(bytes, "SECOND");
  ASSERT_NE(first, std::string::npos);
  ASSERT_NE(second, std::string::npos);
  // Byte 166 is the data length in the root's record (156 + 10). The sums in the cases below rely
  // on it being one block.
  ASSERT_EQ(get_le32(bytes, 16 * 2048 + 166), 2048u);  // the root's records, counted with the others
  const std::uint64_t last_extent = std::max(get_le32(bytes, first + 2), get_le32(bytes, second + 2));
  constexpr std::uint32_t mib = 1024 * 1024;
  struct Case {
    const char* name;
    std::uint32_t first_length, second_length;
    bool opens;
  };
  // With the root's 2048 bytes, 64 MiB + (64 MiB - 2048) comes to exactly 128 MiB and passes; a
  // full 64 MiB in both is one block over. The first two cases stay far below the total, so there
  // the limit for one folder decides.
  const Case cases[] = {
      {"one folder of 64 MiB", 64 * mib, 2048, true},
      {"one folder of 64 MiB and a byte", 64 * mib + 1, 2048, false},
      {"128 MiB in all", 64 * mib, 64 * mib - 2048, true},
      {"128 MiB and a block in all", 64 * mib, 64 * mib, false},
  };
  for (const Case& c : cases) {
    std::string patched = bytes;
    put_le32(patched, first + 10, c.first_length);
    put_le32(patched, second + 10, c.second_length);
    const fs::path image = temp_ / "patched.iso";
    // Keeps everything up to and including the first block of the later folder.
    patched.resize((last_extent + 1) * 2048);
    write_bytes(image, patched);
    // The longest folder reads 64 MiB and a byte from its start, so 65 MiB past the later start
    // covers either one. A shorter file could be refused as an incomplete copy instead.
    resize_sparse(image, last_extent * 2048 + 65 * mib);
    Image reader;
    if (c.opens) {
      EXPECT_TRUE(reader.open(image)) << c.name << ": " << reader.error();
      EXPECT_EQ(paths_of(reader), (std::vector<std::string>{"FIRST/", "SECOND/"})) << c.name;
    } else {
      EXPECT_FALSE(reader.open(image)) << c.name;
      EXPECT_EQ(reader.error(), damaged) << c.name;
    }
  }
}

// 32,000 files whose paths run 526 bytes, 16 folders deep: far fewer entries and records than their caps
// allow, but more than 16 MiB of path text. Without the last folder's 1,000 files the listing is whole.
TEST_F(IsoImage, paths_of_more_than_16_mib_in_all_are_refused) {
  // Folder names have 30 characters and file names 5 + 25 = 30, so a file's path is 16 x 31 + 30 =
  // 526 bytes. 32,000 of them make 16,832,000 bytes, just over the 16,777,216 of 16 MiB.
  const std::string name_tail(25, 'N');
  const fs::path image_path = build([&](const fs::path& tree) {
    fs::path deep = tree;
    for (int level = 0; level < 15; ++level) deep /= "D" + std::to_string(10 + level) + std::string(27, 'X');
    for (int folder = 0; folder < 32; ++folder) {
      const fs::path leaf = deep / ("L" + std::to_string(10 + folder) + std::string(27, 'X'));
      fs::create_directories(leaf);
      for (int file = 0; file < 1000; ++file)
        std::ofstream(leaf / (std::to_string(10000 + file) + name_tail));
    }
  });
  EXPECT_EQ(open_error(image_path), damaged);

  // L41 is the last of the 32 folders (10 + 31). With length zero it is still listed but its 1,000
  // files are not, which takes 526,000 bytes off the total.
  patch_file(image_path, [](std::string& b) { put_le32(b, find_record(b, "L41" + std::string(27, 'X')) + 10, 0); });
  Image image;
  ASSERT_TRUE(image.open(image_path)) << image.error();
  std::uint64_t path_bytes = 0;
  for (const Entry& entry : image.entries()) path_bytes += entry.path.size();
  EXPECT_EQ(image.entries().size(), 15u + 32 + 31000);
  // The lower bound shows the accepted listing lies within one folder's worth of paths of the
  // limit, so the limit is tested closely from both sides.
  EXPECT_GT(path_bytes, 16u * 1024 * 1024 - 1000 * 526);
  EXPECT_LE(path_bytes, 16u * 1024 * 1024);
}

TEST_F(IsoImage, a_folder_of_length_zero_lists_nothing) {
  const fs::path image_path = build([](const fs::path& tree) {
    write_text_file(tree / "HOLLOW" / "LOST.TXT", "x");
    write_text_file(tree / "KEPT.TXT", "y");
  });
  // The file's record and data are still in the image; only the length in HOLLOW's record says
  // there is nothing to read.
  patch_file(image_path, [](std::string& b) { put_le32(b, find_record(b, "HOLLOW") + 10, 0); });
  Image image;
  ASSERT_TRUE(image.open(image_path)) << image.error();
  EXPECT_EQ(paths_of(image), (std::vector<std::string>{"HOLLOW/", "KEPT.TXT"}));
}

TEST_F(IsoImage, an_image_cut_short_before_its_last_folder_is_an_incomplete_copy) {
  const fs::path image_path = build([](const fs::path& tree) {
    write_text_file(tree / "A" / "ONE.TXT", "1");
    write_text_file(tree / "Z" / "TWO.TXT", "2");
  });
  // Folder entries carry the byte offset of their records, so the largest is where the last folder
  // begins.
  std::uint64_t last_folder = 0;
  {
    Image image;
    ASSERT_TRUE(image.open(image_path)) << image.error();
    for (const Entry& entry : image.entries())
      if (entry.is_dir) last_folder = std::max(last_folder, entry.offset);
  }
  // Cutting exactly there leaves the descriptors and the earlier folders whole, so the open gets
  // as far as the last folder before the data runs out.
  fs::resize_file(image_path, last_folder);
  EXPECT_EQ(open_error(image_path), "the image is shorter than its folders say (an incomplete copy?)");
}

TEST_F(IsoImage, names_that_could_leave_the_target_folder_are_refused) {
  const fs::path good = build([](const fs::path& tree) { write_text_file(tree / "ABCDEFGH.BIN", "x"); });
  const std::string bytes = read_bytes(good);
  const std::size_t record = find_record(bytes, "ABCDEFGH.BIN;1");
  ASSERT_NE(record, std::string::npos);
  struct Case {
    std::string identifier;
    const char* listed;  // nullptr: refused
  };
  // The version is dropped before a name is judged: "..;1" looks harmless with its suffix and is
  // ".." without it. The name with a zero byte is given its length, 5, because a plain literal
  // would end at the zero.
  const Case cases[] = {
      {"OK.BIN;1", "OK.BIN"},  {"README.", "README"}, {"", nullptr},       {";1", nullptr},
      {".;1", nullptr},        {"..", nullptr},       {"...;1", nullptr},  {"..;1", nullptr},
      {"A/B;1", nullptr},      {"A\\B;1", nullptr},   {"C:X;1", nullptr},  {std::string("A\0B;1", 5), nullptr},
      {"/;1", nullptr},
  };
  for (const Case& c : cases) {
    std::string patched = bytes;
    // The replacements have at most 8 characters and the original name 14, so they fit in the
    // record, whose own length stays unchanged.
    patched[record + 32] = char(c.identifier.size());
    patched.replace(record + 33, c.identifier.size(), c.identifier);
    const fs::path image_path = temp_ / "patched.iso";
    write_bytes(image_path, patched);
    Image image;
    const bool opened = image.open(image_path);
    if (c.listed) {
      EXPECT_TRUE(opened) << c.identifier << ": " << image.error();
      EXPECT_EQ(paths_of(image), std::vector<std::string>{c.listed});
    } else {
      EXPECT_FALSE(opened) << c.identifier;
      EXPECT_EQ(image.error(), unusable) << c.identifier;
    }
  }
}

// Every file under `folder` by its path in lower case (the peer reads the Joliet or Rock Ridge names).
std::map<std::string, std::string> files_by_lower_path(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const fs::directory_entry& item : fs::recursive_directory_iterator(folder)) {
    // Folders are left out, so an empty folder that one side lacks makes no difference.
    if (!item.is_regular_file()) continue;
    std::string path = fs::relative(item.path(), folder).string();
    // The cast matters for names with bytes above 127: std::tolower is undefined for negative
    // values other than EOF.
    for (char& c : path) c = char(std::tolower(static_cast<unsigned char>(c)));
    files[path] = read_bytes(item.path());
  }
  return files;
}

TEST_F(IsoImage, a_published_boot_image_extracts_to_what_bsdtar_extracts) {
  ASSERT_TRUE(fs::exists(published_iso)) << "scripts/install-deps.sh installs it";
  Image image;
  ASSERT_TRUE(image.open(published_iso)) << image.error();
  InstallProgress progress;
  std::string error;
  ASSERT_TRUE(image.extract_to(temp_ / "ours", progress, error)) << error;
  // After a successful extraction the count of work done must have reached the total announced.
  EXPECT_EQ(progress.done.load(), progress.total.load());

  fs::create_directories(temp_ / "peer");
  ASSERT_EQ(run_shell("bsdtar -xf " + shell_quote(published_iso.string()) + " -C " + shell_quote((temp_ / "peer").string())), 0);
  const auto ours = files_by_lower_path(temp_ / "ours");
  // Without a minimum, two empty folders would compare equal and pass.
  EXPECT_GE(ours.size(), 3u);
  // Compared inside EXPECT_TRUE, so a mismatch does not print the files' whole contents.
  EXPECT_TRUE(ours == files_by_lower_path(temp_ / "peer"));
}

}  // namespace
