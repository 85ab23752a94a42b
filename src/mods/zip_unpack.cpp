#include "mods/zip_unpack.h"

#include "mods/zip_directory.h"
#include "mods/zip_unpack_platform.h"
#include "platform/files.h"
#include "platform/text.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <system_error>
#include <vector>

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

// libarchive reads the archive through these, from the file already opened (or the bytes in memory).
struct Source {
  const ZipBytes& bytes;
  std::uint64_t at = 0;
  std::vector<char> block = std::vector<char>(1 << 20);
};

la_ssize_t read_source(archive* reader, void* data, const void** block) {
  auto& source = *static_cast<Source*>(data);
  const std::int64_t n = source.bytes.read_at(source.at, source.block.data(), source.block.size());
  if (n < 0) {
    archive_set_error(reader, EIO, "the archive cannot be read");
    return -1;
  }
  source.at += std::uint64_t(n);
  *block = source.block.data();
  return la_ssize_t(n);
}

la_int64_t seek_source(archive*, void* data, la_int64_t offset, int whence) {
  auto& source = *static_cast<Source*>(data);
  const std::int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? std::int64_t(source.at) : std::int64_t(source.bytes.size());
  if (offset < -base || offset > INT64_MAX - base) return ARCHIVE_FATAL;
  source.at = std::uint64_t(base + offset);
  return la_int64_t(source.at);
}

la_int64_t skip_source(archive*, void* data, la_int64_t request) {
  auto& source = *static_cast<Source*>(data);
  const std::uint64_t left = source.at < source.bytes.size() ? source.bytes.size() - source.at : 0;
  const std::uint64_t skipped = request < 0 ? 0 : std::min<std::uint64_t>(std::uint64_t(request), left);
  source.at += skipped;
  return la_int64_t(skipped);
}

std::string damage(archive* reader) {
  const char* why = archive_error_string(reader);
  return why ? why : "the archive is damaged";
}

// An entry's name for a message: the part that fits a status line.
std::string shown_name(const std::string& name) { return name.size() > 60 ? name.substr(0, 60) + "..." : name; }

UnpackFault fault_of(zip_platform::WriteFault fault) {
  switch (fault) {
    case zip_platform::WriteFault::no_space: return UnpackFault::no_space;
    case zip_platform::WriteFault::name_too_long: return UnpackFault::name_too_long;
    default: return UnpackFault::cannot_write;
  }
}

// What the unpack may still write: each entry up to the size it declares, all of them up to the sum the
// central directory declares (which the free space was checked against).
struct Budget {
  std::uint64_t total_left;
  std::uint64_t entry_left;
};

// Streams the current entry's data into a new regular file, or nowhere when `target` is empty. The
// folders above it were made by this unpack, so no part of the path can be a link; the file itself
// refuses one left at the name.
UnpackFault write_entry(archive* reader, const fs::path& target, const std::string& name, Budget& budget,
                        std::string& error, std::atomic<std::uint64_t>* progress) {
  zip_platform::EntryFile file;
  if (!target.empty()) {
    std::error_code ec;
    fs::create_directories(target.parent_path(), ec);
    if (!file.create(target, error)) {
      if (file.fault() == zip_platform::WriteFault::name_too_long) error = shown_name(name);
      return fault_of(file.fault());
    }
  }
  const void* block = nullptr;
  std::size_t size = 0;
  la_int64_t offset = 0;
  int result;
  UnpackFault fault = UnpackFault::none;
  std::uint64_t end = 0;
  while ((result = archive_read_data_block(reader, &block, &size, &offset)) == ARCHIVE_OK) {
    const std::uint64_t block_end = std::uint64_t(offset) + size;
    if (offset < 0 || block_end > budget.entry_left || block_end - std::min(end, block_end) > budget.total_left) {
      error = shown_name(name) + " unpacks to more than its declared size";
      fault = UnpackFault::too_large;
      break;
    }
    if (block_end > end) {
      budget.total_left -= block_end - end;
      end = block_end;
    }
    if (!target.empty() && !file.write_at(static_cast<const char*>(block), size, offset, error)) {
      fault = fault_of(file.fault());
      break;
    }
    if (progress) progress->fetch_add(size);
  }
  if (!target.empty() && !file.close(error) && fault == UnpackFault::none) fault = fault_of(file.fault());
  // A warning here is a bad check sum: the entry's bytes are not what was packed.
  if (fault == UnpackFault::none && result != ARCHIVE_EOF) {
    error = damage(reader);
    fault = UnpackFault::unreadable;
  }
  return fault;
}

UnpackFault survey_fault(ZipFault fault) {
  switch (fault) {
    case ZipFault::none: return UnpackFault::none;
    case ZipFault::overlapping: return UnpackFault::overlapping;
    case ZipFault::unreadable: return UnpackFault::unreadable;
    default: return UnpackFault::too_large;
  }
}

// Checks `bytes`, then unpacks them below `folder`, or reads every entry and writes nothing when the
// folder is empty.
UnpackFault unpack_from(const ZipBytes& bytes, const fs::path& folder, std::string& error,
                        std::atomic<std::uint64_t>* progress) {
  ZipSurvey survey;
  if (const UnpackFault fault = survey_fault(survey_zip(bytes, mod_zip_limits, survey, error)); fault != UnpackFault::none)
    return fault;
  std::uint64_t available = 0;
  if (!folder.empty() && free_disk_space(folder, available) && available < survey.unpacked_bytes) {
    error = "the zip unpacks to " + format_megabytes(survey.unpacked_bytes) + ", the drive has " +
            format_megabytes(available) + " free";
    return UnpackFault::no_space;
  }

  zip_platform::NameDecoding names;
  std::unique_ptr<archive, ArchiveCloser> reader(archive_read_new());
  if (!reader) return error = "out of memory", UnpackFault::unreadable;
  // Only through the central directory: the streaming reader would take the local headers of a cut
  // archive, or of a zip that lies inside another file, as a whole archive.
  archive_read_support_format_zip_seekable(reader.get());
  zip_platform::prepare_reader(reader.get());
  Source source{bytes};
  archive_read_set_callback_data(reader.get(), &source);
  archive_read_set_read_callback(reader.get(), read_source);
  archive_read_set_seek_callback(reader.get(), seek_source);
  archive_read_set_skip_callback(reader.get(), skip_source);
  if (archive_read_open1(reader.get()) != ARCHIVE_OK) return error = damage(reader.get()), UnpackFault::unreadable;

  Budget budget{survey.unpacked_bytes, 0};
  std::uint64_t entries = 0;
  for (;;) {
    archive_entry* entry = nullptr;
    const int result = archive_read_next_header(reader.get(), &entry);
    if (result == ARCHIVE_EOF) return UnpackFault::none;
    if (result < ARCHIVE_WARN) return error = damage(reader.get()), UnpackFault::unreadable;
    // libarchive walks the same directory the survey counted; more entries would be ones it never saw.
    if (++entries > survey.entries) return error = "the archive's directory is damaged", UnpackFault::unreadable;
    const std::string name = zip_platform::entry_name(entry);
    const fs::path relative = safe_entry_path(name);
    const auto type = archive_entry_filetype(entry);
    // Either form of the link's name tells it is set: the other may not convert.
    const bool link = archive_entry_hardlink(entry) || archive_entry_hardlink_w(entry);
    if (relative.empty() || link || (type != AE_IFREG && type != AE_IFDIR)) continue;
    if (type == AE_IFDIR) {
      std::error_code ec;
      if (!folder.empty()) fs::create_directories(folder / relative, ec);
      continue;
    }
    budget.entry_left = archive_entry_size_is_set(entry) && archive_entry_size(entry) >= 0
                            ? std::uint64_t(archive_entry_size(entry))
                            : mod_zip_limits.entry_bytes;
    const UnpackFault fault =
        write_entry(reader.get(), folder.empty() ? fs::path() : folder / relative, name, budget, error, progress);
    if (fault != UnpackFault::none) return fault;
  }
}

// An archive held in memory, for the fuzz target.
class MemoryBytes final : public ZipBytes {
 public:
  explicit MemoryBytes(std::string_view bytes) : bytes_(bytes) {}
  std::uint64_t size() const override { return bytes_.size(); }
  std::int64_t read_at(std::uint64_t offset, void* buffer, std::size_t count) const override {
    if (offset >= bytes_.size()) return 0;
    const std::size_t n = std::min<std::uint64_t>(count, bytes_.size() - offset);
    std::memcpy(buffer, bytes_.data() + offset, n);
    return std::int64_t(n);
  }

 private:
  std::string_view bytes_;
};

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

UnpackFault unpack_zip(const fs::path& archive_path, const fs::path& folder, std::string& error,
                       std::atomic<std::uint64_t>* progress) {
  zip_platform::ArchiveFile file;
  if (!file.open(archive_path, error)) return UnpackFault::unreadable;
  return unpack_from(file, folder, error, progress);
}

UnpackFault read_zip_in_memory(std::string_view bytes, std::string& error) {
  return unpack_from(MemoryBytes(bytes), fs::path(), error, nullptr);
}
