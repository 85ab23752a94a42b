// The blocks of LZMS container parts as the tests walk them, without the launcher's own reader: each
// block's stored bytes and the size it unpacks to, for handing the same blocks to two decoders.
#pragma once

#include "updates/package_format.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

struct LzmsBlock {
  std::string_view stored;
  std::size_t size;  // unpacked; equal to stored.size() for a block kept as is
  bool compressed() const { return stored.size() != size; }
};

inline std::uint64_t lzms_blocks_le(std::string_view bytes, std::size_t at, int size) {
  std::uint64_t value = 0;
  for (int i = size - 1; i >= 0; --i) value = (value << 8) | std::uint8_t(bytes[at + std::size_t(i)]);
  return value;
}

// The blocks of one container part, in order; empty when its lengths do not add up.
inline std::vector<LzmsBlock> lzms_blocks(std::string_view part) {
  std::vector<LzmsBlock> blocks;
  if (part.size() < 24) return {};
  std::uint64_t left = lzms_blocks_le(part, 8, 8);
  const std::uint64_t block_size = lzms_blocks_le(part, 16, 8);
  std::size_t at = 24;
  while (left > 0) {
    if (at + 4 > part.size()) return {};
    const std::size_t stored = std::size_t(lzms_blocks_le(part, at, 4));
    at += 4;
    if (stored > part.size() - at) return {};
    const std::size_t size = std::size_t(std::min(block_size, left));
    blocks.push_back({part.substr(at, stored), size});
    at += stored;
    left -= size;
  }
  return at == part.size() ? blocks : std::vector<LzmsBlock>{};
}

// The compressed blocks of every LZMS part of a kvpak package (read whole into `package`).
inline std::vector<LzmsBlock> kvpak_compressed_blocks(std::string_view package) {
  std::vector<LzmsBlock> blocks;
  const auto header = parse_package_header(package);
  std::vector<PackageEntry> entries;
  if (!header || !parse_file_list(package.substr(package_header_size, header->list_length), entries)) return {};
  for (const PackageEntry& e : entries) {
    if (e.method != 1) continue;
    for (const LzmsBlock& b : lzms_blocks(package.substr(std::size_t(e.offset), std::size_t(e.stored_size))))
      if (b.compressed()) blocks.push_back(b);
  }
  return blocks;
}
