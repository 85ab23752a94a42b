#include "mods/zip_unpack.h"

#include "mods/zip_unpack_platform.h"
#include "platform/text.h"

#include <archive.h>
#include <archive_entry.h>

#include <memory>
#include <system_error>

namespace fs = std::filesystem;

namespace {

bool is_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const unsigned char c = text[i];
    const std::size_t length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xe ? 3 : (c >> 3) == 0x1e ? 4 : 0;
    if (length == 0 || i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k)
      if ((static_cast<unsigned char>(text[i + k]) >> 6) != 0x2) return false;
    i += length;
  }
  return true;
}

struct ArchiveCloser {
  void operator()(archive* reader) const { archive_read_free(reader); }
};

// Streams the current entry's data into a new regular file. The folders above it were made by this
// unpack, so no part of the path can be a link; the file itself refuses one left at the name.
bool write_entry(archive* reader, const fs::path& target, std::string& error, std::atomic<std::uint64_t>* progress) {
  std::error_code ec;
  fs::create_directories(target.parent_path(), ec);
  zip_platform::EntryFile file;
  if (!file.create(target, error)) return false;
  const void* block = nullptr;
  std::size_t size = 0;
  la_int64_t offset = 0;
  int result;
  bool written = true;
  while ((result = archive_read_data_block(reader, &block, &size, &offset)) == ARCHIVE_OK) {
    if (!file.write_at(static_cast<const char*>(block), size, offset, error)) {
      written = false;
      break;
    }
    if (progress) progress->fetch_add(size);
  }
  written = file.close(error) && written;
  // A warning here is a bad check sum: the entry's bytes are not what was packed.
  if (written && result != ARCHIVE_EOF) {
    const char* why = archive_error_string(reader);
    error = why ? why : "the archive is damaged";
    written = false;
  }
  return written;
}

}  // namespace

fs::path safe_entry_path(std::string_view name) {
  if (name.empty() || name.front() == '/' || name.front() == '\\') return {};
  std::string text = is_utf8(name) ? std::string(name) : zip_platform::cp437_to_utf8(name);
  fs::path result;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find_first_of("/\\", start);
    if (end == std::string::npos) end = text.size();
    const std::string_view part = std::string_view(text).substr(start, end - start);
    if (part == "..") return {};
    if (!part.empty() && part != ".") {
      const fs::path name = path_from_utf8(part);
      // A drive ("C:" on Windows) would replace the folder the path is joined to.
      if (name.has_root_name()) return {};
      result /= name;
    }
    start = end + 1;
  }
  return result;
}

bool unpack_zip(const fs::path& archive_path, const fs::path& folder, std::string& error,
                std::atomic<std::uint64_t>* progress) {
  zip_platform::NameDecoding names;
  std::unique_ptr<archive, ArchiveCloser> reader(archive_read_new());
  if (!reader) {
    error = "out of memory";
    return false;
  }
  // Only through the central directory: the streaming reader would take the local headers of a cut
  // archive, or of a zip that lies inside another file, as a whole archive.
  archive_read_support_format_zip_seekable(reader.get());
  if (zip_platform::open_archive(reader.get(), archive_path, 1 << 20) != ARCHIVE_OK) {
    const char* why = archive_error_string(reader.get());
    error = why ? why : "not a zip";
    return false;
  }
  for (;;) {
    archive_entry* entry = nullptr;
    const int result = archive_read_next_header(reader.get(), &entry);
    if (result == ARCHIVE_EOF) return true;
    if (result < ARCHIVE_WARN) {
      const char* why = archive_error_string(reader.get());
      error = why ? why : "the archive is damaged";
      return false;
    }
    const fs::path relative = safe_entry_path(zip_platform::entry_name(entry));
    const auto type = archive_entry_filetype(entry);
    // Either form of the link's name tells it is set: the other may not convert.
    const bool link = archive_entry_hardlink(entry) || archive_entry_hardlink_w(entry);
    if (relative.empty() || link || (type != AE_IFREG && type != AE_IFDIR)) continue;
    if (type == AE_IFDIR) {
      std::error_code ec;
      fs::create_directories(folder / relative, ec);
      continue;
    }
    if (!write_entry(reader.get(), folder / relative, error, progress)) return false;
  }
}
