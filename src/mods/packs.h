// The Packs folder in the game root: texture replacements, text packs and the hook, and the read-only
// lookups the other subsystems make in it.
#pragma once

#include "gfx/image.h"

#include <array>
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
// Packs/replacements holds an entry named "<key>-..." for each of the six HD keys.
bool hd_textures_present(const std::filesystem::path& root);
// The first entry of Packs/replacements named "<key>-....png" (lower-case extension), or empty.
std::filesystem::path find_replacement_file(const std::filesystem::path& root, std::string_view key);
// That file's picture as RGBA; empty when there is none or it does not decode.
Image load_replacement_image(const std::filesystem::path& root, std::string_view key);
