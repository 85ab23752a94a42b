// 7-Zip's LZMS decoder, the Windows program's where the system has none, held against wimlib on the same
// blocks: kvpak's at block sizes from one byte to the container's largest, and wimlib's own of random,
// text and machine-code bytes. A damaged block is refused, never a crash or a read outside the block
// (the sanitizer build sees every read of this decoder).
#include "updates/lzms_codec.h"
#include "updates/lzms_container.h"

#include "support/lzms_blocks.h"
#include "support/release_fixture.h"
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <wimlib.h>

#include <optional>

namespace {

// wimlib's reading of one block, called directly; an output of under three bytes faults it, so that is
// refused as the launcher's wimlib codec refuses it.
std::optional<std::string> wimlib_reading(const LzmsBlock& block) {
  if (block.size < 3) return std::nullopt;
  wimlib_decompressor* d = nullptr;
  if (wimlib_create_decompressor(WIMLIB_COMPRESSION_TYPE_LZMS, block.size, &d) != 0) return std::nullopt;
  std::string out(block.size, '\0');
  const bool ok = wimlib_decompress(block.stored.data(), block.stored.size(), out.data(), out.size(), d) == 0;
  wimlib_free_decompressor(d);
  return ok ? std::optional(out) : std::nullopt;
}

std::optional<std::string> inprocess_reading(LzmsDecoder& decoder, const LzmsBlock& block) {
  std::string out(block.size, '\0');
  return decoder.decode(block.stored, out.data(), out.size()) ? std::optional(out) : std::nullopt;
}

// Text, machine code (this platform's launcher: the x86 filter of LZMS acts on it) and random bytes.
std::string text_bytes(std::size_t size) {
  std::string data;
  for (int i = 0; data.size() < size; ++i) data += "entry " + std::to_string(i * 7919 % 4099) + " of the level\n";
  data.resize(size);
  return data;
}
std::string code_bytes(std::size_t size) {
  std::string program = read_text_file(build_dir() / "KorvoLauncher");
  program.resize(std::min(program.size(), size));
  return program;
}

// Every block wimlib packs of `data` in blocks of `block_size`.
std::vector<std::string> wimlib_packed(std::string_view data, std::size_t block_size, std::vector<std::size_t>& sizes) {
  std::vector<std::string> packed;
  auto encoder = make_lzms_encoder(block_size);
  if (!encoder) return packed;
  for (std::size_t at = 0; at < data.size(); at += block_size) {
    const std::string_view piece = data.substr(at, block_size);
    std::string out(piece.size(), '\0');
    const std::size_t n = encoder->encode(piece, out.data(), out.size());
    if (n == 0) continue;  // not smaller: the container keeps such a block as it is
    out.resize(n);
    packed.push_back(out);
    sizes.push_back(piece.size());
  }
  return packed;
}

TEST(LzmsDecoder7zip, reads_kvpak_blocks_as_wimlib_does_at_every_block_size) {
  // Blocks of a few bytes make a block per few bytes: those sizes get a small folder.
  TempFolder small, large, out;
  write_text_file(small / "level.txt", text_bytes(3000));
  write_text_file(small / "bin/game.so", code_bytes(4000));
  write_text_file(large / "level.txt", text_bytes(700000));
  write_text_file(large / "bin/game.so", code_bytes(1500000));
  write_text_file(large / "mixed.bin", text_bytes(90000) + random_bytes(60000, 3) + text_bytes(50000));
  auto decoder = make_inprocess_lzms_decoder(lzms_container_max_block);
  ASSERT_TRUE(decoder);
  // From the smallest kvpak takes to the largest, with odd ones between and its default (8 MiB).
  for (std::uint64_t block_size : {1ull, 2ull, 5ull, 333ull, 4096ull, 65537ull, 1ull << 20, 8ull << 20, 64ull << 20}) {
    const fs::path package = out / "out.kvpak";
    ASSERT_TRUE(build_package(block_size < 4096 ? small.path() : large.path(), package,
                              "--block-size " + std::to_string(block_size)));
    const std::string bytes = read_text_file(package);
    const std::vector<LzmsBlock> blocks = kvpak_compressed_blocks(bytes);
    if (block_size >= 333) {
      EXPECT_GE(blocks.size(), 2u) << block_size;
    }
    for (const LzmsBlock& block : blocks) {
      const auto expected = wimlib_reading(block);
      ASSERT_TRUE(expected) << block_size;
      ASSERT_EQ(inprocess_reading(*decoder, block), expected) << "block size " << block_size;
    }
  }
}

TEST(LzmsDecoder7zip, reads_random_text_and_code_as_wimlib_does) {
  const std::string code = code_bytes(2u << 20);
  ASSERT_GT(code.size(), 1u << 20);
  const std::vector<std::pair<const char*, std::string>> data = {
      {"random", random_bytes(300000, 11)},
      {"text", text_bytes(1u << 20)},
      {"code", code},
      {"runs", std::string(200000, 'a') + random_bytes(5000, 12) + std::string(100000, '\0')},
  };
  auto decoder = make_inprocess_lzms_decoder(8u << 20);
  ASSERT_TRUE(decoder);
  for (const auto& [name, bytes] : data) {
    for (std::size_t block_size : {std::size_t(100), std::size_t(65536), std::size_t(1) << 20, std::size_t(8) << 20}) {
      std::vector<std::size_t> sizes;
      const std::vector<std::string> packed = wimlib_packed(bytes, block_size, sizes);
      if (std::string_view(name) != "random") {
        EXPECT_FALSE(packed.empty()) << name << " " << block_size;
      }
      for (std::size_t i = 0; i < packed.size(); ++i) {
        const LzmsBlock block{packed[i], sizes[i]};
        const auto expected = wimlib_reading(block);
        ASSERT_TRUE(expected);
        ASSERT_EQ(inprocess_reading(*decoder, block), expected) << name << " block size " << block_size;
      }
    }
  }
}

TEST(LzmsDecoder7zip, a_block_of_the_largest_size_with_far_matches) {
  // 64 MiB that ends as it starts: matches reach back 62 MiB, past every smaller window.
  const std::string ends = text_bytes(1u << 20) + random_bytes(1u << 20, 5);
  const std::string data = ends + std::string((64u << 20) - 2 * ends.size(), 'z') + ends;
  ASSERT_EQ(data.size(), lzms_container_max_block);
  std::vector<std::size_t> sizes;
  const std::vector<std::string> packed = wimlib_packed(data, data.size(), sizes);
  ASSERT_EQ(packed.size(), 1u);
  EXPECT_LT(packed[0].size(), 2 * ends.size());
  auto decoder = make_inprocess_lzms_decoder(data.size());
  ASSERT_TRUE(decoder);
  const auto read = inprocess_reading(*decoder, {packed[0], data.size()});
  ASSERT_TRUE(read);
  EXPECT_TRUE(*read == data);
}

TEST(LzmsDecoder7zip, damaged_blocks_are_refused_or_read_as_wimlib_reads_them) {
  std::vector<std::size_t> sizes;
  const std::string data = text_bytes(40000) + code_bytes(60000);
  const std::vector<std::string> packed = wimlib_packed(data, data.size(), sizes);
  ASSERT_EQ(packed.size(), 1u);
  const std::string& good = packed[0];
  auto decoder = make_inprocess_lzms_decoder(data.size());
  int refused = 0, cases = 0;
  // Cut short at every length, and a byte changed at many places, also in the last and first bytes,
  // where the two halves of the block's coders start.
  for (std::size_t n = 0; n < good.size(); n += 1 + n / 64) {
    const LzmsBlock cut{std::string_view(good).substr(0, n), data.size()};
    EXPECT_FALSE(inprocess_reading(*decoder, cut)) << "cut to " << n;
  }
  for (std::size_t at = 0; at < good.size(); at += 1 + at / 16) {
    for (std::uint8_t flip : {0x01, 0x80, 0xFF}) {
      std::string damaged = good;
      damaged[at] = char(damaged[at] ^ flip);
      const LzmsBlock block{damaged, data.size()};
      const auto ours = inprocess_reading(*decoder, block);
      ++cases;
      if (!ours) ++refused;
      else EXPECT_EQ(ours, wimlib_reading(block)) << "byte " << at << " changed";
    }
  }
  // The block has no check sum: a change can read as other bytes, as it does for wimlib; most are refused.
  EXPECT_GT(refused, cases / 2);
  // The decoder is whole after all that damage.
  EXPECT_EQ(inprocess_reading(*decoder, {good, data.size()}), data);
  // An output size other than the block's.
  for (std::size_t size : {data.size() - 1, data.size() + 1, std::size_t(1)}) {
    EXPECT_EQ(inprocess_reading(*decoder, {good, size}), wimlib_reading({good, size})) << size;
  }
}

}  // namespace
