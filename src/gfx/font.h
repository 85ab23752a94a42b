// TrueType text drawn into images without a window: glyphs rasterised once at the font's base size
// (stb_truetype) and the drawn line scaled to the asked size. Covers the 95 printable ASCII characters.
#pragma once

#include <array>
#include <string_view>

#include "gfx/image_ops.h"

struct Glyph {
  int offset_x = 0;   // from the pen position to the bitmap's left edge
  int offset_y = 0;   // from the line's top to the bitmap's top edge
  int advance_x = 0;  // how far the pen moves, at the base size
  Image image;        // white with the coverage as alpha; empty for a space
};

struct Font {
  int base_size = 0;  // 0: no font was loaded, and text measures and draws as nothing
  std::array<Glyph, 95> glyphs;
  bool loaded() const { return base_size > 0; }
};

// The font in `ttf` rasterised at `size` pixels; a Font that is not loaded when the bytes are no font.
Font load_font_from_memory(std::string_view ttf, int size);

struct TextSize {
  float width = 0, height = 0;
};
// The size of one line of `text` at `size` pixels with `spacing` pixels between characters.
TextSize measure_text_ex(const Font& font, std::string_view text, float size, float spacing);
// The line drawn on a transparent image at the base size, then scaled to `size`.
Image image_text_ex(const Font& font, std::string_view text, float size, float spacing, Color tint);
// That image drawn into `destination` with its top left corner at (x, y).
void image_draw_text_ex(Image& destination, const Font& font, std::string_view text, float x, float y, float size,
                        float spacing, Color tint);
