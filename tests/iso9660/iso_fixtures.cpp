/*
 * Builds a folder tree, has an external program turn it into a disc image, and edits the finished
 * image as bytes in memory. A tree from write_supported_disc can go to make_iso. The image is then
 * loaded whole by read_bytes, find_record gives an offset into that string, get_le32 and put_le32
 * work at offsets in it, and write_bytes replaces the file.
 */
#include "iso_fixtures.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>

bool make_iso(const fs::path& tree, const fs::path& image, bool joliet, IsoWriter writer) {
  std::string output;
  const std::string program = writer == IsoWriter::Xorriso ? "xorriso -as mkisofs --norock" : "genisoimage";
  const std::string command = program + " -quiet -D -allow-lowercase -iso-level 3 " +
                              std::string(joliet ? "-J " : "") + "-o " + shell_quote(image.string()) + " " +
                              shell_quote(tree.string()) + " 2>&1";
  const int status = run_shell(command, &output);
  // EXPECT rather than ASSERT, which cannot be used in a function returning a value; the captured
  // stderr becomes the failure text.
  EXPECT_EQ(status, 0) << output;
  return status == 0;
}

void write_sparse_file(const fs::path& path, std::uint64_t size) {
  fs::create_directories(path.parent_path());
  // Truncating first drops old content, so the resized file reads as zeros throughout.
  std::ofstream(path, std::ios::binary | std::ios::trunc).close();
  resize_sparse(path, size);
}

std::string system_cnf_booting(std::string_view boot) {
  return "BOOT2 = cdrom0:\\" + std::string(boot) + ";1\r\nVER = 1.00\r\nVMODE = PAL\r\n";
}

void write_supported_disc(const fs::path& tree) {
  write_text_file(tree / "SYSTEM.CNF", system_cnf_booting("SLES_509.18"));
  write_text_file(tree / "SLES_509.18", random_bytes(70000));
  // 123 bytes past a multiple of 2048, so the last sector is only partly filled.
  write_text_file(tree / "DATA" / "SOUND" / "MUSIC.BIN", random_bytes(9 * 1024 * 1024 + 123));
  write_text_file(tree / "DATA" / "README", "no extension\n");
  write_text_file(tree / "DATA" / "EMPTY.DAT", "");
  fs::create_directories(tree / "DATA" / "NOTHING");
}

// The identifier starts 33 bytes into a record, after its length in byte 0 and the identifier's
// length in byte 32. For "DATA" found at 2081 the record is at 2048, byte 32 must be 4 and byte 0
// at least 37; other hits, such as file contents, are passed over.
std::size_t find_record(const std::string& image, std::string_view identifier) {
  for (std::size_t at = image.find(identifier); at != std::string::npos; at = image.find(identifier, at + 1)) {
    // Too early for a record to precede it; the unsigned subtraction would wrap.
    if (at < 33) continue;
    const std::size_t record = at - 33;
    const auto length = std::size_t(static_cast<unsigned char>(image[record]));
    if (std::size_t(static_cast<unsigned char>(image[record + 32])) == identifier.size() && length >= 33 + identifier.size())
      return record;
  }
  return std::string::npos;
}

void put_le32(std::string& bytes, std::size_t at, std::uint32_t value) {
  // Lowest byte first: 0x0800 is stored as 00 08 00 00. The string is not grown, so all four bytes
  // must exist.
  for (int i = 0; i < 4; ++i) bytes[at + i] = char(value >> (8 * i));
}

std::uint32_t get_le32(const std::string& bytes, std::size_t at) {
  std::uint32_t value = 0;
  // Without the unsigned char cast, a byte of 0x80 or more could sign-extend into the higher
  // bytes.
  for (int i = 0; i < 4; ++i) value |= std::uint32_t(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
  return value;
}

std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_bytes(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
}
