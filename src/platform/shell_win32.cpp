#include "platform/shell.h"

#include "platform/com_win32.h"
#include "platform/files.h"
#include "platform/text.h"

#include <windows.h>

#include <shellapi.h>

// ShellExecuteW reports success as a value above 32.
bool open_in_shell(const std::filesystem::path& folder) {
  create_folders(folder);
  std::wstring shown = folder.native();
  for (wchar_t& c : shown)
    if (c == L'/') c = L'\\';
  ComForThisThread com;
  return reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"open", shown.c_str(), nullptr, nullptr, SW_SHOWNORMAL)) > 32;
}

bool open_file_in_shell(const std::filesystem::path& file) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) return false;
  std::wstring shown = std::filesystem::absolute(file, ec).native();
  for (wchar_t& c : shown)
    if (c == L'/') c = L'\\';
  return reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"open", shown.c_str(), nullptr, nullptr, SW_SHOWNORMAL)) > 32;
}

bool open_address(const std::string& address) {
  // Only an address with a scheme goes to the shell: a bare name could start a program of that name.
  if (address.find("://") == std::string::npos || address[0] == '-') return false;
  const std::wstring wide = path_from_utf8(address).native();
  ComForThisThread com;
  return reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL)) > 32;
}
