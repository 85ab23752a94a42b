// The tidying the launcher does at every start before it takes its way.
#pragma once

#include <filesystem>

// A launcher started alone (say from the download folder) moves into "Korvo Recomp" beside it and
// starts from there. True when the moved copy was started: this process is then to exit with 0.
bool move_into_own_folder(const std::filesystem::path& launcher_folder);

// The game's program and libraries once lay beside the launcher; once bin/ holds the program, removes
// the copies beside the launcher of every program or library file in bin/.
void clean_up_flat_layout(const std::filesystem::path& launcher_folder);
