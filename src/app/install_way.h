// "--install IMAGE": the install without a window, for scripts and terminals.
#pragma once

#include <filesystem>

struct GamePaths;
struct InstallStatus;
class SettingsStore;

// Installs the game from `image` into the game folder with the installer's checks and worker. Shows
// progress on stderr while stderr is a terminal, prints the status line's one-line outcome on stdout,
// and on success does what the window does when an install is done. Ctrl-C cancels the copy.
// Returns the exit code: 0 only when the install is done.
int run_install_way(const std::filesystem::path& image, const GamePaths& paths, SettingsStore& settings,
                    InstallStatus& install);
