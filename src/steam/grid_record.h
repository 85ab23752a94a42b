// The pictures the launcher wrote into a Steam grid folder, by content: grid/korvo-launcher-pictures.txt holds
// the SHA-256 of each file as the launcher last wrote it. A file there whose content is none of those is the
// player's own (set in Steam, or copied in by hand) and is left alone, unless the player asks for a redraw.
#pragma once

#include "steam/steam_artwork.h"

#include <filesystem>
#include <string>
#include <vector>

inline constexpr const char* grid_record_name = "korvo-launcher-pictures.txt";

// Writes the drawn files into the grid folder, creating it: each one whose name holds a file of the player's
// is left as it is and named in `kept`, unless `redraw`. The record then names the digest of each file
// written (through a temporary and a rename, as the pictures). False with `error_text` as
// write_drawn_artwork when anything could not be drawn or written; the other files are still written.
bool write_grid_pictures(const DrawnArtwork& drawn, const std::filesystem::path& grid_folder, bool redraw,
                         std::vector<std::string>& kept, std::string& error_text);

// "grid (portrait), hero" for kept names, in their order.
std::string kept_pictures_text(const std::vector<std::string>& kept);
