// Little-endian numbers in byte buffers: the one reader and writer of them for every format the
// launcher parses or writes (disc images, cards, saves, shortcuts.vdf, packages). Callers check bounds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The unsigned number in the `size` (1 to 8) bytes at `bytes`.
inline std::uint64_t read_le(const void* bytes, int size) {
  const auto* at = static_cast<const unsigned char*>(bytes);
  std::uint64_t value = 0;
  for (int i = size - 1; i >= 0; --i) value = (value << 8) | at[i];
  return value;
}
inline std::uint64_t read_le(std::string_view bytes, std::size_t at, int size) { return read_le(bytes.data() + at, size); }
inline std::uint32_t read_le32(std::string_view bytes, std::size_t at) { return std::uint32_t(read_le(bytes, at, 4)); }
inline std::uint16_t read_le16(std::string_view bytes, std::size_t at) { return std::uint16_t(read_le(bytes, at, 2)); }

// Appends the low `size` bytes of `value`, lowest first.
inline void append_le(std::string& out, std::uint64_t value, int size) {
  for (int i = 0; i < size; ++i) out += char((value >> (8 * i)) & 0xFF);
}
