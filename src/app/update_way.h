// --update-now: one check and, when files differ, one install, reported on standard output.
#pragma once

#include <filesystem>

// Drives an Updater on the install folder to its end; 1 when it ends in "failed", else 0.
int run_update_now(const std::filesystem::path& install_folder);
