#include "platform/files.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <system_error>
#include <thread>
#include <vector>

fs::path exe_path() {
  std::vector<char> buffer(PATH_MAX + 1);
  // readlink writes no terminating NUL, so the path is built from the returned length.
  ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  if (n <= 0) return {};
  return fs::path(std::string(buffer.data(), std::size_t(n)));
}

fs::path exe_folder() { return exe_path().parent_path(); }

void create_folders(const fs::path& path) {
  std::error_code ec;
  fs::create_directories(path, ec);
}

bool create_folders_checked(const fs::path& path) {
  std::error_code ec;
  fs::create_directories(path, ec);
  if (file_kind(path) == FileKind::Directory) return true;
  // The path can fail to be a folder without create_directories giving an error; ENOTDIR then
  // stands in, so that errno is never 0.
  errno = ec ? ec.value() : ENOTDIR;
  return false;
}

void remove_file(const fs::path& path) {
  // unlink refuses folders (EISDIR on Linux, EPERM elsewhere); rmdir refuses folders that hold files.
  if (::unlink(path.c_str()) != 0 && (errno == EISDIR || errno == EPERM)) ::rmdir(path.c_str());
}

FileKind file_kind(const fs::path& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    switch (errno) {
      // These mean that nothing can exist under that name. Other errors, such as EACCES, leave the
      // question open and give None.
      case ENOENT: case ENOTDIR: case ENAMETOOLONG: case EINVAL: return FileKind::NotFound;
      default: return FileKind::None;
    }
  }
  if (S_ISREG(st.st_mode)) return FileKind::Regular;
  if (S_ISDIR(st.st_mode)) return FileKind::Directory;
  return FileKind::Other;
}

bool file_size_and_time(const fs::path& path, std::uint64_t& size, std::int64_t& modified) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  size = std::uint64_t(st.st_size);
  modified = std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return true;
}

int open_regular_for_reading(const fs::path& path, bool block_device_too) {
  // Without O_NONBLOCK, opening a FIFO waits for a writer that may never come.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return -1;
  struct stat st;
  const bool wanted =
      ::fstat(fd, &st) == 0 && (S_ISREG(st.st_mode) || (block_device_too && S_ISBLK(st.st_mode)));
  // O_NONBLOCK was only needed for the open; it is cleared so that callers get an ordinary
  // blocking descriptor.
  if (wanted && ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) == 0) return fd;
  const int saved = wanted ? errno : EINVAL;
  ::close(fd);
  errno = saved;
  return -1;
}

bool read_whole_file(const fs::path& path, std::string& out, std::uint64_t max_bytes) {
  out.clear();
  int fd = open_regular_for_reading(path, false);
  if (fd < 0) return false;
  // Room for the whole file at once, so a large one is not copied over as the string grows.
  struct stat st;
  if (::fstat(fd, &st) == 0 && st.st_size > 0 && std::uint64_t(st.st_size) <= max_bytes) out.reserve(std::size_t(st.st_size));
  char chunk[65536];
  bool ok = true;
  for (;;) {
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    if (n == 0) break;
    if (out.size() + std::uint64_t(n) > max_bytes) {
      out.append(chunk, std::size_t(max_bytes - out.size()));
      ok = false;
      break;
    }
    out.append(chunk, std::size_t(n));
  }
  ::close(fd);
  return ok;
}

std::FILE* open_file(const fs::path& path, const char* mode) { return std::fopen(path.c_str(), mode); }

FileHandle create_new_file(const fs::path& path, unsigned mode, bool exact_mode) {
  // A name that is not a regular file is someone else's: a link planted there would make the write land
  // on its target. Unlinking a regular file never touches anything outside the folder.
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) {
      errno = EISDIR;  // the clearer reason for a folder in the way
      return no_file_handle;
    }
    if (S_ISREG(st.st_mode)) ::unlink(path.c_str());
  }
  // O_EXCL makes the open fail if a name is still there or reappeared since the lstat, a dangling
  // link included.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode_t(mode));
  if (fd < 0) return no_file_handle;
  // open narrows the mode by the umask, fchmod does not: 0666 under a umask of 022 opens as 0644
  // and is set back to 0666 here.
  if (exact_mode && ::fchmod(fd, mode_t(mode)) != 0) {
    const int saved = errno;
    ::close(fd);
    ::unlink(path.c_str());
    errno = saved;
    return no_file_handle;
  }
  return fd;
}

std::FILE* create_new_file_stream(const fs::path& path) {
  const int fd = int(create_new_file(path));
  if (fd < 0) return nullptr;
  std::FILE* stream = ::fdopen(fd, "wb");
  if (!stream) ::close(fd);
  return stream;
}

// A negative offset means the file's current position. One call may take only part of the data, so
// the loop advances until nothing is left.
static bool write_all_from(int fd, const char* data, std::size_t size, off_t offset) {
  while (size > 0) {
    const ssize_t n = offset < 0 ? ::write(fd, data, size) : ::pwrite(fd, data, size, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write that returns 0 sets no errno, so callers would otherwise see a stale reason.
      if (n == 0) errno = ENOSPC;
      return false;
    }
    data += n;
    size -= std::size_t(n);
    if (offset >= 0) offset += n;
  }
  return true;
}

bool write_all(FileHandle file, const void* data, std::size_t size) {
  return write_all_from(int(file), static_cast<const char*>(data), size, -1);
}

bool write_all_at(FileHandle file, const void* data, std::size_t size, std::uint64_t offset) {
  return write_all_from(int(file), static_cast<const char*>(data), size, off_t(offset));
}

bool flush_file(FileHandle file) { return ::fsync(int(file)) == 0; }

bool close_file_handle(FileHandle file) { return ::close(int(file)) == 0; }

bool flush_folder(const fs::path& folder) {
  // The parent path of a bare name like "save.dat" is empty, which open would reject; it stands
  // for the current folder.
  const fs::path name = folder.empty() ? fs::path(".") : folder;
  const int fd = ::open(name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::fsync(fd) == 0;
  const int saved = errno;
  ::close(fd);
  errno = saved;
  return ok;
}

// Fills the new file `out` with the whole of `from` and flushes it; false at the first failure.
static bool copy_into(int in, int out) {
  char chunk[1 << 16];
  for (;;) {
    const ssize_t n = ::read(in, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return ::fsync(out) == 0;
    if (!write_all_from(out, chunk, std::size_t(n), -1)) return false;
  }
}

// A rename, tried again for up to replace_retry_time while the system says the file is busy (a file
// system that holds a file in use, as some network and FUSE file systems do); errno says why it failed.
static bool rename_retrying(const fs::path& from, const fs::path& to) {
  const auto give_up = std::chrono::steady_clock::now() + replace_retry_time;
  for (auto pause = std::chrono::milliseconds(10);; pause = std::min(pause * 2, std::chrono::milliseconds(200))) {
    if (::rename(from.c_str(), to.c_str()) == 0) return true;
    if ((errno != EBUSY && errno != ETXTBSY) || std::chrono::steady_clock::now() + pause > give_up) return false;
    std::this_thread::sleep_for(pause);
  }
}

// The rename that commits a finished temporary, then the folder's flush that makes it last.
static bool rename_and_flush(const fs::path& from, const fs::path& to) {
  return rename_retrying(from, to) && flush_folder(to.parent_path());
}

bool copy_file_replacing(const fs::path& from, const fs::path& to) {
  const int in = open_regular_for_reading(from);
  if (in < 0) return false;
  struct stat st;
  const fs::path temp = with_suffix(to, ".tmp");
  // The copy gets the source's permission bits exactly, whatever the umask.
  const int out = ::fstat(in, &st) == 0 ? int(create_new_file(temp, st.st_mode & 07777, true)) : -1;
  bool ok = out >= 0 && copy_into(in, out);
  int saved = errno;
  ::close(in);
  // A close error counts only when nothing failed earlier, so the first reason is the one
  // reported.
  if (out >= 0 && ::close(out) != 0 && ok) {
    ok = false;
    saved = errno;
  }
  if (ok && rename_and_flush(temp, to)) return true;
  if (ok) saved = errno;
  // Skipped when create_new_file failed, because what stands at that name is then not ours to
  // remove.
  if (out >= 0) ::unlink(temp.c_str());
  errno = saved;
  return false;
}

bool link_or_copy_file(const fs::path& from, const fs::path& to) {
  if (::link(from.c_str(), to.c_str()) == 0) return true;
  if (errno == EEXIST || errno == ENOENT) return false;
  return copy_file_replacing(from, to);
}

bool move_file_replacing(const fs::path& from, const fs::path& to, bool flush_folder_after) {
  if (rename_retrying(from, to)) return !flush_folder_after || flush_folder(to.parent_path());
  if (errno != EXDEV) return false;
  if (!copy_file_replacing(from, to)) return false;
  ::unlink(from.c_str());
  return true;
}

bool write_file_replacing(const fs::path& path, std::string_view bytes) {
  const fs::path temp = with_suffix(path, ".tmp");
  // A file replaced keeps its permissions (a save the player made private stays private).
  struct stat st;
  const bool replacing = ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  // When replacing, the old bits are applied exactly; a new file's 0644 is left to the umask.
  const int fd = int(create_new_file(temp, replacing ? st.st_mode & 07777 : 0644, replacing));
  if (fd < 0) return false;
  bool ok = write_all(fd, bytes.data(), bytes.size()) && ::fsync(fd) == 0;
  int saved = errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    saved = errno;
  }
  if (ok && move_file_replacing(temp, path)) return true;
  if (ok) saved = errno;
  ::unlink(temp.c_str());
  errno = saved;
  return false;
}

bool free_disk_space(const fs::path& path, std::uint64_t& bytes) {
  struct statvfs vfs;
  if (::statvfs(path.c_str(), &vfs) != 0) return false;
  // f_bavail leaves out blocks reserved for root and counts in units of f_frsize: 1000 blocks of
  // 4096 give 4096000 bytes.
  bytes = std::uint64_t(vfs.f_bavail) * vfs.f_frsize;
  return true;
}

fs::path with_suffix(const fs::path& path, std::string_view suffix) {
  fs::path result = path;
  // += appends to the name without a separator, where /= would add a path component: "card.ps2"
  // becomes "card.ps2.tmp".
  result += std::string(suffix);
  return result;
}
