// Linux: the Steam installations under HOME, registry.vdf in place of the registry, /proc for the
// process, steam.sh (or the Flatpak's runner) for the shutdown request, xdg-open for the library.
#include "steam/steam_discovery.h"

#include "platform/files.h"
#include "platform/processes.h"
#include "platform/shell.h"
#include "platform/text.h"

#include <system_error>

namespace fs = std::filesystem;

namespace {

constexpr const char* flatpak_app = "com.valvesoftware.Steam";

struct Installation {
  const char* steam_folder;  // relative to HOME
  const char* registry;      // its registry.vdf, relative to HOME
};

// In the order they are tried.
constexpr Installation installations[] = {
    {".steam/steam", ".steam/registry.vdf"},
    {".local/share/Steam", ".steam/registry.vdf"},
    {".var/app/com.valvesoftware.Steam/.local/share/Steam", ".var/app/com.valvesoftware.Steam/.steam/registry.vdf"},
    {"snap/steam/common/.local/share/Steam", "snap/steam/common/.steam/registry.vdf"},
};
// Index into the table above, so it has to follow the Flatpak row if rows are added or reordered.
constexpr std::size_t flatpak_installation = 2;

fs::path home_folder() {
  std::string home;
  if (!get_environment("HOME", home) || home.empty()) return {};
  return path_from_utf8(home);
}

// Compares the paths as text after normalising, without resolving symbolic links, so a folder
// matches only under the spelling the table gives it. The result points into the table, which lets
// a caller identify the row by its address; null means the folder is none of these.
const Installation* installation_of(const fs::path& steam_folder, const fs::path& home) {
  for (const Installation& installation : installations)
    if ((home / installation.steam_folder).lexically_normal() == steam_folder.lexically_normal()) return &installation;
  return nullptr;
}

// Setting bit 0x20 turns an ASCII capital into its small letter ('S' 0x53 becomes 's' 0x73). The
// length is compared first, so a longer name that starts with "steam" does not match.
bool named_steam(std::string_view comm) {
  constexpr std::string_view name = "steam";
  if (comm.size() != name.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i)
    if ((comm[i] | 0x20) != name[i]) return false;
  return true;
}

// /proc/<pid>/stat: "pid (comm) state ..."; comm may itself hold ") ", so the last one ends it.
// A process that has exited but is not yet reaped (state Z or X) no longer runs.
bool process_is_running_steam(const fs::path& stat_file) {
  std::string stat;
  read_whole_file(stat_file, stat, 4096);
  const std::size_t open = stat.find('('), close = stat.rfind(')');
  // In "7 (steam) S 1" the parentheses are at 2 and 8 and the state at 10, two past the closing
  // one. A text too short to hold a state, or without parentheses, counts as not running.
  if (open == std::string::npos || close == std::string::npos || close < open || close + 2 >= stat.size()) return false;
  const char state = stat[close + 2];
  return named_steam(std::string_view(stat).substr(open + 1, close - open - 1)) && state != 'Z' && state != 'X';
}

}  // namespace

fs::path find_steam_folder() {
  const fs::path home = home_folder();
  if (home.empty()) return {};
  for (const Installation& installation : installations)
    if (exists_as_folder(home / installation.steam_folder / "userdata")) return home / installation.steam_folder;
  return {};
}

bool is_flatpak_steam_folder(const fs::path& steam_folder) {
  const fs::path home = home_folder();
  return !home.empty() && installation_of(steam_folder, home) == &installations[flatpak_installation];
}

std::uint32_t read_active_user(const fs::path& steam_folder) {
  const fs::path home = home_folder();
  if (home.empty()) return 0;
  const Installation* installation = installation_of(steam_folder, home);
  // A folder outside the table falls back to the first row's registry file.
  const fs::path registry = home / (installation ? installation->registry : installations[0].registry);
  std::string text;
  if (!read_whole_file(registry, text, max_steam_text_file_bytes)) return 0;
  return parse_active_user(text);
}

bool is_steam_running() {
  std::error_code ec;
  // A listing error ends the scan, and the answer is then false unless a match came earlier.
  for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.empty() || name[0] < '0' || name[0] > '9') continue;
    if (process_is_running_steam(it->path() / "stat")) return true;
  }
  return false;
}

bool ask_steam_to_shut_down(const fs::path& steam_folder) {
  // Tested before steam.sh, since a script found in the Flatpak's folder would otherwise be
  // started outside the sandbox.
  if (is_flatpak_steam_folder(steam_folder)) {
    const fs::path flatpak = find_on_path("flatpak");
    return !flatpak.empty() && start_detached(flatpak, {"run", flatpak_app, "-shutdown"});
  }
  // With an empty folder the script path would be just "steam.sh", looked up in the working
  // directory, hence the emptiness test.
  if (const fs::path script = steam_folder / "steam.sh"; !steam_folder.empty() && exists_as_file(script))
    return start_detached(script, {"-shutdown"});
  const fs::path steam = find_on_path("steam");
  return !steam.empty() && start_detached(steam, {"-shutdown"});
}

void open_steam_library() { open_address("steam://open/games"); }

std::string flatpak_override_command(const fs::path& folder) {
  std::string quoted = "'";
  // Inside single quotes a shell takes everything literally except the quote itself, so each one
  // closes the string, adds an escaped quote and reopens it: it's becomes 'it'\''s'.
  for (char c : path_to_utf8(folder)) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return "flatpak override --user --filesystem=" + quoted + "' " + flatpak_app;
}
