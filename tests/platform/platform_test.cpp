/*
 * Checks the file helpers and the text conversions that do not depend on one platform. The
 * replacing writers go through a temporary name, the target plus .tmp, so the tests look at both
 * names after a success and after a failure: the target must hold either the old or the new bytes,
 * and no temporary of the writer's may stay. Two tests mount a small tmpfs to get a full disk and
 * a second file system, and skip where mounting is refused.
 */
#include "platform/files.h"
#include "platform/staged_file.h"
#include "platform/text.h"

#include "support/test_support.h"

#include <gtest/gtest.h>


namespace {

TEST(Files, kinds_and_removal) {
  TempFolder dir;
  write_text_file(dir / "full" / "file", "x");
  EXPECT_EQ(file_kind(dir / "full"), FileKind::Directory);
  EXPECT_EQ(file_kind(dir / "full" / "file"), FileKind::Regular);
  EXPECT_EQ(file_kind(dir / "missing"), FileKind::NotFound);
  EXPECT_EQ(file_kind(dir / "full" / "file" / "below"), FileKind::NotFound) << "a file used as a folder";
  EXPECT_EQ(file_kind(null_device()), FileKind::Other);

  remove_file(dir / "full");  // holds a file: nothing happens
  EXPECT_TRUE(exists_as_file(dir / "full" / "file"));
  // remove_file also takes a folder, but only an empty one, so the file inside has to go first.
  remove_file(dir / "full" / "file");
  remove_file(dir / "full");
  EXPECT_EQ(file_kind(dir / "full"), FileKind::NotFound);
  remove_file(dir / "full");  // missing: ignored

  create_folders(dir / "a" / "b" / "c");
  // Making folders that already exist must be harmless.
  create_folders(dir / "a" / "b" / "c");
  EXPECT_TRUE(exists_as_folder(dir / "a" / "b" / "c"));
}

TEST(Files, write_file_replacing_leaves_the_old_file_on_failure) {
  TempFolder dir;
  ASSERT_TRUE(write_file_replacing(dir / "f", "first"));
  ASSERT_TRUE(write_file_replacing(dir / "f", "second"));
  EXPECT_EQ(read_text_file(dir / "f"), "second");
  EXPECT_FALSE(fs::exists(dir / "f.tmp"));
  // A missing parent folder is a failure; the writer does not create it.
  EXPECT_FALSE(write_file_replacing(dir / "no-folder" / "f", "x"));

  // A full disk: the write falls short, the old file stays and no .tmp is left.
  const fs::path small = dir / "small";
  // 16 KiB of space against the 1 MiB written below, so the write must run out of room after the
  // temporary has been started.
  SmallDisk disk(small, "size=16k");
  // Skipping leaves the test here, but the checks above have already run.
  if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here: " << disk.refusal();
  ASSERT_TRUE(write_file_replacing(small / "f", "old"));
  EXPECT_FALSE(write_file_replacing(small / "f", std::string(1 << 20, 'x')));
  EXPECT_EQ(read_text_file(small / "f"), "old");
  EXPECT_FALSE(fs::exists(small / "f.tmp"));
}

// What a crash leaves at a temporary name (a regular file) is written over; anything else there is not
// the writer's own, so the write is refused and the thing stays.
TEST(Files, a_temporary_left_by_a_crash_is_replaced_and_anything_else_there_refuses_the_write) {
  TempFolder dir;
  write_text_file(dir / "f", "old");
  // Its length matters: if the old bytes were not cut off, their tail would follow "new" in the
  // result.
  write_text_file(dir / "f.tmp", "left by a crash, longer than the new bytes");
  EXPECT_TRUE(write_file_replacing(dir / "f", "new"));
  EXPECT_EQ(read_text_file(dir / "f"), "new");
  EXPECT_FALSE(fs::exists(dir / "f.tmp"));

  write_text_file(dir / "pack.txt", "pack");
  write_text_file(dir / "copy.txt.tmp", "left by a crash");
  EXPECT_TRUE(copy_file_replacing(dir / "pack.txt", dir / "copy.txt"));
  EXPECT_EQ(read_text_file(dir / "copy.txt"), "pack");
  EXPECT_EQ(read_text_file(dir / "pack.txt"), "pack");
  EXPECT_FALSE(fs::exists(dir / "copy.txt.tmp"));

  write_text_file(dir / "staged", "an older staged file");
  {
    // The inner scope destroys the StagedFile before the file is read, so the new bytes must
    // outlast the object that wrote them.
    StagedFile staged;
    ASSERT_TRUE(staged.open(dir / "staged", dir / "none", "new"));
    EXPECT_TRUE(staged.write("new") && staged.close_and_keep());
  }
  EXPECT_EQ(read_text_file(dir / "staged"), "new");

  // Here the temporary name is a folder with a file in it. Both writers must refuse, leave its
  // content alone and not create g.
  write_text_file(dir / "g.tmp" / "inside", "kept");
  EXPECT_FALSE(write_file_replacing(dir / "g", "x"));
  EXPECT_FALSE(copy_file_replacing(dir / "pack.txt", dir / "g"));
  EXPECT_EQ(read_text_file(dir / "g.tmp" / "inside"), "kept");
  EXPECT_FALSE(fs::exists(dir / "g"));
}

TEST(Files, move_file_replacing_copies_across_file_systems) {
  TempFolder dir;
  // A rename cannot cross file systems, and the mount puts the target on another one than the
  // source. The move must then copy the bytes, replace the old target and remove the source, with
  // no temporary left.
  const fs::path other = dir / "other";
  SmallDisk disk(other, "size=1m");
  if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here: " << disk.refusal();
  write_text_file(dir / "from", "payload");
  write_text_file(other / "to", "old");
  EXPECT_TRUE(move_file_replacing(dir / "from", other / "to"));
  EXPECT_EQ(read_text_file(other / "to"), "payload");
  EXPECT_FALSE(fs::exists(dir / "from"));
  EXPECT_FALSE(fs::exists(other / "to.tmp"));
}

TEST(Text, format_megabytes) {
  EXPECT_EQ(format_megabytes(0), "0.0 MB");
  EXPECT_EQ(format_megabytes(1572864), "1.5 MB");
  // One megabyte is 1048576 bytes here. One byte less is rounded up to 1.0, and 1572864 gives
  // exactly 1.5.
  EXPECT_EQ(format_megabytes(1048575), "1.0 MB");
  // 5 x 2^40 bytes are 5 x 2^20 = 5242880 MB, a size far beyond 32 bits.
  EXPECT_EQ(format_megabytes(5ull << 40), "5242880.0 MB");
  EXPECT_EQ(path_to_utf8(path_from_utf8("Sauvegardes/é.ps2")), "Sauvegardes/é.ps2");
}

}  // namespace
