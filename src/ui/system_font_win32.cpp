/*
 * Looks for Segoe UI, semibold or regular, in the Windows fonts folder; an empty path means it
 * cannot be used.
 */
#include "ui/fonts.h"

#include "platform/text.h"

#include <windows.h>

#include <shlobj.h>

namespace fs = std::filesystem;

fs::path find_system_font(bool semibold) {
  PWSTR folder = nullptr;
  if (SHGetKnownFolderPath(FOLDERID_Fonts, 0, nullptr, &folder) != S_OK) return {};
  fs::path path = fs::path(folder) / (semibold ? L"seguisb.ttf" : L"segoeui.ttf");
  CoTaskMemFree(folder);
  return is_atlas_font_file(path) ? path : fs::path();
}
