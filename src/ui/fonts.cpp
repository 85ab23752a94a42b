/*
 * Bakes the window's faces into the atlas, falling back step by step so that no slot of the result
 * stays null. The body is settled first because the heading falls back to it, and the titles in
 * turn to the heading. Title data comes from memory when given, otherwise from a file. The atlas
 * frees the file copies but not the caller's memory.
 */
#include "ui/fonts.h"

#include "platform/files.h"
#include "ui/ui_style.h"

#include <imgui.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

namespace fs = std::filesystem;

bool is_atlas_font_file(const fs::path& path) {
  std::string ext = path.extension().string();
  // Lower-casing lets ".TTF" pass; the unsigned char parameter matters because tolower is
  // undefined for negative values.
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return (ext == ".ttf" || ext == ".otf" || ext == ".ttc") && exists_as_file(path);
}

namespace {

// Bakes one face at several sizes; the data is the caller's and stays so.
ImFont* add_memory_font(ImFontAtlas& atlas, std::string_view data, float size) {
  ImFontConfig config;
  // Otherwise the atlas would free the caller's buffer, which load_fonts passes in three times.
  // The buffer must outlive the atlas's build.
  config.FontDataOwnedByAtlas = false;
  return atlas.AddFontFromMemoryTTF(const_cast<char*>(data.data()), int(data.size()), size, &config);
}

// A font file read by us, so that its path needs no narrow file function (the atlas owns the copy).
ImFont* add_file_font(ImFontAtlas& atlas, const fs::path& path, float size) {
  std::string data;
  if (!read_whole_file(path, data) || data.empty()) return nullptr;
  // The atlas releases this copy with ImGui's own allocator, so it has to come from MemAlloc.
  void* copy = ImGui::MemAlloc(data.size());
  std::memcpy(copy, data.data(), data.size());
  return atlas.AddFontFromMemoryTTF(copy, int(data.size()), size);
}

}  // namespace

LoadedFonts load_fonts(ImFontAtlas& atlas, float scale, std::string_view cinzel, const fs::path& cinzel_file) {
  // A zero or negative scale counts as 1.
  const float s = scale > 0 ? scale : 1.0f;
  LoadedFonts fonts;

  if (fs::path body = find_system_font(false); !body.empty())
    fonts.body = add_file_font(atlas, body, 18 * s);
  if (!fonts.body) {
    ImFontConfig config;
    config.SizePixels = 13 * s;
    fonts.body = atlas.AddFontDefault(&config);
  }
  if (fs::path heading = find_system_font(true); !heading.empty())
    fonts.heading = add_file_font(atlas, heading, 18 * s);
  if (!fonts.heading) fonts.heading = fonts.body;

  const float title_sizes[] = {40, 38, 30};
  ImFont** title_slots[] = {&fonts.title, &fonts.header_title, &fonts.play_button};
  const bool use_file = cinzel.empty() && is_atlas_font_file(cinzel_file);
  for (int i = 0; i < 3; ++i) {
    const float size = title_sizes[i] * s;
    if (!cinzel.empty())
      *title_slots[i] = add_memory_font(atlas, cinzel, size);
    else if (use_file)
      *title_slots[i] = add_file_font(atlas, cinzel_file, size);
    // A slot that falls back keeps the heading's size, 18 * s at most places, not its title size.
    if (!*title_slots[i]) *title_slots[i] = fonts.heading;
  }

  ImGui::GetIO().FontDefault = fonts.body;
  ui_fonts() = UiFonts{fonts.body, fonts.heading, fonts.title};
  return fonts;
}
