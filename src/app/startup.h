// The tidying the launcher does at every start before it takes its way.
#pragma once

#include <filesystem>
#include <string>

// A launcher started alone (say from the download folder) moves into "Korvo Recomp" beside it and
// starts from there. True when the moved copy was started: this process is then to exit with 0.
// The moved copy is left a note of where it came from, which its window reads once (take_move_note).
bool move_into_own_folder(const std::filesystem::path& launcher_folder);
// The file in the new folder (holding the folder it left) until the moved launcher has said so.
inline constexpr const char* move_note_name = "launcher-moved.txt";
// What the window says once after the move: where the launcher now lives and why; empty when it did not
// just move. The note is removed, so the next start says nothing.
std::string take_move_note(const std::filesystem::path& launcher_folder);

// The game's program and libraries once lay beside the launcher; once bin/ holds the program, removes
// the copies beside the launcher of every program or library file in bin/.
void clean_up_flat_layout(const std::filesystem::path& launcher_folder);
