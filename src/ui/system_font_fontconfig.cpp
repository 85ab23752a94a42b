/*
 * Asks Fontconfig for font files the interface can use: one sans-serif face for the body or
 * semibold text, and fallback faces for given characters. Both searches build a pattern, let the
 * configuration complete it, and take files in the sorted order, keeping those that
 * is_atlas_font_file accepts. Finding nothing gives an empty result.
 */
#include "ui/fonts.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>

namespace fs = std::filesystem;

fs::path find_system_font(bool semibold) {
  if (!FcInit()) return {};
  fs::path found;
  FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("sans-serif"));
  FcPatternAddInteger(pattern, FC_WEIGHT, semibold ? FC_WEIGHT_SEMIBOLD : FC_WEIGHT_REGULAR);
  FcPatternAddInteger(pattern, FC_SLANT, FC_SLANT_ROMAN);
  // Both substitutions must come before the sort, which expects a completed pattern.
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  // Sorted matches, so a Type 1 or bitmap best match gives way to the next TrueType one.
  if (FcFontSet* set = FcFontSort(nullptr, pattern, FcTrue, nullptr, &result)) {
    for (int i = 0; i < set->nfont && found.empty(); ++i) {
      FcChar8* file = nullptr;
      if (FcPatternGetString(set->fonts[i], FC_FILE, 0, &file) != FcResultMatch || !file) continue;
      // `file` belongs to the font set; the path copies it before the set is destroyed.
      fs::path path(reinterpret_cast<const char*>(file));
      if (is_atlas_font_file(path)) found = path;
    }
    FcFontSetDestroy(set);
  }
  FcPatternDestroy(pattern);
  return found;
}

std::vector<fs::path> find_fallback_fonts(const std::u32string& characters) {
  std::vector<fs::path> found;
  if (characters.empty() || !FcInit()) return found;
  FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("sans-serif"));
  FcCharSet* wanted = FcCharSetCreate();
  for (char32_t c : characters) FcCharSetAddChar(wanted, FcChar32(c));
  FcPatternAddCharSet(pattern, FC_CHARSET, wanted);
  FcPatternAddInteger(pattern, FC_SLANT, FC_SLANT_ROMAN);
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  // Sorted by how much of the set each font has; a font that has none of it is no use.
  if (FcFontSet* set = FcFontSort(nullptr, pattern, FcFalse, nullptr, &result)) {
    // At most eight files are returned, the best matches first.
    constexpr size_t most = 8;
    for (int i = 0; i < set->nfont && found.size() < most; ++i) {
      FcChar8* file = nullptr;
      FcCharSet* has = nullptr;
      if (FcPatternGetString(set->fonts[i], FC_FILE, 0, &file) != FcResultMatch || !file) continue;
      if (FcPatternGetCharSet(set->fonts[i], FC_CHARSET, 0, &has) != FcResultMatch || !has) continue;
      if (FcCharSetIntersectCount(has, wanted) == 0) continue;
      fs::path path(reinterpret_cast<const char*>(file));
      // A font collection can appear once for each of its faces; its file is listed only once.
      if (is_atlas_font_file(path) && std::find(found.begin(), found.end(), path) == found.end()) found.push_back(path);
    }
    FcFontSetDestroy(set);
  }
  // The pattern holds its own reference to the set, so this one is released separately, after the
  // loop's last use of `wanted`.
  FcCharSetDestroy(wanted);
  FcPatternDestroy(pattern);
  return found;
}
