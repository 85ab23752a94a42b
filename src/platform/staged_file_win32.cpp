#include "platform/staged_file.h"

#include "platform/files.h"

#include <windows.h>

// Windows keeps no execute permission: the replaced file and the first bytes change nothing here.
StagedFile::~StagedFile() {
  if (handle_ != -1) CloseHandle(HANDLE(handle_));
  if (!kept_ && !path_.empty()) DeleteFileW(path_.c_str());
}

bool StagedFile::open(const fs::path& path, const fs::path&, std::string_view) {
  path_ = path;
  create_folders(path.parent_path());
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  handle_ = file == INVALID_HANDLE_VALUE ? -1 : std::intptr_t(file);
  return handle_ != -1;
}

bool StagedFile::write(std::string_view bytes) {
  while (!bytes.empty()) {
    const DWORD piece = DWORD(bytes.size() < (1u << 30) ? bytes.size() : (1u << 30));
    DWORD written = 0;
    if (!WriteFile(HANDLE(handle_), bytes.data(), piece, &written, nullptr) || written == 0) return false;
    bytes.remove_prefix(written);
  }
  return true;
}

bool StagedFile::close_and_keep() {
  bool ok = FlushFileBuffers(HANDLE(handle_)) != 0;
  ok = CloseHandle(HANDLE(handle_)) != 0 && ok;
  handle_ = -1;
  kept_ = ok;
  return ok;
}
