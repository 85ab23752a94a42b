/*
 * Puts the launcher's entry and icon into the user's applications menu, removes them, and rewrites
 * an entry whose launcher has moved. Each operation first asks data_home for the base folder and
 * gives up when that is empty. Adding and refreshing share write_entry, so both keep the same
 * order of writes and report the same failures.
 */
#include "platform/desktop_menu.h"

#include "platform/desktop_entry_text.h"
#include "platform/files.h"
#include "platform/text.h"

#include <cerrno>
#include <cstring>

namespace fs = std::filesystem;

namespace {

constexpr const char* entry_file = "korvo-recomp-launcher.desktop";
constexpr const char* icon_file = "korvo-recomp-launcher.png";

// Returns an empty path when neither variable gives a folder, and every caller checks for that
// before building a path below it.
fs::path data_home() {
  std::string value;
  // As freedesktop's folder rules have it, a relative XDG_DATA_HOME is invalid and ignored.
  if (get_environment("XDG_DATA_HOME", value) && !value.empty() && value.front() == '/') return path_from_utf8(value);
  std::string home;
  if (!get_environment("HOME", home) || home.empty()) return {};
  return path_from_utf8(home) / ".local" / "share";
}

fs::path entry_path(const fs::path& data) { return data / "applications" / entry_file; }
fs::path icon_path(const fs::path& data) { return data / "icons" / "hicolor" / "256x256" / "apps" / icon_file; }

// The reason comes from errno, so this has to be called right after the step that failed, before
// another call can change it.
std::string failure(const std::string& what, const fs::path& path) {
  return "Could not " + what + " " + path_to_utf8(path) + " (" + std::strerror(errno) + ").";
}

// The text is made before any folder or file, so a launcher path that cannot be written into an
// entry leaves the disk untouched.
std::string write_entry(const fs::path& data, const fs::path& launcher, std::string_view icon_png) {
  const fs::path entry = entry_path(data), icon = icon_path(data);
  std::string text;
  if (!desktop_entry_text(launcher, icon, text))
    return "The launcher's folder has a line break in its name, which a menu entry cannot hold.";
  if (!create_folders_checked(icon.parent_path())) return failure("create", icon.parent_path());
  if (!create_folders_checked(entry.parent_path())) return failure("create", entry.parent_path());
  // The icon first: an entry never names an icon that is not there.
  if (!write_file_replacing(icon, icon_png)) return failure("write", icon);
  if (!write_file_replacing(entry, text)) return failure("write", entry);
  return {};
}

}  // namespace

bool applications_menu_offered() { return true; }

bool applications_menu_has_entry() {
  const fs::path data = data_home();
  return !data.empty() && exists_as_file(entry_path(data));
}

std::string add_to_applications_menu(const fs::path& launcher, std::string_view icon_png) {
  const fs::path data = data_home();
  if (data.empty()) return "Neither XDG_DATA_HOME nor HOME is set: the menu's folder is unknown.";
  return write_entry(data, launcher, icon_png);
}

std::string remove_from_applications_menu() {
  const fs::path data = data_home();
  if (data.empty()) return "Neither XDG_DATA_HOME nor HOME is set: the menu's folder is unknown.";
  // The entry goes before the icon: if removal stops halfway, what remains is an unused icon, not
  // a menu entry without its picture.
  for (const fs::path& path : {entry_path(data), icon_path(data)}) {
    if (file_kind(path) == FileKind::NotFound) continue;
    // Cleared so that the message cannot show an error left by an earlier call. Whether the
    // removal worked is judged by looking at the path again, not by a result of remove_file.
    errno = 0;
    remove_file(path);
    if (file_kind(path) != FileKind::NotFound) return failure("remove", path);
  }
  return {};
}

bool refresh_moved_applications_menu_entry(const fs::path& launcher, std::string_view icon_png) {
  const fs::path data = data_home();
  if (data.empty()) return false;
  std::string text;
  // Having no entry is the usual case and ends here, as the read then fails.
  if (!read_whole_file(entry_path(data), text, 1 << 20)) return false;
  const fs::path recorded = desktop_entry_launcher(text);
  // An entry of another hand (no launcher recorded) is not ours to change, nor one whose launcher stands.
  if (recorded.empty() || recorded == launcher || exists_as_file(recorded)) return false;
  // write_entry returns an empty message on success, so a failed rewrite is reported as false and
  // its message is dropped.
  return write_entry(data, launcher, icon_png).empty();
}
