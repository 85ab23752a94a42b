#include "platform/files.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <climits>
#include <system_error>
#include <vector>

fs::path exe_path() {
  std::vector<char> buffer(PATH_MAX + 1);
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
      case ENOENT: case ENOTDIR: case ENAMETOOLONG: case EINVAL: return FileKind::NotFound;
      default: return FileKind::None;
    }
  }
  if (S_ISREG(st.st_mode)) return FileKind::Regular;
  if (S_ISDIR(st.st_mode)) return FileKind::Directory;
  return FileKind::Other;
}

int open_regular_for_reading(const fs::path& path, bool block_device_too) {
  // Without O_NONBLOCK, opening a FIFO waits for a writer that may never come.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return -1;
  struct stat st;
  const bool wanted =
      ::fstat(fd, &st) == 0 && (S_ISREG(st.st_mode) || (block_device_too && S_ISBLK(st.st_mode)));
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

static bool write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= std::size_t(n);
  }
  return true;
}

// Writes bytes into a new file at `path` and flushes them to disk; false (file removed) on any failure.
// With `exact_mode` the file gets `mode` as it is; otherwise the umask narrows it, as for any new file.
static bool write_new_file(const fs::path& path, std::string_view bytes, mode_t mode, bool exact_mode) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return false;
  bool ok = (!exact_mode || ::fchmod(fd, mode) == 0) && write_all(fd, bytes.data(), bytes.size()) && ::fsync(fd) == 0;
  int saved = errno;
  if (::close(fd) != 0) ok = false;
  if (!ok) {
    ::unlink(path.c_str());
    errno = saved;
  }
  return ok;
}

// Copies `from` to a temporary beside `to`, then renames it over `to` (the cross-device half of a move).
static bool copy_then_rename(const fs::path& from, const fs::path& to) {
  int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  struct stat st;
  if (::fstat(in, &st) != 0) {
    ::close(in);
    return false;
  }
  fs::path temp = with_suffix(to, ".tmp");
  int out = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, st.st_mode & 07777);
  bool ok = out >= 0;
  char chunk[1 << 16];
  while (ok) {
    ssize_t n = ::read(in, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    ok = write_all(out, chunk, std::size_t(n));
  }
  int saved = errno;
  ::close(in);
  if (out >= 0) {
    if (ok && ::fsync(out) != 0) ok = false;
    if (::close(out) != 0) ok = false;
  }
  if (ok && ::rename(temp.c_str(), to.c_str()) == 0) {
    ::unlink(from.c_str());
    return true;
  }
  if (out >= 0) ::unlink(temp.c_str());
  errno = saved;
  return false;
}

bool move_file_replacing(const fs::path& from, const fs::path& to) {
  if (::rename(from.c_str(), to.c_str()) == 0) return true;
  if (errno != EXDEV) return false;
  return copy_then_rename(from, to);
}

bool write_file_replacing(const fs::path& path, std::string_view bytes) {
  fs::path temp = with_suffix(path, ".tmp");
  // A file replaced keeps its permissions (a save the player made private stays private).
  struct stat st;
  const bool replacing = ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  if (!write_new_file(temp, bytes, replacing ? st.st_mode & 07777 : 0644, replacing)) return false;
  if (!move_file_replacing(temp, path)) {
    int saved = errno;
    ::unlink(temp.c_str());
    errno = saved;
    return false;
  }
  return true;
}

bool free_disk_space(const fs::path& path, std::uint64_t& bytes) {
  struct statvfs vfs;
  if (::statvfs(path.c_str(), &vfs) != 0) return false;
  bytes = std::uint64_t(vfs.f_bavail) * vfs.f_frsize;
  return true;
}

fs::path with_suffix(const fs::path& path, std::string_view suffix) {
  fs::path result = path;
  result += std::string(suffix);
  return result;
}
