#include "iso9660/file_io.h"

#include "platform/files.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace iso9660::io {

Handle open_for_reading(const std::filesystem::path& path) {
  // A sector copy may also be read straight from a drive's block device.
  int fd = open_regular_for_reading(path, true);
  if (fd < 0) return no_file;
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);  // the install reads the disc front to back
  return Handle(fd);
}

Handle create_for_writing(const std::filesystem::path& path) { return create_new_file(path); }

bool is_drive(Handle file) {
  struct stat st;
  return ::fstat(int(file), &st) == 0 && S_ISBLK(st.st_mode);
}

bool flush_to_disk(Handle file) { return flush_file(file); }

bool close_file(Handle file) { return file == no_file || ::close(int(file)) == 0; }

bool read_exactly_at(Handle file, std::uint64_t offset, void* buffer, std::size_t count) {
  char* at = static_cast<char*>(buffer);
  while (count > 0) {
    ssize_t n = ::pread(int(file), at, count, off_t(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    at += n;
    offset += std::uint64_t(n);
    count -= std::size_t(n);
  }
  return true;
}

CopyResult copy_range(Handle in, std::uint64_t offset, Handle out, std::size_t count, char* buffer,
                      bool& kernel_copy) {
  off_t in_offset = off_t(offset);
  while (count > 0 && kernel_copy) {
    ssize_t n = ::copy_file_range(int(in), &in_offset, int(out), nullptr, count, 0);
    if (n > 0) {
      count -= std::size_t(n);
      continue;
    }
    if (n == 0) return CopyResult::ReadFailed;  // the image ends before the file does
    if (errno == EINTR) continue;
    if (errno == ENOSPC || errno == EDQUOT || errno == EFBIG) return CopyResult::WriteFailed;
    // Not offered between these files (or an I/O error): the plain copy below finishes the chunk and
    // tells a read fault from a write fault.
    kernel_copy = false;
  }
  if (count == 0) return CopyResult::Ok;
  if (!read_exactly_at(in, std::uint64_t(in_offset), buffer, count)) return CopyResult::ReadFailed;
  if (!write_all(out, buffer, count)) return CopyResult::WriteFailed;
  return CopyResult::Ok;
}

}  // namespace iso9660::io
