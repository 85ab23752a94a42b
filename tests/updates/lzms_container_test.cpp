/*
 * Builds LZMS containers, through the kvpak program or pack_lzms_container, and requires that
 * reading them back gives the exact input. Three readers are held against each other:
 * unpack_lzms_container on a whole part, LzmsContainerReader fed in pieces, and a small parser
 * here that calls wimlib itself. The package tests also check the file list, the offsets and the
 * check sums around the parts. The damage tests start from a good part, change one thing and
 * expect a refusal. The unpack helpers turn a refusal into text such as "<2>", so one string
 * comparison covers both the content and the kind of failure.
 */
#include "updates/lzms_container.h"
#include "platform/files.h"
#include "updates/package_format.h"
#include "updates/sha256.h"

#include "support/release_fixture.h"
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <wimlib.h>

#include <random>

namespace {

// Text that compresses well, then random bytes that do not: blocks of both kinds in one file.
std::string mixed_content(std::size_t text_bytes, std::size_t random_bytes) {
  std::string data;
  // 7919 and 1000 share no factor, so the numbers run 0, 919, 838 and so on through all 1000
  // values before they repeat: the text compresses well without being one short repeated run.
  for (int i = 0; data.size() < text_bytes; ++i) data += "line " + std::to_string(i * 7919 % 1000) + " of the port\n";
  data.resize(text_bytes);
  // The fixed seed gives the same bytes on every run and every call, so a shorter noise file is a
  // prefix of a longer one.
  std::mt19937 random(7);
  for (std::size_t i = 0; i < random_bytes; ++i) data += char(random());
  return data;
}

// Reads `size` bytes as a little-endian number, starting at the highest byte: 00 00 01 00 gives
// 65536. The cast to uint8_t keeps a byte of 0x80 or more from being sign-extended over the bits
// above it. There is no bounds check, so the caller must know that at + size lies inside `bytes`.
std::uint64_t le(std::string_view bytes, std::size_t at, int size) {
  std::uint64_t value = 0;
  for (int i = size - 1; i >= 0; --i) value = (value << 8) | std::uint8_t(bytes[at + std::size_t(i)]);
  return value;
}

// The test's own reading of the container, with wimlib called directly: a second path to the same bytes.
std::string unpack_independently(std::string_view part) {
  std::uint64_t size = le(part, 8, 8), block_size = le(part, 16, 8);
  wimlib_decompressor* d = nullptr;
  // Errors come back as words, which differ from any expected content here and so show up as the
  // reason in the failed comparison.
  if (wimlib_create_decompressor(WIMLIB_COMPRESSION_TYPE_LZMS, std::size_t(block_size), &d) != 0) return "no decompressor";
  std::string out;
  // The header takes 24 bytes; after it come the blocks, each a 4-byte stored length followed by
  // that many bytes.
  std::size_t at = 24;
  while (out.size() < size) {
    // The last block holds only what is left: 250000 bytes in blocks of 65536 are three full
    // blocks and one of 53392.
    std::size_t block = std::size_t(std::min<std::uint64_t>(block_size, size - out.size()));
    std::size_t stored = std::size_t(le(part, at, 4));
    at += 4;
    std::string piece(block, '\0');
    // Nothing but the length tells a raw block from a compressed one: stored length equal to
    // unpacked length means the bytes are the content itself and must not go to the decompressor.
    if (stored == block) piece.assign(part.substr(at, stored));
    else if (wimlib_decompress(part.data() + at, stored, piece.data(), block, d) != 0) return "damaged";
    at += stored;
    out += piece;
  }
  wimlib_free_decompressor(d);
  return out;
}

// On failure the blocks that had already reached the sink are dropped and only the result code is
// returned, so a partly read part cannot pass for content.
std::string unpack(std::string_view part, std::uint64_t size, UnpackResult* result = nullptr) {
  std::string out;
  UnpackResult r = unpack_lzms_container(part, size, [&](std::string_view block) {
    out.append(block);
    return true;
  });
  if (result) *result = r;
  return r == UnpackResult::Ok ? out : "<" + std::to_string(int(r)) + ">";
}

// The same, with the part handed over `piece` bytes at a time, as a download brings it.
std::string unpack_in_pieces(std::string_view part, std::uint64_t size, std::size_t piece) {
  std::string out;
  LzmsContainerReader reader(size, [&](std::string_view block) {
    out.append(block);
    return true;
  });
  // The loop ends early when add() refuses, and substr() shortens the last piece by itself. The
  // verdict comes from finish() in either case, since a part that merely stops too soon need not
  // make add() fail.
  for (std::size_t at = 0; at < part.size() && reader.add(part.substr(at, piece)); at += piece) {
  }
  UnpackResult r = reader.finish();
  return r == UnpackResult::Ok ? out : "<" + std::to_string(int(r)) + ">";
}

TEST(UpdatesLzms, kvpak_packages_read_back_and_satisfy_an_independent_reader) {
  TempFolder folder;
  const std::string text = mixed_content(300000, 0), mixed = mixed_content(150000, 100000);
  const std::string noise = mixed_content(0, 20000);
  write_text_file(folder / "src/text.txt", text);
  write_text_file(folder / "src/bin/mixed.bin", mixed);
  write_text_file(folder / "src/noise.bin", noise);
  write_text_file(folder / "src/empty", "");
  const fs::path package = folder / "out.kvpak";
  // With blocks of 65536, mixed.bin (150000 bytes of text, then 100000 random) has its text end
  // inside the third block, so its fourth is random bytes alone: one part holds both kinds of
  // block.
  ASSERT_TRUE(build_package(folder / "src", package, "--version 7.1 --block-size 65536"));

  std::string bytes = read_text_file(package);
  auto header = parse_package_header(bytes);
  ASSERT_TRUE(header);
  // The list starts at byte 80: 8 bytes of signature, 4 of list length, 4 reserved and 64 hex
  // digits of the list's SHA-256.
  std::string list = bytes.substr(80, header->list_length);
  EXPECT_EQ(sha256_hex(list), header->list_sha256);
  EXPECT_EQ(list.rfind("#version 7.1\n", 0), 0u);
  std::vector<PackageEntry> entries;
  ASSERT_TRUE(parse_file_list(list, entries));
  ASSERT_EQ(entries.size(), 4u);
  std::map<std::string, std::pair<int, std::string>> expected = {
      {"text.txt", {1, text}}, {"bin/mixed.bin", {1, mixed}}, {"noise.bin", {0, noise}}, {"empty", {0, ""}}};
  for (const PackageEntry& e : entries) {
    ASSERT_TRUE(expected.count(e.path)) << e.path;
    // Method 1 is an LZMS container, method 0 the file's bytes as they are. The ASSERT above must
    // stay first, because operator[] would quietly add an unknown path to the map.
    EXPECT_EQ(e.method, expected[e.path].first) << e.path;
    std::string part = bytes.substr(std::size_t(e.offset), std::size_t(e.stored_size));
    // substr() cuts at the end of the package, so this is what catches an entry whose part runs
    // past it.
    ASSERT_EQ(part.size(), e.stored_size);
    std::string content = e.method == 1 ? unpack(part, e.unpacked_size) : part;
    EXPECT_EQ(content, expected[e.path].second) << e.path;
    EXPECT_EQ(sha256_hex(content), e.sha256);
    if (e.method == 1) {
      EXPECT_LT(e.stored_size, e.unpacked_size);
      EXPECT_EQ(unpack_independently(part), expected[e.path].second) << e.path;
    }
  }

  // An independent reader of the whole format, check byte included (CRC-32 as zlib computes it).
  write_text_file(folder / "check.py", R"PY(
import hashlib, struct, sys, zlib
data = open(sys.argv[1], 'rb').read()
assert data[:8] == b'KVPAK\0\0\1'
length, reserved = struct.unpack_from('<II', data, 8)
assert reserved == 0
listed = data[80:80 + length]
assert hashlib.sha256(listed).hexdigest().encode() == data[16:80]
count = 0
for line in listed.decode().split('\n'):
    if not line or line.startswith('#'):
        continue
    digest, size, method, stored, offset, path = line.split(' ', 5)
    part = data[int(offset):int(offset) + int(stored)]
    assert len(part) == int(stored)
    if method == '0':
        assert hashlib.sha256(part).hexdigest() == digest
    else:
        magic, hsize, check, algo, usize, bsize = struct.unpack_from('<IHBBQQ', part, 0)
        assert (magic, hsize, algo, usize) == (0xC0E5510A, 24, 5, int(size))
        assert check == zlib.crc32(part[:6] + part[7:24]) & 0xFF
        at, left = 24, usize
        while left:
            (n,) = struct.unpack_from('<I', part, at)
            at += 4 + n
            left -= min(bsize, left)
        assert at == len(part)
    count += 1
print(count)
)PY");
  std::string output;
  EXPECT_EQ(run_shell("/usr/bin/python3 " + shell_quote((folder / "check.py").string()) + " " +
                      shell_quote(package.string()), &output), 0);
  // A failed assert in the script gives a nonzero exit code; the count shows that its loop really
  // met all four files and did not skip them.
  EXPECT_EQ(output, "4\n");
}

// Blocks of many files go through one queue over all workers and are written back in list order; the
// package must not depend on how many workers there were or which finished first. Each part must be what
// packing its file alone gives, and what is stored must be the file itself when packing did not help,
// also for a file of many blocks that none of them shrank.
TEST(UpdatesLzms, kvpak_output_does_not_depend_on_the_number_of_workers) {
  TempFolder folder;
  const std::size_t block = 65536;
  // The sizes aim at block edges: 11 * 65536 + 123 ends in a block of 123 bytes, block + 3 in one
  // of three bytes, and mixed.bin goes from three text blocks to random ones and a tail of nine
  // bytes.
  const std::map<std::string, std::string> contents = {
      {"text/many_blocks.txt", mixed_content(11 * block + 123, 0)},
      {"text/one_block.txt", mixed_content(5000, 0)},
      {"noise/many_blocks.bin", mixed_content(0, 5 * block)},
      {"noise/one_block_and_a_bit.bin", mixed_content(0, block + 3)},
      {"noise/small.bin", mixed_content(0, 700)},
      {"mixed.bin", mixed_content(3 * block, 2 * block + 9)},
      {"empty", ""},
      {"one", "1"},
  };
  for (const auto& [path, content] : contents) write_text_file(folder / "src" / path, content);
  const std::string options = "--block-size " + std::to_string(block);
  ASSERT_TRUE(build_package(folder / "src", folder / "one.kvpak", options + " --threads 1"));
  ASSERT_TRUE(build_package(folder / "src", folder / "all.kvpak", options));
  ASSERT_TRUE(build_package(folder / "src", folder / "again.kvpak", options + " --threads 7"));
  const std::string bytes = read_text_file(folder / "one.kvpak");
  // Compared inside EXPECT_TRUE, so that a difference does not print whole binary packages.
  EXPECT_TRUE(bytes == read_text_file(folder / "all.kvpak"));
  EXPECT_TRUE(bytes == read_text_file(folder / "again.kvpak"));

  auto header = parse_package_header(bytes);
  ASSERT_TRUE(header);
  std::vector<PackageEntry> entries;
  ASSERT_TRUE(parse_file_list(bytes.substr(80, header->list_length), entries));
  ASSERT_EQ(entries.size(), contents.size());
  // Parts must follow the list and one another without a gap. An empty file has a stored size of 0
  // and leaves the offset where it was; the check after the loop then requires the last part to
  // end the package.
  std::uint64_t next_offset = 80 + header->list_length;
  for (const PackageEntry& e : entries) {
    const std::string& content = contents.at(e.path);
    EXPECT_EQ(e.offset, next_offset) << e.path;
    next_offset = e.offset + e.stored_size;
    std::string part = bytes.substr(std::size_t(e.offset), std::size_t(e.stored_size));
    EXPECT_EQ(e.sha256, sha256_hex(content)) << e.path;
    std::string alone;
    // The block size must be the package's own, as it decides where the content is cut and is
    // written in the container's header.
    ASSERT_TRUE(pack_lzms_container(content, block, alone));
    // The header and the lengths count too: "1" would take 24 + 4 + 1 = 29 bytes as a container,
    // and five random blocks that do not shrink take 24 + 5 * 4 = 44 bytes more than the file.
    // Such files are stored with method 0.
    const bool smaller = !content.empty() && alone.size() < content.size();
    EXPECT_EQ(e.method, smaller ? 1 : 0) << e.path;
    EXPECT_TRUE(part == (smaller ? alone : content)) << e.path;
    if (smaller) {
      EXPECT_TRUE(unpack_independently(part) == content) << e.path;
    }
  }
  EXPECT_EQ(next_offset, bytes.size());
  EXPECT_EQ(entries[0].path, "empty");  // sorted, '/' between folders
}

// A name the file list cannot carry (a line feed splits the line, a final CR is dropped by the reader)
// must stop kvpak instead of yielding a package every launcher rejects or installs under another name.
TEST(UpdatesLzms, kvpak_refuses_names_the_list_cannot_carry) {
  for (const std::string name : {"two\nlines", "ends in cr\r"}) {
    TempFolder folder;
    // A good file beside the odd one, so the refusal cannot come from a folder with nothing to
    // pack.
    write_text_file(folder / "src/fine.txt", "fine");
    write_text_file(folder / "src" / name, "odd");
    const fs::path package = folder / "out.kvpak";
    EXPECT_FALSE(build_package(folder / "src", package)) << name;
    EXPECT_FALSE(fs::exists(package)) << name;
    EXPECT_FALSE(fs::exists(with_suffix(package, ".tmp"))) << name;
    EXPECT_FALSE(fs::exists(with_suffix(package, ".parts.tmp"))) << name;
  }
}

TEST(UpdatesLzms, lying_lengths_are_damage_not_a_crash) {
  const std::string data = mixed_content(200000, 30000);
  std::string part;
  ASSERT_TRUE(pack_lzms_container(data, 65536, part));
  // The unchanged part must read back first; otherwise the refusals below would prove nothing
  // about the changes.
  ASSERT_EQ(unpack(part, data.size()), data);

  // Returns a copy of the part with `size` bytes at `at` overwritten in little-endian order. The
  // check byte at offset 6 is not recomputed after a change to the header.
  auto with = [&](std::size_t at, std::uint64_t value, int size) {
    std::string copy = part;
    for (int i = 0; i < size; ++i) copy[at + std::size_t(i)] = char((value >> (8 * i)) & 0xFF);
    return copy;
  };
  std::size_t first_stored = std::size_t(le(part, 24, 4));
  // A block of one or two bytes given as compressed bytes (the header then says a block size of one or two).
  auto tiny = [](std::uint64_t size) {
    // The block claims ten stored bytes for one or two unpacked. The explicit length 4 is needed
    // because the literal holds zero bytes, at which a plain conversion would stop.
    return lzms_container_header(size, size) + std::string("\x0a\0\0\0", 4) + std::string(10, '\x5d');
  };
  struct Case {
    const char* what;
    std::string part;
    std::uint64_t size;
  } cases[] = {
      {"another magic", with(0, 0xC0E5510B, 4), data.size()},
      {"another header size", with(4, 32, 2), data.size()},
      {"a wrong check byte", with(6, std::uint8_t(part[6]) ^ 1, 1), data.size()},
      {"another algorithm", with(7, 2, 1), data.size()},
      {"a size the entry does not have", part, data.size() - 1},
      {"a header size bigger than the entry", with(8, data.size() + 1, 8), data.size() + 1},
      {"block size 0", with(16, 0, 8), data.size()},
      {"block size above 64 MiB", with(16, (64ull << 20) + 1, 8), data.size()},
      {"a block longer than the part", with(24, part.size(), 4), data.size()},
      {"a block of stored size 0", with(24, 0, 4), data.size()},
      {"a block one byte shorter", with(24, first_stored - 1, 4), data.size()},
      {"a part cut short", part.substr(0, part.size() - 10), data.size()},
      {"a part cut inside a length", part.substr(0, 26), data.size()},
      {"only a header", part.substr(0, 24), data.size()},
      {"less than a header", part.substr(0, 23), data.size()},
      {"bytes after the last block", part + "x", data.size()},
      {"altered compressed bytes", with(24 + 4 + 40, 0xFFFFFFFF, 4), data.size()},
      {"a one-byte block stored as ten", tiny(1), 1},
      {"a two-byte block stored as ten", tiny(2), 2},
  };
  for (const Case& c : cases) {
    UnpackResult result;
    std::string out = unpack(c.part, c.size, &result);
    if (result == UnpackResult::Ok) EXPECT_NE(out, data) << c.what;  // then only the check sum can tell
    else EXPECT_EQ(result, UnpackResult::Damaged) << c.what;
    // `out` is either content or a result code in brackets, so reading in pieces must end in the
    // same kind of refusal as reading at once, wherever the cuts fall within the header, a length
    // or a block.
    for (std::size_t piece : {1, 3, 4099}) EXPECT_EQ(unpack_in_pieces(c.part, c.size, piece), out) << c.what << ", " << piece;
  }

  int calls = 0;
  // The sink takes the first block and refuses the second. The part has four, so a count of
  // exactly two shows that unpacking stops at the refusal, which is reported as SinkFailed and not
  // as damage.
  EXPECT_EQ(unpack_lzms_container(part, data.size(), [&](std::string_view) { return ++calls < 2; }),
            UnpackResult::SinkFailed);
  EXPECT_EQ(calls, 2);
}

TEST(UpdatesLzms, a_part_arriving_in_pieces_unpacks_the_same_and_ends_at_its_last_block) {
  const std::string data = mixed_content(300000, 70000);
  std::string part;
  ASSERT_TRUE(pack_lzms_container(data, 65536, part));
  // 65540 is a full raw block with its 4-byte length; the 24-byte header before the first block
  // still shifts every cut away from the block edges. The last size hands over the whole part at
  // once.
  for (std::size_t piece : {std::size_t(1), std::size_t(7), std::size_t(65536), std::size_t(65540), part.size()})
    EXPECT_EQ(unpack_in_pieces(part, data.size(), piece), data) << piece;

  // A server that goes on after the last block is stopped at its first extra byte.
  std::size_t blocks = 0;
  LzmsContainerReader reader(data.size(), [&](std::string_view) { return ++blocks > 0; });
  EXPECT_TRUE(reader.add(part));
  EXPECT_FALSE(reader.add("more"));
  // Every block had already reached the sink, yet the result is Damaged: a caller may not take the
  // output as good before finish() says so.
  EXPECT_EQ(reader.finish(), UnpackResult::Damaged);
  // Rounds up: 370000 bytes make five full blocks and a rest of 42320, so six.
  EXPECT_EQ(blocks, (data.size() + 65535) / 65536);

  // A block length above the largest block is refused before a byte of it is gathered.
  std::string lying = part.substr(0, 24) + std::string("\x01\x00\x00\x05", 4);
  // The four bytes read as 0x05000001, or 83886081, above the limit of 64 MiB (67108864). Only the
  // header and this length are handed over, so add() must refuse on the length alone.
  LzmsContainerReader greedy(data.size(), [](std::string_view) { return true; });
  EXPECT_FALSE(greedy.add(lying));
  EXPECT_EQ(greedy.finish(), UnpackResult::Damaged);
}

TEST(UpdatesLzms, empty_and_single_block_containers) {
  std::string part;
  ASSERT_TRUE(pack_lzms_container("", 65536, part));
  // Empty content has no blocks at all, so the container is just its header.
  EXPECT_EQ(part.size(), 24u);
  EXPECT_EQ(unpack(part, 0), "");
  ASSERT_TRUE(pack_lzms_container("x", 65536, part));
  EXPECT_EQ(unpack(part, 1), "x");
  // A block size of 0 could never cut the data into blocks, so packing reports failure.
  EXPECT_FALSE(pack_lzms_container("x", 0, part));
}

}  // namespace
