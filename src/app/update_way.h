// --update-now: one check and, when files differ, one install, reported on standard output; --rollback: the
// step back from the last update, the same way.
#pragma once

#include <filesystem>

// Drives an Updater on the install folder to its end; 1 when it ends in "failed", else 0.
int run_update_now(const std::filesystem::path& install_folder);
// Puts back the files the last update replaced; 0 when it went back, else 1 with the reason printed.
int run_rollback(const std::filesystem::path& install_folder);
