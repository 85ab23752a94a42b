/*
 * Builds the hexadecimal forms of a digest on top of the running Sha256, for a buffer or a file.
 */
#include "updates/sha256.h"

#include "platform/files.h"

#include <cstdio>
#include <memory>

std::string Sha256::finish_hex() {
  const std::string digest = finish();
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(digest.size() * 2);
  // Unsigned bytes keep the table index from going negative; 0xA7 gives "a7".
  for (unsigned char byte : digest) {
    hex += digits[byte >> 4];
    hex += digits[byte & 15];
  }
  return hex;
}

std::string sha256_hex(std::string_view bytes) {
  Sha256 digest;
  digest.add(bytes);
  return digest.finish_hex();
}

std::string sha256_file_hex(const std::filesystem::path& path) {
  std::FILE* file = open_file(path, "rb");
  if (!file) return {};
  constexpr std::size_t block = 1 << 20;
  std::unique_ptr<char[]> buffer(new char[block]);
  Sha256 digest;
  for (;;) {
    std::size_t n = std::fread(buffer.get(), 1, block, file);
    if (n > 0) digest.add(std::string_view(buffer.get(), n));
    // A short read means end of file or an error, and ferror tells which before the file is
    // closed.
    if (n < block) break;
  }
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  return failed ? std::string() : digest.finish_hex();
}
