// A new file written as its bytes arrive (an update's staged file): flushed to disk and kept only by
// close_and_keep, removed when the object goes without it. staged_file_posix.cpp / staged_file_win32.cpp.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

class StagedFile {
 public:
  StagedFile() = default;
  ~StagedFile();
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;
  // Creates the file and its parent folders. It takes the permissions of `replaces` when that is a file,
  // else those its first bytes call for (a program stays startable where the system marks programs).
  bool open(const std::filesystem::path& path, const std::filesystem::path& replaces, std::string_view first_bytes);
  bool write(std::string_view bytes);
  bool close_and_keep();

 private:
  std::filesystem::path path_;
  std::intptr_t handle_ = -1;
  bool kept_ = false;
};
