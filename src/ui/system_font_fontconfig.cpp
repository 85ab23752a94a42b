/*
 * Asks Fontconfig for sans-serif fonts, closest first, and returns the first file that
 * is_atlas_font_file() accepts, or an empty path.
 */
#include "ui/fonts.h"

#include <fontconfig/fontconfig.h>

namespace fs = std::filesystem;

fs::path find_system_font(bool semibold) {
  if (!FcInit()) return {};
  fs::path found;
  FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("sans-serif"));
  FcPatternAddInteger(pattern, FC_WEIGHT, semibold ? FC_WEIGHT_SEMIBOLD : FC_WEIGHT_REGULAR);
  FcPatternAddInteger(pattern, FC_SLANT, FC_SLANT_ROMAN);
  // Both substitutions must come before the sort: they complete the pattern with the
  // configuration's rules and the defaults.
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  // Sorted matches, so a Type 1 or bitmap best match gives way to the next TrueType one.
  if (FcFontSet* set = FcFontSort(nullptr, pattern, FcTrue, nullptr, &result)) {
    for (int i = 0; i < set->nfont && found.empty(); ++i) {
      FcChar8* file = nullptr;
      if (FcPatternGetString(set->fonts[i], FC_FILE, 0, &file) != FcResultMatch || !file) continue;
      // The string belongs to the set, so the path copies it before the set is destroyed.
      fs::path path(reinterpret_cast<const char*>(file));
      if (is_atlas_font_file(path)) found = path;
    }
    FcFontSetDestroy(set);
  }
  FcPatternDestroy(pattern);
  return found;
}
