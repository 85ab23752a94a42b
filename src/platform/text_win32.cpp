/*
 * Converts between the program's UTF-8 strings and the wide strings the Windows calls take, so
 * paths, error texts and environment values reach callers as UTF-8. Both conversion helpers call
 * the system twice, first for the length and then to fill a string of exactly that size.
 */
#include "platform/text.h"

#include <windows.h>

#include <string>

namespace {

// Empty text returns early because the system call treats a length of zero as an error. With an
// explicit length no terminator is counted or written.
std::wstring utf8_to_wide(std::string_view text) {
  if (text.empty()) return {};
  int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0);
  std::wstring wide(std::size_t(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), wide.data(), size);
  return wide;
}

// Text the code page cannot hold becomes the code page's default character.
std::string wide_to_narrow(std::wstring_view text, UINT code_page) {
  if (text.empty()) return {};
  int size = WideCharToMultiByte(code_page, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
  std::string narrow(std::size_t(size), '\0');
  WideCharToMultiByte(code_page, 0, text.data(), int(text.size()), narrow.data(), size, nullptr, nullptr);
  return narrow;
}

}  // namespace

std::filesystem::path path_from_utf8(std::string_view text) { return std::filesystem::path(utf8_to_wide(text)); }

std::string path_to_utf8(const std::filesystem::path& path) { return wide_to_narrow(path.native(), CP_UTF8); }

std::tm local_time(std::time_t when) {
  std::tm local{};
  localtime_s(&local, &when);
  return local;
}

std::string system_error_text(int error) {
  wchar_t* text = nullptr;
  DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                    FORMAT_MESSAGE_IGNORE_INSERTS,
                                nullptr, DWORD(error), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  // The system allocates this buffer, so it is copied before LocalFree. A failed call leaves a
  // length of 0, which ends as "unknown error" below.
  std::wstring message(text ? text : L"", length);
  if (text) LocalFree(text);
  // The system's texts end in a full stop and a line break, which the messages around them bring themselves.
  while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' || message.back() == L'.' ||
                              message.back() == L' '))
    message.pop_back();
  return message.empty() ? "unknown error" : wide_to_narrow(message, CP_UTF8);
}

int last_system_error() { return int(GetLastError()); }

std::string system_signal_text(int) { return "unknown signal"; }

bool get_environment(const char* name, std::string& value) {
  std::wstring wide_name = utf8_to_wide(name);
  // Clearing the last error first keeps an older not-found from being taken for this call's
  // answer.
  SetLastError(ERROR_SUCCESS);
  DWORD size = GetEnvironmentVariableW(wide_name.c_str(), nullptr, 0);
  if (size == 0) {
    if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return false;
    value.clear();  // an empty value exists
    return true;
  }
  std::wstring wide(size, L'\0');
  // The first size counts the terminator and this one does not: "abc" gives 4, then 3, and the
  // resize drops the extra character.
  DWORD got = GetEnvironmentVariableW(wide_name.c_str(), wide.data(), size);
  wide.resize(got);
  value = wide_to_narrow(wide, CP_UTF8);
  return true;
}
