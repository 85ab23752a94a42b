/*
 * Serves the unpack on POSIX systems: positional reads of the archive, a per-thread locale for
 * names, and one file per entry that is created, written at offsets and closed. Failures travel
 * through errno, which becomes both a message and a WriteFault. The unpacker reads that fault
 * after a failed create, write or close. Destructors close whatever is still open but report
 * nothing.
 */
#include "mods/zip_unpack_platform.h"

#include "platform/files.h"
#include "platform/text.h"

#include <archive.h>
#include <archive_entry.h>
#include <cerrno>
#include <clocale>
#include <cstring>
#include <fcntl.h>
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zip_platform {

namespace {

std::string cannot_write(const std::filesystem::path& path) {
  return "cannot write " + path_to_utf8(path.filename()) + " (" + std::strerror(errno) + ")";
}

// A used-up quota counts as a full disk, since the user can cure both by freeing space.
WriteFault fault_of(int error) {
  if (error == ENOSPC || error == EDQUOT) return WriteFault::no_space;
  if (error == ENAMETOOLONG) return WriteFault::name_too_long;
  return WriteFault::other;
}

}  // namespace

// The launcher runs in the "C" locale, where libarchive's conversion fails for every non-ASCII name.
NameDecoding::NameDecoding() : locale_(newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(0))) {
  if (locale_) old_ = uselocale(static_cast<locale_t>(locale_));
}

// The thread's former locale goes back first, because freeing one still in use is undefined.
// uselocale acts on the calling thread, so the object must die on the thread that made it.
NameDecoding::~NameDecoding() {
  if (!locale_) return;
  uselocale(static_cast<locale_t>(old_));
  freelocale(static_cast<locale_t>(locale_));
}

void prepare_reader(archive*) {}

std::string entry_name(archive_entry* entry) {
  const char* name = archive_entry_pathname(entry);
  return name ? name : "";
}

std::string cp437_to_utf8(std::string_view text) {
  iconv_t converter = iconv_open("UTF-8", "CP437");
  if (converter == iconv_t(-1)) return {};
  // A CP437 character takes at most three bytes in UTF-8. For 'a' and 0xC4 (U+2500) the buffer
  // holds 6, 4 are used, and the resize below drops the 2 left over.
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

ArchiveFile::~ArchiveFile() {
  if (handle_ >= 0) ::close(int(handle_));
}

bool ArchiveFile::open(const std::filesystem::path& path, std::string& error) {
  const int fd = open_regular_for_reading(path);
  struct stat st;
  if (fd < 0 || ::fstat(fd, &st) != 0) {
    error = errno == EINVAL ? path_to_utf8(path.filename()) + " is not a file"
                            : "cannot open " + path_to_utf8(path.filename()) + " (" + std::strerror(errno) + ")";
    if (fd >= 0) ::close(fd);
    return false;
  }
  handle_ = fd;
  size_ = std::uint64_t(st.st_size);
  return true;
}

std::int64_t ArchiveFile::read_at(std::uint64_t offset, void* buffer, std::size_t count) const {
  for (;;) {
    // pread leaves the descriptor's own position alone, so reads at unrelated offsets cannot
    // disturb each other.
    const ssize_t n = ::pread(int(handle_), buffer, count, off_t(offset));
    if (n >= 0 || errno != EINTR) return n;
  }
}

EntryFile::~EntryFile() {
  if (handle_ >= 0) ::close(int(handle_));
}

bool EntryFile::create(const std::filesystem::path& path, std::string& error) {
  path_ = path;
  // O_NOFOLLOW refuses a symbolic link only at the last part of the path. A regular file already
  // there is emptied, so a later entry of the same name replaces an earlier one.
  handle_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (handle_ < 0) {
    fault_ = fault_of(errno);
    error = cannot_write(path);
  }
  return handle_ >= 0;
}

bool EntryFile::write_at(const char* bytes, std::size_t size, std::int64_t offset, std::string& error) {
  if (write_all_at(handle_, bytes, size, std::uint64_t(offset))) return true;
  fault_ = fault_of(errno);
  error = cannot_write(path_);
  return false;
}

bool EntryFile::close(std::string& error) {
  const int fd = int(handle_);
  // Cleared before closing, so the destructor cannot close the same number again, even after a
  // failure.
  handle_ = -1;
  if (::close(fd) == 0) return true;
  fault_ = fault_of(errno);
  error = cannot_write(path_);
  return false;
}

}  // namespace zip_platform
