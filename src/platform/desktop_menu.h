// The desktop's applications menu: an entry that starts the launcher where it stands, with its icon.
// On Linux a freedesktop .desktop entry (applications/korvo-recomp-launcher.desktop) and its icon
// (icons/hicolor/256x256/apps/korvo-recomp-launcher.png) under the user's data folder: XDG_DATA_HOME
// when it is an absolute path, else ~/.local/share. Not offered on Windows.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

// Whether this platform offers the entry at all (the page's button, the command-line ways).
bool applications_menu_offered();
// Whether the entry stands in the menu now.
bool applications_menu_has_entry();
// Writes the entry for `launcher` and the icon (PNG bytes), each through a temporary and a rename;
// "" when done, else the message (the entry is then left as it was).
std::string add_to_applications_menu(const std::filesystem::path& launcher, std::string_view icon_png);
// Removes the entry and its icon; "" when done or when there was none, else the message.
std::string remove_from_applications_menu();
// At start: an entry whose launcher no longer stands where the entry says (the launcher was moved) is
// written again for `launcher`. No entry, or one whose launcher still stands, is left alone. True when
// the entry was written again.
bool refresh_moved_applications_menu_entry(const std::filesystem::path& launcher, std::string_view icon_png);
