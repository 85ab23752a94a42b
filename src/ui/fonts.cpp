#include "ui/fonts.h"

#include "platform/files.h"
#include "ui/ui_style.h"

#include <fontconfig/fontconfig.h>
#include <imgui.h>

#include <algorithm>
#include <cctype>
#include <string>

namespace fs = std::filesystem;

namespace {

bool is_atlas_font_file(const fs::path& path) {
  std::string ext = path.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return (ext == ".ttf" || ext == ".otf" || ext == ".ttc") && exists_as_file(path);
}

// Bakes one face at several sizes; the data is the caller's and stays so.
ImFont* add_memory_font(ImFontAtlas& atlas, std::string_view data, float size) {
  ImFontConfig config;
  config.FontDataOwnedByAtlas = false;
  return atlas.AddFontFromMemoryTTF(const_cast<char*>(data.data()), int(data.size()), size, &config);
}

}  // namespace

fs::path find_system_font(bool semibold) {
  if (!FcInit()) return {};
  fs::path found;
  FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("sans-serif"));
  FcPatternAddInteger(pattern, FC_WEIGHT, semibold ? FC_WEIGHT_SEMIBOLD : FC_WEIGHT_REGULAR);
  FcPatternAddInteger(pattern, FC_SLANT, FC_SLANT_ROMAN);
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  // Sorted matches, so a Type 1 or bitmap best match gives way to the next TrueType one.
  if (FcFontSet* set = FcFontSort(nullptr, pattern, FcTrue, nullptr, &result)) {
    for (int i = 0; i < set->nfont && found.empty(); ++i) {
      FcChar8* file = nullptr;
      if (FcPatternGetString(set->fonts[i], FC_FILE, 0, &file) != FcResultMatch || !file) continue;
      fs::path path(reinterpret_cast<const char*>(file));
      if (is_atlas_font_file(path)) found = path;
    }
    FcFontSetDestroy(set);
  }
  FcPatternDestroy(pattern);
  return found;
}

LoadedFonts load_fonts(ImFontAtlas& atlas, float scale, std::string_view cinzel, const fs::path& cinzel_file) {
  const float s = scale > 0 ? scale : 1.0f;
  LoadedFonts fonts;

  if (fs::path body = find_system_font(false); !body.empty())
    fonts.body = atlas.AddFontFromFileTTF(body.string().c_str(), 18 * s);
  if (!fonts.body) {
    ImFontConfig config;
    config.SizePixels = 13 * s;
    fonts.body = atlas.AddFontDefault(&config);
  }
  if (fs::path heading = find_system_font(true); !heading.empty())
    fonts.heading = atlas.AddFontFromFileTTF(heading.string().c_str(), 18 * s);
  if (!fonts.heading) fonts.heading = fonts.body;

  const float title_sizes[] = {40, 38, 30};
  ImFont** title_slots[] = {&fonts.title, &fonts.header_title, &fonts.play_button};
  const bool use_file = cinzel.empty() && is_atlas_font_file(cinzel_file);
  for (int i = 0; i < 3; ++i) {
    const float size = title_sizes[i] * s;
    if (!cinzel.empty())
      *title_slots[i] = add_memory_font(atlas, cinzel, size);
    else if (use_file)
      *title_slots[i] = atlas.AddFontFromFileTTF(cinzel_file.string().c_str(), size);
    if (!*title_slots[i]) *title_slots[i] = fonts.heading;
  }

  ImGui::GetIO().FontDefault = fonts.body;
  ui_fonts() = UiFonts{fonts.body, fonts.heading, fonts.title};
  return fonts;
}
