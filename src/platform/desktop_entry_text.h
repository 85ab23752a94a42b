// The text of the launcher's freedesktop menu entry, and the launcher it names.
#pragma once

#include <filesystem>
#include <string>

// The entry that starts `launcher` with the icon file `icon`; false (and nothing written to `text`)
// when a path holds a line break, which an entry's line cannot.
bool desktop_entry_text(const std::filesystem::path& launcher, const std::filesystem::path& icon, std::string& text);
// The launcher an entry of desktop_entry_text names (its X-Korvo-Launcher line); empty when none.
std::filesystem::path desktop_entry_launcher(const std::string& text);
