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
  if (handle_ != no_file_handle) close_file_handle(handle_);
  if (!kept_ && !path_.empty()) ::unlink(path_.c_str());
}

bool StagedFile::open(const fs::path& path, const fs::path& replaces, std::string_view first_bytes) {
  create_folders(path.parent_path());
  // Exact: the umask must not take the program's execute bit.
  handle_ = create_new_file(path, staged_mode(replaces, first_bytes), true);
  if (handle_ == no_file_handle) return false;
  path_ = path;  // only a file made here is removed again
  return true;
}

bool StagedFile::write(std::string_view bytes) { return write_all(handle_, bytes.data(), bytes.size()); }

bool StagedFile::close_and_keep() {
  bool ok = flush_file(handle_);
  ok = close_file_handle(handle_) && ok;
  handle_ = -1;
  kept_ = ok;
  return ok;
}
