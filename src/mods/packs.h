// The Packs folder in the game root: texture replacements, text packs and the hook, and the read-only
// lookups the other subsystems make in it.
#pragma once

#include "gfx/image.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// The six replacement textures the Steam pictures are drawn from, and the one the header shows.
inline constexpr std::array<std::string_view, 6> hd_texture_keys{
    "7a03b91e0f47047c", "931f4356ea81a701", "4e792bee6537120b",
    "f1b202457a920c39", "4a779e264b942202", "203257ea34e05761"};
inline constexpr std::string_view header_texture_key = "4c912549c69df556";

std::filesystem::path packs_folder(const std::filesystem::path& root);
// The first regular file of `assets` beside the program, `assets` in the root, then Packs; or empty.
std::filesystem::path find_asset_file(const std::filesystem::path& root, std::string_view relative_name);
// The names (without ".txt") of the text packs in Packs/lang, sorted by bytes.
std::vector<std::string> rebuild_text_pack_list(const std::filesystem::path& root);
// Packs/replacements is a folder and holds something.
bool has_texture_pack(const std::filesystem::path& root);
// The texture count walks at most this many entries of Packs/replacements (a pack several times the HD
// pack's size): past it the count stops and says "at least".
inline constexpr std::size_t texture_count_max_entries = 100'000;

// The number of textures (regular .png and .dds files, in any case, in any folder below) in
// Packs/replacements, as last counted. A count walks the whole pack, too long to repeat every frame; it is
// taken again when the root or the folder's modification time changed, when `valid` was cleared (after an
// install), or after `recount_seconds`, which sees what a clock tick hid or a folder below gained.
struct TextureCount {
  std::filesystem::path folder;
  std::filesystem::file_time_type modified{};
  std::chrono::steady_clock::time_point taken{};
  std::size_t count = 0;
  bool capped = false;  // the walk stopped at texture_count_max_entries
  bool valid = false;
  double recount_seconds = 2.0;
};
// Counts now, whatever the cache holds; `capped` says the walk stopped at the cap.
std::size_t count_textures(const std::filesystem::path& root, bool& capped);
// The cached count, taken again when it may be stale. Window thread only (one cache, one caller).
const TextureCount& texture_count(const std::filesystem::path& root, TextureCount& cache);
// "1 texture is installed (Packs/replacements).", "N textures are installed ..." or "No texture pack installed.".
std::string texture_count_text(const TextureCount& count);
// Packs/replacements holds an entry named "<key>-..." for each of the six HD keys.
bool hd_textures_present(const std::filesystem::path& root);
// The first entry of Packs/replacements named "<key>-....png" (lower-case extension), or empty.
std::filesystem::path find_replacement_file(const std::filesystem::path& root, std::string_view key);
// That file's picture as RGBA; empty when there is none or it does not decode.
Image load_replacement_image(const std::filesystem::path& root, std::string_view key);
