// Windows: Steam's own registry values under HKEY_CURRENT_USER, a Tool Help snapshot for the process,
// steam.exe -shutdown for the shutdown request, the shell for the library.
#include "steam/steam_discovery.h"

#include "platform/files.h"
#include "platform/processes.h"
#include "platform/shell.h"

#include <windows.h>

#include <tlhelp32.h>

namespace fs = std::filesystem;

namespace {

constexpr const wchar_t* steam_key = L"Software\\Valve\\Steam";
constexpr const wchar_t* active_process_key = L"Software\\Valve\\Steam\\ActiveProcess";
// Steam's own limit for the folder it records; a longer value is not one it wrote.
constexpr DWORD steam_path_chars = 520;

}  // namespace

fs::path find_steam_folder() {
  wchar_t value[steam_path_chars];
  DWORD size = sizeof value;
  if (RegGetValueW(HKEY_CURRENT_USER, steam_key, L"SteamPath", RRF_RT_REG_SZ, nullptr, value, &size) != ERROR_SUCCESS)
    return {};
  std::wstring folder(value);
  if (folder.empty() || !exists_as_folder(fs::path(folder) / L"userdata")) return {};
  // Steam writes the value with forward slashes; the page shows the folder the Windows way.
  for (wchar_t& c : folder)
    if (c == L'/') c = L'\\';
  return fs::path(folder);
}

bool is_flatpak_steam_folder(const fs::path&) { return false; }

std::uint32_t read_active_user(const fs::path&) {
  DWORD user = 0;
  DWORD size = sizeof user;
  if (RegGetValueW(HKEY_CURRENT_USER, active_process_key, L"ActiveUser", RRF_RT_REG_DWORD, nullptr, &user, &size) !=
      ERROR_SUCCESS)
    return 0;
  return user;
}

bool is_steam_running() {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return false;
  PROCESSENTRY32W entry = {};
  entry.dwSize = sizeof entry;
  bool found = false;
  for (BOOL more = Process32FirstW(snapshot, &entry); more && !found; more = Process32NextW(snapshot, &entry))
    found = _wcsicmp(entry.szExeFile, L"steam.exe") == 0;
  CloseHandle(snapshot);
  return found;
}

// Started as a program, not through the shell: the file is exactly Steam's own, never an association.
bool ask_steam_to_shut_down(const fs::path& steam_folder) {
  if (steam_folder.empty()) return false;
  const fs::path steam = steam_folder / L"steam.exe";
  return exists_as_file(steam) && start_detached(steam, {"-shutdown"});
}

void open_steam_library() { open_address("steam://open/games"); }

// There is no sandboxed Steam on Windows, so no page asks for this.
std::string flatpak_override_command(const fs::path&) { return {}; }
