// The window's fonts: the body and heading faces found with fontconfig, the Cinzel title face built
// into the program, each baked at every size the window draws it (this Dear ImGui scales a baked font
// only by blurring it).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

struct ImFont;
struct ImFontAtlas;

// Body and heading at 18, the title at 40 (the title size of the pages), and the title face at the
// two sizes the header draws: 38 for the name and 30 for PLAY. Every size is multiplied by the scale.
struct LoadedFonts {
  ImFont* body = nullptr;
  ImFont* heading = nullptr;
  ImFont* title = nullptr;
  ImFont* header_title = nullptr;
  ImFont* play_button = nullptr;
};

// The system's interface font at regular or semibold weight (the best fontconfig match for "sans-serif"
// here; Segoe UI and Segoe UI Semibold on Windows, else the first installed of Tahoma, Arial, Verdana,
// Liberation Sans, DejaVu Sans, Noto Sans), when it is a TrueType or OpenType file the font atlas can
// read; empty otherwise.
std::filesystem::path find_system_font(bool semibold);
// Font files that may hold `characters` (ones the interface font lacks: other scripts, symbols), best
// first: fontconfig's matches for them here, the fonts Windows has for other scripts there. Each file is
// only a candidate; the caller checks which characters it really has.
std::vector<std::filesystem::path> find_fallback_fonts(const std::u32string& characters);
// Whether the path names an existing .ttf, .otf or .ttc file.
bool is_atlas_font_file(const std::filesystem::path& path);

// Adds the fonts to `atlas` with the fallbacks: no body face -> the atlas's built-in font, no heading
// -> the body, no title -> the heading. `cinzel` is the built-in title font (the atlas does not take
// ownership of it); when it is empty, `cinzel_file` (may be empty too). The characters of `shown_text`
// (UTF-8: the paths the window shows, a user name in them) that the body face lacks come from system
// fallback faces merged into the body and the heading, instead of drawing as "?". Also fills ui_fonts()
// and makes the body the default font.
LoadedFonts load_fonts(ImFontAtlas& atlas, float scale, std::string_view cinzel,
                       const std::filesystem::path& cinzel_file, std::string_view shown_text = {});
