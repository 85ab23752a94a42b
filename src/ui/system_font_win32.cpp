#include "ui/fonts.h"

#include <windows.h>

#include <shlobj.h>

#include <algorithm>
#include <cwctype>
#include <map>
#include <string>

namespace fs = std::filesystem;

namespace {

fs::path fonts_folder() {
  PWSTR folder = nullptr;
  if (SHGetKnownFolderPath(FOLDERID_Fonts, 0, nullptr, &folder) != S_OK) return {};
  fs::path path(folder);
  CoTaskMemFree(folder);
  return path;
}

std::wstring lowered(std::wstring text) {
  for (wchar_t& c : text) c = wchar_t(std::towlower(c));
  return text;
}

// The fonts Windows lists as installed ("Segoe UI (TrueType)" -> "segoeui.ttf"), by lower-case name.
// A bare file name lies in the Fonts folder; fonts installed elsewhere (per user, or the ones Wine
// finds on the host) are listed with their whole path.
std::map<std::wstring, fs::path> installed_fonts(const fs::path& folder) {
  std::map<std::wstring, fs::path> fonts;
  for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, L"Software\\Microsoft\\Windows NT\\CurrentVersion\\Fonts", 0, KEY_READ, &key) != ERROR_SUCCESS)
      continue;
    for (DWORD i = 0;; ++i) {
      wchar_t name[512];
      wchar_t value[1024];
      DWORD name_length = DWORD(std::size(name)), value_size = sizeof value, type = 0;
      const LSTATUS status = RegEnumValueW(key, i, name, &name_length, nullptr, &type, reinterpret_cast<BYTE*>(value), &value_size);
      if (status == ERROR_NO_MORE_ITEMS) break;
      if (status != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) continue;
      const std::wstring file(value, wcsnlen(value, value_size / sizeof(wchar_t)));
      fs::path path(file);
      if (!path.is_absolute()) path = folder / path;
      fonts.emplace(lowered(std::wstring(name, name_length)), path);
    }
    RegCloseKey(key);
  }
  return fonts;
}

}  // namespace

// Segoe UI when the machine has it; otherwise the first installed of the interface faces that fill in for
// it on older or stripped-down systems and under Wine, so that the window never falls to the atlas's small
// built-in font while the system has any of them.
fs::path find_system_font(bool semibold) {
  const fs::path folder = fonts_folder();
  if (!folder.empty()) {
    const fs::path segoe = folder / (semibold ? L"seguisb.ttf" : L"segoeui.ttf");
    if (is_atlas_font_file(segoe)) return segoe;
  }
  static const wchar_t* const regular[] = {L"segoe ui (truetype)", L"tahoma (truetype)", L"arial (truetype)",
                                           L"verdana (truetype)", L"liberation sans (truetype)",
                                           L"dejavu sans (truetype)", L"noto sans (truetype)"};
  static const wchar_t* const bold[] = {L"segoe ui semibold (truetype)", L"segoe ui bold (truetype)",
                                        L"tahoma bold (truetype)", L"arial bold (truetype)",
                                        L"verdana bold (truetype)", L"liberation sans bold (truetype)",
                                        L"dejavu sans bold (truetype)", L"noto sans bold (truetype)"};
  const std::map<std::wstring, fs::path> installed = installed_fonts(folder);
  const wchar_t* const* first = semibold ? std::begin(bold) : std::begin(regular);
  const wchar_t* const* last = semibold ? std::end(bold) : std::end(regular);
  for (const wchar_t* const* name = first; name != last; ++name)
    if (auto found = installed.find(*name); found != installed.end() && is_atlas_font_file(found->second))
      return found->second;
  return {};
}

// The faces Windows carries for other scripts and symbols (and the ones Wine finds on its host), by the
// start of their names in the list of installed fonts ("Yu Gothic Regular & Yu Gothic UI ..."); each is
// only a candidate, checked for the characters by the caller.
std::vector<fs::path> find_fallback_fonts(const std::u32string& characters) {
  std::vector<fs::path> found;
  if (characters.empty()) return found;
  static const wchar_t* const faces[] = {
      L"yu gothic", L"meiryo", L"ms gothic", L"microsoft yahei", L"microsoft jhenghei", L"malgun gothic", L"simsun",
      L"nirmala ui", L"leelawadee ui", L"ebrima", L"segoe ui historic", L"segoe ui symbol", L"segoe ui emoji",
      L"arial unicode ms", L"noto sans cjk", L"droid sans fallback", L"dejavu sans"};
  const std::map<std::wstring, fs::path> installed = installed_fonts(fonts_folder());
  for (const wchar_t* face : faces) {
    const std::wstring start(face);
    for (const auto& [name, file] : installed) {
      const std::wstring_view listed = std::wstring_view(name).substr(name.starts_with(L'@') ? 1 : 0);
      if (!listed.starts_with(start) || !is_atlas_font_file(file)) continue;
      if (std::find(found.begin(), found.end(), file) == found.end()) found.push_back(file);
      break;
    }
  }
  return found;
}
