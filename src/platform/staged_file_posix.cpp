#include "platform/staged_file.h"

#include "platform/files.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// That of the file it replaces, else executable for programs and scripts (the package carries no modes;
// a launcher that replaced itself must still start).
mode_t staged_mode(const fs::path& target, std::string_view first_bytes) {
  struct stat st;
  if (::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return st.st_mode & 0777;
  bool program = first_bytes.substr(0, 4) == std::string_view("\x7f" "ELF", 4) || first_bytes.substr(0, 2) == "#!";
  return program ? 0755 : 0644;
}

}  // namespace

StagedFile::~StagedFile() {
  if (handle_ >= 0) ::close(int(handle_));
  if (!kept_ && !path_.empty()) ::unlink(path_.c_str());
}

bool StagedFile::open(const fs::path& path, const fs::path& replaces, std::string_view first_bytes) {
  path_ = path;
  create_folders(path.parent_path());
  const mode_t mode = staged_mode(replaces, first_bytes);
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd >= 0) ::fchmod(fd, mode);  // the umask must not take the program's execute bit
  handle_ = fd;
  return fd >= 0;
}

bool StagedFile::write(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(int(handle_), bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(std::size_t(n));
  }
  return true;
}

bool StagedFile::close_and_keep() {
  bool ok = ::fsync(int(handle_)) == 0;
  ok = ::close(int(handle_)) == 0 && ok;
  handle_ = -1;
  kept_ = ok;
  return ok;
}
