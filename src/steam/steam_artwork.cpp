#include "steam/steam_artwork.h"

bool write_steam_artwork(const std::filesystem::path& grid_folder, std::uint32_t, std::string& error_text) {
  // First step: the drawing lands next; until then nothing is written and the call says so.
  error_text = "the pictures could not be written to " + grid_folder.string();
  return false;
}
