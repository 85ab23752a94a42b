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
  // The file is read straight into one buffer per thread, kept for the thread's life: the update check
  // hashes thousands of files on every core at once, and a new 1 MiB buffer per file is a mapping and
  // an unmapping of memory each time (under Wine most of the check's time went to those).
  std::setvbuf(file, nullptr, _IONBF, 0);
  constexpr std::size_t block = 1 << 20;
  thread_local const std::unique_ptr<char[]> buffer(new char[block]);
  Sha256 digest;
  for (;;) {
    std::size_t n = std::fread(buffer.get(), 1, block, file);
    if (n > 0) digest.add(std::string_view(buffer.get(), n));
    if (n < block) break;
  }
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  return failed ? std::string() : digest.finish_hex();
}
