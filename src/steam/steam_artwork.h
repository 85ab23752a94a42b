// The pictures Steam shows for the game in its library, drawn in memory and written to its grid folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

// Writes the four pictures (and, from the HD pack, the logo position file) named after `id` into
// `grid_folder`, creating it. False with error_text when any picture could not be made or written.
bool write_steam_artwork(const std::filesystem::path& grid_folder, std::uint32_t id, std::string& error_text);
