// The container under the Windows codec: the Compression API where Cabinet.dll has it, 7-Zip's decoder in
// process where it does not (Wine's, Proton's). kvpak's parts, made by the Linux build, read back here to
// their files through either; the Linux tests hold the in-process decoder against wimlib.
#include "updates/lzms_codec.h"
#include "updates/lzms_container.h"
#include "platform/files.h"

#include "support/lzms_blocks.h"
#include "support/release_fixture.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <map>

namespace {

void append_le(std::string& out, std::uint64_t value, int size) {
  for (int i = 0; i < size; ++i) out += char((value >> (8 * i)) & 0xFF);
}

// A container whose blocks are given as (stored bytes, unpacked size) pairs.
std::string container(std::uint64_t total, std::uint64_t block_size,
                      const std::vector<std::string>& blocks) {
  std::string out;
  append_le(out, 0xC0E5510A, 4);
  append_le(out, 24, 2);
  out += '\0';
  out += char(5);
  append_le(out, total, 8);
  append_le(out, block_size, 8);
  uLong crc = crc32(0L, Z_NULL, 0);
  crc = crc32(crc, reinterpret_cast<const Bytef*>(out.data()), 6);
  crc = crc32(crc, reinterpret_cast<const Bytef*>(out.data() + 7), 17);
  out[6] = char(crc & 0xFF);
  for (const std::string& b : blocks) {
    append_le(out, b.size(), 4);
    out += b;
  }
  return out;
}

TEST(LzmsOnWindows, stored_blocks_unpack_without_the_codec) {
  std::string got;
  auto sink = [&](std::string_view block) {
    got.append(block);
    return true;
  };
  EXPECT_EQ(unpack_lzms_container(container(7, 4, {"abcd", "efg"}), 7, sink), UnpackResult::Ok);
  EXPECT_EQ(got, "abcdefg");
  std::string damaged = container(7, 4, {"abcd", "efg"});
  damaged[6] ^= 1;
  EXPECT_EQ(unpack_lzms_container(damaged, 7, sink), UnpackResult::Damaged) << "the check byte";
  EXPECT_EQ(unpack_lzms_container(container(7, 4, {"abcd", "efg"}) + "x", 7, sink), UnpackResult::Damaged);
}

TEST(LzmsOnWindows, kvpak_parts_unpack_to_their_files_at_several_block_sizes) {
  TempFolder folder, out;
  std::string text;
  for (int i = 0; text.size() < 600000; ++i) text += "entry " + std::to_string(i * 7919 % 4099) + " of the level\n";
  std::string code = read_text_file(build_dir() / "KorvoLauncher.exe");  // machine code: the x86 filter acts
  code.resize(std::min<std::size_t>(code.size(), 1500000));
  const std::map<std::string, std::string> files = {
      {"level.txt", text}, {"bin/game.dll", code}, {"mixed.bin", text.substr(0, 90000) + random_bytes(60000, 3)}};
  for (const auto& [name, bytes] : files) write_text_file(folder / name, bytes);
  auto inprocess = make_inprocess_lzms_decoder(lzms_container_max_block);
  ASSERT_TRUE(inprocess);
  for (std::uint64_t block_size : {4096ull, 1ull << 20, 8ull << 20}) {
    const fs::path package = out / "out.kvpak";
    ASSERT_TRUE(build_package(folder.path(), package, "--block-size " + std::to_string(block_size)));
    const std::string bytes = read_text_file(package);
    const auto header = parse_package_header(bytes);
    ASSERT_TRUE(header);
    std::vector<PackageEntry> entries;
    ASSERT_TRUE(parse_file_list(std::string_view(bytes).substr(package_header_size, header->list_length), entries));
    int compressed = 0;
    for (const PackageEntry& e : entries) {
      if (e.method != 1) continue;
      ++compressed;
      const std::string_view part = std::string_view(bytes).substr(std::size_t(e.offset), std::size_t(e.stored_size));
      // The launcher's reading, with whichever decoder this system gives.
      std::string got;
      EXPECT_EQ(unpack_lzms_container(part, e.unpacked_size, [&](std::string_view b) {
                  got.append(b);
                  return true;
                }),
                UnpackResult::Ok) << e.path;
      EXPECT_TRUE(got == files.at(e.path)) << e.path << " at block size " << block_size;
      // The in-process decoder block by block, also where the Compression API is there.
      std::string again;
      for (const LzmsBlock& b : lzms_blocks(part)) {
        std::string piece(b.size, '\0');
        if (!b.compressed()) piece.assign(b.stored);
        else ASSERT_TRUE(inprocess->decode(b.stored, piece.data(), piece.size())) << e.path;
        again += piece;
      }
      EXPECT_TRUE(again == files.at(e.path)) << e.path << " at block size " << block_size;
      // A part with one byte changed inside a compressed block is damaged, never a crash.
      if (e.path != "level.txt") continue;
      std::string damaged(part);
      damaged[damaged.size() / 2] = char(damaged[damaged.size() / 2] ^ 0x40);
      const UnpackResult result = unpack_lzms_container(damaged, e.unpacked_size, [&](std::string_view) { return true; });
      EXPECT_EQ(result, UnpackResult::Damaged) << e.path;
    }
    EXPECT_GE(compressed, 2) << "level.txt and game.dll shrink; at block size " << block_size;
  }
}

}  // namespace
