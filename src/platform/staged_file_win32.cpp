#include "platform/staged_file.h"

#include "platform/files.h"

#include <windows.h>

// Windows keeps no execute permission: the replaced file and the first bytes change nothing here.
StagedFile::~StagedFile() {
  if (handle_ != no_file_handle) close_file_handle(handle_);
  if (!kept_ && !path_.empty()) DeleteFileW(path_.c_str());
}

bool StagedFile::open(const fs::path& path, const fs::path&, std::string_view) {
  create_folders(path.parent_path());
  handle_ = create_new_file(path);
  if (handle_ == no_file_handle) return false;
  path_ = path;  // only a file made here is removed again
  return true;
}

bool StagedFile::write(std::string_view bytes) { return write_all(handle_, bytes.data(), bytes.size()); }

bool StagedFile::close_and_keep() {
  bool ok = flush_file(handle_);
  ok = close_file_handle(handle_) && ok;
  handle_ = no_file_handle;
  kept_ = ok;
  return ok;
}
