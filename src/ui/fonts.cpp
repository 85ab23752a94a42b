#include "ui/fonts.h"

#include "platform/files.h"
#include "ui/ui_style.h"

#include <imgui.h>

#define STB_TRUETYPE_IMPLEMENTATION
#define STBTT_STATIC
#include <stb/stb_truetype.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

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

// The characters of UTF-8 `text` the atlas can hold (16-bit: the Basic Multilingual Plane), once each,
// without the printable ASCII every face has.
std::u32string characters_of(std::string_view text) {
  if (text.empty()) return {};  // the builder reads a null end as "up to the terminating zero"
  ImFontGlyphRangesBuilder builder;
  builder.AddText(text.data(), text.data() + text.size());
  std::u32string found;
  for (unsigned c = 0x80; c <= 0xFFFF; ++c)
    if (builder.GetBit(c)) found.push_back(char32_t(c));
  return found;
}

// Of `wanted`, the characters the face in `data` has a glyph for (none when it is not a face stb reads).
std::u32string covered_by(std::string_view data, const std::u32string& wanted) {
  std::u32string covered;
  const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
  const int offset = data.size() >= 12 ? stbtt_GetFontOffsetForIndex(bytes, 0) : -1;
  stbtt_fontinfo info;
  if (offset < 0 || !stbtt_InitFont(&info, bytes, offset)) return covered;
  for (char32_t c : wanted)
    if (stbtt_FindGlyphIndex(&info, int(c)) != 0) covered.push_back(c);
  return covered;
}

// A face that gives the body and heading characters of the shown text they lack, with those characters
// as the atlas's ranges (pairs of first and last, ended by 0).
struct Fallback {
  std::string data;
  std::vector<ImWchar> ranges;
};

std::vector<Fallback> find_fallbacks(std::string_view shown_text, const fs::path& body_file) {
  std::vector<Fallback> faces;
  std::u32string missing = characters_of(shown_text);
  if (missing.empty()) return faces;
  std::string body;
  if (!body_file.empty() && read_whole_file(body_file, body)) {
    const std::u32string has = covered_by(body, missing);
    std::erase_if(missing, [&](char32_t c) { return has.find(c) != std::u32string::npos; });
  }
  constexpr size_t most_faces = 4;
  for (const fs::path& file : find_fallback_fonts(missing)) {
    if (missing.empty() || faces.size() == most_faces) break;
    Fallback face;
    if (file == body_file || !read_whole_file(file, face.data)) continue;
    const std::u32string adds = covered_by(face.data, missing);
    if (adds.empty()) continue;
    for (char32_t c : adds) {
      face.ranges.push_back(ImWchar(c));
      face.ranges.push_back(ImWchar(c));
    }
    face.ranges.push_back(0);
    std::erase_if(missing, [&](char32_t c) { return adds.find(c) != std::u32string::npos; });
    faces.push_back(std::move(face));
  }
  return faces;
}

// The faces' bytes, each followed by its ranges in one block the atlas frees when it is cleared (it frees
// font data it owns, never ranges): the body's merge owns the block, the heading's shares it (both are
// dropped together).
struct AtlasFallback {
  void* data = nullptr;
  int size = 0;
  const ImWchar* ranges = nullptr;
};

std::vector<AtlasFallback> copy_into_atlas(const std::vector<Fallback>& faces) {
  std::vector<AtlasFallback> copies;
  for (const Fallback& face : faces) {
    const size_t ranges_at = (face.data.size() + alignof(ImWchar) - 1) / alignof(ImWchar) * alignof(ImWchar);
    auto* block = static_cast<char*>(ImGui::MemAlloc(ranges_at + face.ranges.size() * sizeof(ImWchar)));
    std::memcpy(block, face.data.data(), face.data.size());
    std::memcpy(block + ranges_at, face.ranges.data(), face.ranges.size() * sizeof(ImWchar));
    copies.push_back({block, int(face.data.size()), reinterpret_cast<const ImWchar*>(block + ranges_at)});
  }
  return copies;
}

// Merges the fallback faces into the font added last, at its size.
void merge_fallbacks(ImFontAtlas& atlas, const std::vector<AtlasFallback>& faces, float size, bool owner) {
  for (const AtlasFallback& face : faces) {
    ImFontConfig config;
    config.MergeMode = true;
    config.FontDataOwnedByAtlas = owner;
    config.GlyphRanges = face.ranges;
    atlas.AddFontFromMemoryTTF(face.data, face.size, size, &config);
  }
}

}  // namespace

LoadedFonts load_fonts(ImFontAtlas& atlas, float scale, std::string_view cinzel, const fs::path& cinzel_file,
                       std::string_view shown_text) {
  const float s = scale > 0 ? scale : 1.0f;
  LoadedFonts fonts;

  const fs::path body = find_system_font(false);
  const std::vector<AtlasFallback> fallbacks = copy_into_atlas(find_fallbacks(shown_text, body));
  float body_size = 18 * s;
  if (!body.empty()) fonts.body = add_file_font(atlas, body, body_size);
  if (!fonts.body) {
    ImFontConfig config;
    config.SizePixels = body_size = 13 * s;
    fonts.body = atlas.AddFontDefault(&config);
  }
  merge_fallbacks(atlas, fallbacks, body_size, true);
  if (fs::path heading = find_system_font(true); !heading.empty())
    fonts.heading = add_file_font(atlas, heading, 18 * s);
  if (fonts.heading) merge_fallbacks(atlas, fallbacks, 18 * s, false);
  else fonts.heading = fonts.body;

  const float title_sizes[] = {40, 38, 30};
  ImFont** title_slots[] = {&fonts.title, &fonts.header_title, &fonts.play_button};
  const bool use_file = cinzel.empty() && is_atlas_font_file(cinzel_file);
  for (int i = 0; i < 3; ++i) {
    const float size = title_sizes[i] * s;
    if (!cinzel.empty())
      *title_slots[i] = add_memory_font(atlas, cinzel, size);
    else if (use_file)
      *title_slots[i] = add_file_font(atlas, cinzel_file, size);
    if (!*title_slots[i]) *title_slots[i] = fonts.heading;
  }

  ImGui::GetIO().FontDefault = fonts.body;
  ui_fonts() = UiFonts{fonts.body, fonts.heading, fonts.title};
  return fonts;
}
