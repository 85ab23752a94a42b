/*
 * Asks the Windows shell for the user's current profile and documents folders; a failed lookup
 * gives an empty path, meaning unknown.
 */
#include "platform/user_folders.h"

#include <windows.h>
#include <shlobj.h>

namespace {

std::filesystem::path shell_folder(int id) {
  wchar_t path[MAX_PATH] = {};
  if (FAILED(SHGetFolderPathW(nullptr, id, nullptr, SHGFP_TYPE_CURRENT, path))) return {};
  return std::filesystem::path(path);
}

}  // namespace

std::filesystem::path home_folder() { return shell_folder(CSIDL_PROFILE); }
std::filesystem::path documents_folder() { return shell_folder(CSIDL_PERSONAL); }
