#include "mods/zip_unpack.h"

#include <archive.h>
#include <archive_entry.h>
#include <cerrno>
#include <clocale>
#include <cstring>
#include <fcntl.h>
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>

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

// CP437 to UTF-8 through the C library's converter; "" when it has none.
std::string cp437_to_utf8(std::string_view text) {
  iconv_t converter = iconv_open("UTF-8", "CP437");
  if (converter == iconv_t(-1)) return {};
  std::string out(text.size() * 3, '\0');
  char* in_at = const_cast<char*>(text.data());
  char* out_at = out.data();
  std::size_t in_left = text.size(), out_left = out.size();
  const bool ok = iconv(converter, &in_at, &in_left, &out_at, &out_left) != std::size_t(-1);
  iconv_close(converter);
  if (!ok) return {};
  out.resize(out.size() - out_left);
  return out;
}

// libarchive converts names flagged as UTF-8 into the thread's locale; the launcher runs in the "C"
// locale, where that fails for every non-ASCII name. A UTF-8 locale for this thread alone keeps them.
class Utf8Locale {
 public:
  Utf8Locale() : locale_(newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(0))) {
    if (locale_) old_ = uselocale(locale_);
  }
  ~Utf8Locale() {
    if (!locale_) return;
    uselocale(old_);
    freelocale(locale_);
  }
  Utf8Locale(const Utf8Locale&) = delete;
  Utf8Locale& operator=(const Utf8Locale&) = delete;

 private:
  locale_t locale_;
  locale_t old_ = locale_t(0);
};

struct ArchiveCloser {
  void operator()(archive* reader) const { archive_read_free(reader); }
};

bool write_all(int fd, const char* bytes, std::size_t size, std::int64_t offset) {
  while (size > 0) {
    ssize_t n = ::pwrite(fd, bytes, size, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    size -= std::size_t(n);
    offset += n;
  }
  return true;
}

// Streams the current entry's data into a new regular file. The folders above it were made by this
// unpack, so no part of the path can be a link; O_NOFOLLOW also refuses one left at the name itself.
bool write_entry(archive* reader, const fs::path& target, std::string& error, std::atomic<std::uint64_t>* progress) {
  std::error_code ec;
  fs::create_directories(target.parent_path(), ec);
  int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) {
    error = "cannot write " + target.filename().string() + " (" + std::strerror(errno) + ")";
    return false;
  }
  const void* block = nullptr;
  std::size_t size = 0;
  la_int64_t offset = 0;
  int result;
  bool written = true;
  while ((result = archive_read_data_block(reader, &block, &size, &offset)) == ARCHIVE_OK) {
    if (!write_all(fd, static_cast<const char*>(block), size, offset)) {
      error = "cannot write " + target.filename().string() + " (" + std::strerror(errno) + ")";
      written = false;
      break;
    }
    if (progress) progress->fetch_add(size);
  }
  written = ::close(fd) == 0 && written;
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
  std::string text = is_utf8(name) ? std::string(name) : cp437_to_utf8(name);
  fs::path result;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find_first_of("/\\", start);
    if (end == std::string::npos) end = text.size();
    const std::string_view part = std::string_view(text).substr(start, end - start);
    if (part == "..") return {};
    if (!part.empty() && part != ".") result /= fs::path(std::string(part));
    start = end + 1;
  }
  return result;
}

bool unpack_zip(const fs::path& archive_path, const fs::path& folder, std::string& error,
                std::atomic<std::uint64_t>* progress) {
  Utf8Locale utf8;
  std::unique_ptr<archive, ArchiveCloser> reader(archive_read_new());
  if (!reader) {
    error = "out of memory";
    return false;
  }
  // Only through the central directory: the streaming reader would take the local headers of a cut
  // archive, or of a zip that lies inside another file, as a whole archive.
  archive_read_support_format_zip_seekable(reader.get());
  if (archive_read_open_filename(reader.get(), archive_path.c_str(), 1 << 20) != ARCHIVE_OK) {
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
    const char* name = archive_entry_pathname(entry);
    const fs::path relative = name ? safe_entry_path(name) : fs::path();
    const mode_t type = archive_entry_filetype(entry);
    if (relative.empty() || archive_entry_hardlink(entry) || (type != AE_IFREG && type != AE_IFDIR)) continue;
    if (type == AE_IFDIR) {
      std::error_code ec;
      fs::create_directories(folder / relative, ec);
      continue;
    }
    if (!write_entry(reader.get(), folder / relative, error, progress)) return false;
  }
}
