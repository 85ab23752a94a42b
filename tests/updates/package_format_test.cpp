/*
 * Pins down the formats around a package: its 80-byte header, the file list behind it, the paths a
 * list may name, and the record of the installed release. Inputs are put together by hand, so the
 * parsers are held to the layout itself, and what the writers produce is compared with the same
 * hand-made bytes. Refused input must give an empty result, not half of one.
 */
#include "updates/package_format.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

namespace {

// Only the form matters: 64 lower-case hex digits. The header parser gets no list here, so it
// cannot compare the digest with one.
const std::string hash_a(64, 'a');

std::string header_bytes(std::uint32_t length, const std::string& digest, char version = 1, char reserved = 0) {
  // The explicit length keeps the two zero bytes. The version byte then completes the 8-byte
  // signature, and 7 + 1 + 4 + 4 + 64 makes the 80 bytes of a header.
  std::string bytes("KVPAK\0\0", 7);
  bytes += version;
  for (int i = 0; i < 4; ++i) bytes += char((length >> (8 * i)) & 0xFF);
  bytes += reserved;
  bytes.append(3, '\0');
  return bytes + digest;
}

TEST(UpdatesPackage, header_rules) {
  // The list length may run from 1 to 16777215, one below 16 MiB; the rows stand on both sides of
  // each end except 1 itself.
  struct Case {
    const char* what;
    std::string bytes;
    bool valid;
  } cases[] = {
      {"a valid header", header_bytes(120, hash_a), true},
      {"the largest list", header_bytes(16777215, hash_a), true},
      {"version byte 2", header_bytes(120, hash_a, 2), false},
      {"a reserved byte set", header_bytes(120, hash_a, 1, 1), false},
      {"a list length of 0", header_bytes(0, hash_a), false},
      {"a list length of 16 MiB", header_bytes(16777216, hash_a), false},
      {"upper-case digits", header_bytes(120, std::string(64, 'A')), false},
      {"79 bytes", header_bytes(120, hash_a).substr(0, 79), false},
  };
  for (const Case& c : cases) {
    auto header = parse_package_header(c.bytes);
    EXPECT_EQ(header.has_value(), c.valid) << c.what;
  }
  // Bytes behind the header are ignored. 0x012345 is stored as 45 23 01 00, so a reader with the
  // wrong byte order would get another number.
  auto header = parse_package_header(header_bytes(0x012345, hash_a) + "trailing parts");
  ASSERT_TRUE(header);
  EXPECT_EQ(header->list_length, 0x012345u);
  EXPECT_EQ(header->list_sha256, hash_a);

  // What kvpak writes is the layout above, byte for byte.
  EXPECT_EQ(package_header_bytes({0x012345, hash_a}), header_bytes(0x012345, hash_a));
}

TEST(UpdatesPackage, list_lines_and_fields) {
  const std::string h = hash_a;
  // A line holds hash, unpacked size, method, stored size, offset and path, one space apart; the
  // path takes the rest, spaces included. Any 19-digit number is below 2^64 =
  // 18446744073709551616, so refusing a twentieth digit rules out overflow, at the price of
  // refusing some numbers that would fit.
  struct Case {
    const char* what;
    std::string list;
    bool valid;
  } cases[] = {
      {"one stored entry", h + " 5 0 5 80 bin/a.dll\n", true},
      {"CR LF line ends and comments", "#version 3\r\n\r\n" + h + " 5 1 9 80 a\r\n", true},
      {"a path with spaces", h + " 5 0 5 80 my folder/my file.txt", true},
      {"an empty file", h + " 0 0 0 0 empty", true},
      {"two spaces between fields", h + " 5  0 5 80 a", false},
      {"method 2", h + " 5 2 5 80 a", false},
      {"method 0 with different sizes", h + " 5 0 4 80 a", false},
      {"only comments", "#version 1\n# nothing else\n", false},
      {"a 20-digit size", h + " 12345678901234567890 1 5 80 a", false},
      {"a 20-digit offset", h + " 5 0 5 12345678901234567890 a", false},
      {"19 digits are fine", h + " 5 1 5 1234567890123456789 a", true},
      {"a short hash", h.substr(1) + " 5 0 5 80 a", false},
      {"an upper-case hash", std::string(64, 'F') + " 5 0 5 80 a", false},
      {"a sign", h + " +5 0 5 80 a", false},
      {"a path leaving the folder", h + " 5 0 5 80 ../a", false},
      {"no path", h + " 5 0 5 80", false},
      {"an empty path", h + " 5 0 5 80 ", false},
      {"a bad line after good ones", h + " 5 0 5 80 a\nnonsense\n", false},
  };
  for (const Case& c : cases) {
    std::vector<PackageEntry> entries;
    EXPECT_EQ(parse_file_list(c.list, entries), c.valid) << c.what;
    // One bad line voids the whole list, including the good entries before it.
    if (!c.valid) {
      EXPECT_TRUE(entries.empty()) << c.what;
    }
  }

  std::vector<PackageEntry> entries;
  ASSERT_TRUE(parse_file_list("#version 2\n" + h + " 7 1 3 100 x y\n" + std::string(64, '0') + " 2 0 2 103 b/c", entries));
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].sha256, h);
  EXPECT_EQ(entries[0].unpacked_size, 7u);
  EXPECT_EQ(entries[0].method, 1);
  EXPECT_EQ(entries[0].stored_size, 3u);
  EXPECT_EQ(entries[0].offset, 100u);
  EXPECT_EQ(entries[0].path, "x y");
  EXPECT_EQ(entries[1].path, "b/c");
}

TEST(UpdatesPackage, path_rule) {
  for (const char* bad : {"", "../x", "a/../b", "a/..", "..", "./a", "a/./b", "a/.", "/a", "a\\b", "C:x", "a:b"})
    EXPECT_FALSE(is_safe_package_path(bad)) << bad;
  // Dots are refused only as a whole folder or file name; within a longer name they are fine, and
  // so is an empty name between two slashes.
  for (const char* good : {"a/b/c.dll", "a..b", "..a", "a.", ".hidden", "a//b", "KorvoLauncher"})
    EXPECT_TRUE(is_safe_package_path(good)) << good;
}

TEST(UpdatesPackage, installed_record) {
  TempFolder root;
  EXPECT_TRUE(read_installed_release(root.path()).tag.empty());

  const std::string sum = std::string(63, '1') + "f";
  write_text_file(root / "release.txt", "v0.9 " + sum + "\n");
  EXPECT_EQ(read_installed_release(root.path()).tag, "v0.9");  // the older place is read too

  ASSERT_TRUE(write_installed_release(root.path(), {"v1.0", sum}));
  EXPECT_EQ(read_text_file(root / "bin/release.txt"), "v1.0 " + sum + "\n");
  EXPECT_FALSE(fs::exists(root / "release.txt"));
  InstalledRelease record = read_installed_release(root.path());
  EXPECT_EQ(record.tag, "v1.0");
  EXPECT_EQ(record.checksum, sum);

  // Only the first 255 bytes are read: a tag of 190 bytes still leaves the whole sum inside them.
  write_text_file(root / "bin/release.txt", std::string(190, 't') + " " + sum + "\n");
  EXPECT_EQ(read_installed_release(root.path()).checksum, sum);
  // In the last case 191 + 1 + 64 = 256 bytes, so the read loses the final digit and the sum is
  // one short. Without a good sum the tag is dropped too.
  for (const std::string& bad : {"v1 " + std::string(64, 'A'), "v1 " + std::string(63, 'a'), std::string("v1"),
                                 std::string(191, 't') + " " + sum}) {
    write_text_file(root / "bin/release.txt", bad + "\n");
    InstalledRelease r = read_installed_release(root.path());
    EXPECT_TRUE(r.tag.empty() && r.checksum.empty()) << bad;
  }
}

}  // namespace
