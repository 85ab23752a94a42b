/*
 * Parses and writes a package's header and file list, and keeps the record of the installed
 * release. The header supplies the length and digest of the list, so it is read first; the list
 * text then becomes entries as a whole or not at all. Paths are checked while parsing, before an
 * entry reaches the caller. The release record has two possible places, with the one in bin
 * preferred for reading and the only one written.
 */
#include "updates/package_format.h"

#include "platform/files.h"
#include "platform/little_endian.h"

#include <cstdio>

namespace {

// 1 to 19 decimal digits, so the value always fits in 64 bits.
bool parse_decimal(std::string_view text, std::uint64_t& value) {
  // Nineteen nines are still below the 64-bit limit of about 1.8e19, so the loop needs no overflow
  // check.
  if (text.empty() || text.size() > 19) return false;
  value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + std::uint64_t(c - '0');
  }
  return true;
}

// Splits off five fields at single spaces and takes the rest of the line as the path, which may
// therefore contain spaces. Two spaces in a row give an empty field and refuse the line. On false,
// entry may be partly filled.
bool parse_entry(std::string_view line, PackageEntry& entry) {
  std::string_view fields[5];
  for (auto& field : fields) {
    std::size_t space = line.find(' ');
    if (space == std::string_view::npos) return false;
    field = line.substr(0, space);
    if (field.empty()) return false;
    line.remove_prefix(space + 1);
  }
  std::uint64_t method = 0;
  if (!is_sha256_text(fields[0]) || !parse_decimal(fields[1], entry.unpacked_size) ||
      !parse_decimal(fields[2], method) || !parse_decimal(fields[3], entry.stored_size) ||
      !parse_decimal(fields[4], entry.offset))
    return false;
  if (method > 1 || !is_safe_package_path(line)) return false;
  // A stored part is its content unchanged, so both sizes must agree.
  if (method == 0 && entry.stored_size != entry.unpacked_size) return false;
  entry.sha256 = std::string(fields[0]);
  entry.method = int(method);
  entry.path = std::string(line);
  return true;
}

}  // namespace

bool is_sha256_text(std::string_view text) {
  if (text.size() != 64) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

std::optional<PackageHeader> parse_package_header(std::string_view bytes) {
  // Checked first, so the fixed offsets below are in range; bytes beyond the header are ignored.
  if (bytes.size() < package_header_size) return std::nullopt;
  if (bytes.substr(0, 8) != package_signature) return std::nullopt;
  if (read_le32(bytes, 12) != 0) return std::nullopt;
  std::string_view digest = bytes.substr(16, 64);
  if (!is_sha256_text(digest)) return std::nullopt;
  std::uint32_t length = read_le32(bytes, 8);
  if (length < 1 || length > package_list_max) return std::nullopt;
  return PackageHeader{length, std::string(digest)};
}

// The result is 8 + 4 + 4 + 64 = 80 bytes only if list_sha256 has 64 characters, which is not
// checked here.
std::string package_header_bytes(const PackageHeader& header) {
  std::string bytes(package_signature);
  append_le(bytes, header.list_length, 4);
  append_le(bytes, 0, 4);
  bytes += header.list_sha256;
  return bytes;
}

bool parse_file_list(std::string_view text, std::vector<PackageEntry>& entries) {
  entries.clear();
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    // Without a newline, end is npos and substr takes the rest, so the last line may go
    // unterminated.
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    // Done before the blank-line test, so an empty line ending in CR LF is skipped too.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    PackageEntry entry;
    if (!parse_entry(line, entry)) {
      entries.clear();
      return false;
    }
    entries.push_back(std::move(entry));
  }
  return !entries.empty();
}

bool is_safe_package_path(std::string_view path) {
  if (path.empty() || path.front() == '/') return false;
  if (path.find('\\') != std::string_view::npos || path.find(':') != std::string_view::npos) return false;
  // The added slashes let one search cover a part at the start, middle or end: "../a" becomes
  // "/../a/" and is refused, while "a..b" passes.
  std::string wrapped = "/" + std::string(path) + "/";
  return wrapped.find("/../") == std::string::npos && wrapped.find("/./") == std::string::npos;
}

InstalledRelease read_installed_release(const std::filesystem::path& install_folder) {
  std::FILE* file = open_file(install_folder / "bin" / "release.txt", "rb");
  if (!file) file = open_file(install_folder / "release.txt", "rb");
  if (!file) return {};
  char line[256] = {};
  // Reads only the first line, up to 255 characters; an empty file leaves no words and so no
  // release.
  if (!std::fgets(line, sizeof line, file)) line[0] = 0;
  std::fclose(file);

  std::string words[2];
  std::string_view rest(line);
  for (auto& word : words) {
    std::size_t start = rest.find_first_not_of(" \t\r\n\v\f");
    if (start == std::string_view::npos) break;
    rest.remove_prefix(start);
    std::size_t stop = rest.find_first_of(" \t\r\n\v\f");
    word = std::string(rest.substr(0, stop));
    rest.remove_prefix(stop == std::string_view::npos ? rest.size() : stop);
  }
  // A missing second word is empty and fails this test, so a tag without a valid checksum counts
  // as none installed.
  if (!is_sha256_text(words[1])) return {};
  return InstalledRelease{words[0], words[1]};
}

bool write_installed_release(const std::filesystem::path& install_folder, const InstalledRelease& record) {
  create_folders(install_folder / "bin");
  if (!write_file_replacing(install_folder / "bin" / "release.txt", record.tag + " " + record.checksum + "\n"))
    return false;
  // Removed only after the new record is written, so a failed write leaves the older one readable.
  remove_file(install_folder / "release.txt");
  return true;
}
