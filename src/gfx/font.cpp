/*
 * Rasterises the printable ASCII characters once at a base size, then measures and composes lines
 * of text from those bitmaps. A line is assembled at the base size and resized as a whole, so
 * other sizes need no new rasterising. Measuring and drawing share the glyph lookup and its
 * fallback, and a font that failed to load measures as zero, which ends drawing early.
 */
#include "gfx/font.h"

#define STB_TRUETYPE_IMPLEMENTATION
#define STBTT_STATIC
#include <stb/stb_truetype.h>

namespace {

constexpr int first_character = 32;

const Glyph& glyph_for(const Font& font, unsigned char c) {
  // Works on bytes, so a character of two UTF-8 bytes shows as two question marks.
  if (c < first_character || c >= first_character + font.glyphs.size()) c = '?';
  return font.glyphs[c - first_character];
}

}  // namespace

Font load_font_from_memory(std::string_view ttf, int size) {
  Font font;
  stbtt_fontinfo info;
  const auto* data = reinterpret_cast<const unsigned char*>(ttf.data());
  // The font returned here keeps base_size 0, which loaded() reports as not loaded.
  if (ttf.empty() || size <= 0 || stbtt_GetFontOffsetForIndex(data, 0) < 0 || !stbtt_InitFont(&info, data, 0))
    return font;
  const float scale = stbtt_ScaleForPixelHeight(&info, float(size));
  int ascent = 0, descent = 0, line_gap = 0;
  stbtt_GetFontVMetrics(&info, &ascent, &descent, &line_gap);
  for (std::size_t i = 0; i < font.glyphs.size(); ++i) {
    Glyph& glyph = font.glyphs[i];
    const int codepoint = first_character + int(i);
    int width = 0, height = 0, advance = 0;
    unsigned char* coverage =
        stbtt_GetCodepointBitmap(&info, scale, scale, codepoint, &width, &height, &glyph.offset_x, &glyph.offset_y);
    stbtt_GetCodepointHMetrics(&info, codepoint, &advance, nullptr);
    glyph.advance_x = int(float(advance) * scale);
    // stb_truetype measures the offset from the baseline, negative upwards; adding the ascent
    // makes it count from the line's top. An offset of -10 with a scaled ascent of 12 gives 2.
    glyph.offset_y += int(float(ascent) * scale);
    if (coverage && width > 0 && height > 0) {
      // Colour stays white and coverage goes into alpha alone, so a tint can colour the glyph when
      // it is drawn.
      glyph.image = gen_image_color(width, height, {255, 255, 255, 0});
      for (std::size_t p = 0; p < std::size_t(width) * std::size_t(height); ++p)
        glyph.image.pixels[p * 4 + 3] = coverage[p];
    }
    stbtt_FreeBitmap(coverage, nullptr);
  }
  font.base_size = size;
  return font;
}

TextSize measure_text_ex(const Font& font, std::string_view text, float size, float spacing) {
  if (!font.loaded() || text.empty()) return {};
  float width = 0;
  for (unsigned char c : text) {
    const Glyph& glyph = glyph_for(font, c);
    width += glyph.advance_x > 0 ? float(glyph.advance_x) : float(glyph.image.width + glyph.offset_x);
  }
  const float scale = size / float(font.base_size);
  // Spacing is not scaled and falls only between characters: three advances of 10 at base 20,
  // asked at size 40 with spacing 2, give 30 * 2 + 2 * 2 = 64.
  return {width * scale + float(text.size() - 1) * spacing, float(font.base_size) * scale};
}

Image image_text_ex(const Font& font, std::string_view text, float size, float spacing, Color tint) {
  const TextSize base = measure_text_ex(font, text, float(font.base_size), spacing);
  Image line = gen_image_color(int(base.width), int(base.height), blank);
  if (line.empty()) return line;
  int pen = 0;
  for (unsigned char c : text) {
    const Glyph& glyph = glyph_for(font, c);
    if (!glyph.image.empty() && c != ' ')
      image_draw(
          line, glyph.image, {0, 0, float(glyph.image.width), float(glyph.image.height)},
          {float(pen + glyph.offset_x), float(glyph.offset_y), float(glyph.image.width), float(glyph.image.height)},
          tint);
    // A glyph without an advance moves the pen by its bitmap's width instead.
    pen += glyph.advance_x > 0 ? glyph.advance_x + int(spacing) : int(float(glyph.image.width) + spacing);
  }
  const TextSize scaled = measure_text_ex(font, text, size, spacing);
  // Both sizes come from the same text, so equal heights mean the base size was asked for and no
  // resampling is needed.
  if (scaled.height != base.height) image_resize(line, int(scaled.width), int(scaled.height));
  return line;
}

void image_draw_text_ex(Image& destination, const Font& font, std::string_view text, float x, float y, float size,
                        float spacing, Color tint) {
  const Image line = image_text_ex(font, text, size, spacing, tint);
  // The tint is already in the line's pixels, so white here keeps it from being applied twice.
  image_draw(destination, line, {0, 0, float(line.width), float(line.height)},
             {x, y, float(line.width), float(line.height)}, white);
}
