// "--install-mod FILE": a mod installed from a file without a window, for scripts and terminals.
#pragma once

#include <filesystem>

// Installs `file` into the game root's Packs folder as the Mods page does. While stderr is a terminal
// it shows how much of an archive is unpacked; prints the installer's message on stdout.
// Returns the exit code: 0 when something was installed, else 1.
int run_install_mod_way(const std::filesystem::path& file, const std::filesystem::path& root);
