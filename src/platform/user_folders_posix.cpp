/*
 * Derives the folders from HOME; unset and empty both give an empty path, which documents_folder
 * passes on unchanged.
 */
#include "platform/user_folders.h"

#include "platform/text.h"

#include <string>

std::filesystem::path home_folder() {
  std::string home;
  return get_environment("HOME", home) && !home.empty() ? path_from_utf8(home) : std::filesystem::path();
}

std::filesystem::path documents_folder() {
  const std::filesystem::path home = home_folder();
  return home.empty() ? home : home / "Documents";
}
