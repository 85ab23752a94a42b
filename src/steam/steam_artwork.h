// The pictures Steam shows for the game in its library, drawn in memory and written to its grid folder:
// from the six HD pack textures when they are all there, else from the launcher's logo and title.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "gfx/font.h"

// The pictures drawn and encoded in memory, to be written later: they are drawn while Steam still runs,
// so Steam is closed only while the files are written.
struct DrawnArtwork {
  std::vector<std::pair<std::string, std::string>> files;  // name in the grid folder, bytes
  bool complete = false;   // every picture could be drawn
  std::string error_text;  // set when nothing could be drawn (no logo)
};

// The four pictures named after `id` (and, from the HD pack, `<id>.json`), drawn from the game root's textures.
DrawnArtwork draw_steam_artwork(const std::filesystem::path& root, std::uint32_t id);
// Writes them into `grid_folder`, creating it; false with error_text when anything is missing or could not
// be written (the other files are still written).
bool write_drawn_artwork(const DrawnArtwork& drawn, const std::filesystem::path& grid_folder, std::string& error_text);

// Writes the four pictures named after `id` (and, from the HD pack, `<id>.json`, the logo's position)
// into `grid_folder`, creating it. False with error_text when the logo cannot be read or any file could
// not be written; the other files are still tried. The textures come from the game root start-up finds.
bool write_steam_artwork(const std::filesystem::path& grid_folder, std::uint32_t id, std::string& error_text);
// The same with the game root given.
bool write_steam_artwork(const std::filesystem::path& root, const std::filesystem::path& grid_folder, std::uint32_t id,
                         std::string& error_text);

// The drawing steps, for the writer and its tests.

// No HD texture is decoded past this many pixels, and no copy of one is drawn larger: a bigger one counts
// as missing.
inline constexpr std::int64_t max_texture_pixels = 4096 * 4096;
inline constexpr std::string_view steam_title = "KORVO RECOMP";

// True when all six HD textures were found and usable; then the four pictures have been tried, and each
// failure cleared `all_written` (the caller writes the JSON file).
bool compose_hd_pack_artwork(const std::filesystem::path& root, const std::filesystem::path& grid_folder,
                             std::string_view id_text, bool& all_written);
// The dark red gradient, with `background` (when not empty) covering it dimmed.
Image make_backdrop(const Image& background, int width, int height);
// The title with its shadow, its top left corner at (x, y).
void draw_title(const Font& font, Image& image, float x, float y, float size);
// Writes the image as `file_name` in the folder (clearing all_written on failure), then frees it.
void export_and_free(Image& image, const std::filesystem::path& grid_folder, std::string_view file_name,
                     bool& all_written);
// Pulls every row towards (7, 7, 7): by `top` on the first row, `bottom` on the last, linearly between.
void darken_rows(Image& image, float top, float bottom);
