// The container under the Compression API. Wine's Cabinet.dll has none of its functions, so there the
// install of a compressed part must fail with our own message; the container's logic (header, stored
// blocks, lengths) is the shared code and is checked here without the codec.
#include "updates/lzms_container.h"

#include <gtest/gtest.h>

#include <zlib.h>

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

TEST(LzmsOnWindows, a_compressed_block_needs_the_compression_api) {
  // Three bytes standing for a block of four: only the codec can tell whether they are good.
  const std::string part = container(4, 4, {"xyz"});
  const UnpackResult result = unpack_lzms_container(part, 4, [](std::string_view) { return true; });
  if (lzms_codec_unavailable_text().empty()) {
    EXPECT_EQ(result, UnpackResult::Damaged) << "not LZMS data";
    std::string packed;
    EXPECT_TRUE(pack_lzms_container(std::string(100000, 'a'), 65536, packed));
    GTEST_SKIP() << "this system has the Compression API; the Linux tests cover real LZMS parts";
  }
  EXPECT_EQ(result, UnpackResult::Unavailable);
  EXPECT_EQ(lzms_codec_unavailable_text(), "this system's Cabinet.dll has no Compression API for LZMS");
  std::string packed;
  EXPECT_FALSE(pack_lzms_container("data", 65536, packed));
}

}  // namespace
