// The drawing operations the Steam pictures are made with, against values worked out by hand.
#include "gfx/image_ops.h"

#include <gtest/gtest.h>

#include <ostream>

#include "gfx/font.h"
#include "resources/embedded.h"
#include "support/test_support.h"

std::ostream& operator<<(std::ostream& out, const Color& c) {
  return out << '(' << int(c.r) << ", " << int(c.g) << ", " << int(c.b) << ", " << int(c.a) << ')';
}

namespace {

void put(Image& image, int x, int y, Color c) {
  std::uint8_t* p = &image.pixels[(std::size_t(y) * image.width + x) * 4];
  p[0] = c.r, p[1] = c.g, p[2] = c.b, p[3] = c.a;
}

// A 4 x 3 image whose pixel (x, y) is (x, y, 0, 255), so a crop's first pixel tells where it began.
Image numbered() {
  Image image = gen_image_color(4, 3, {0, 0, 0, 255});
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) put(image, x, y, {std::uint8_t(x), std::uint8_t(y), 0, 255});
  return image;
}

TEST(ImageOps, crop_keeps_the_part_inside_the_image) {
  struct Case {
    Rect crop;
    int width, height;
    Color first;
  } cases[] = {
      {{1, 1, 2, 2}, 2, 2, {1, 1, 0, 255}},
      {{-1, 0, 3, 3}, 2, 3, {0, 0, 0, 255}},   // left of the image: cut off
      {{2, 1, 10, 10}, 2, 2, {2, 1, 0, 255}},  // past the right and bottom edges
      {{1.7f, 0.2f, 2.9f, 1.5f}, 2, 1, {1, 0, 0, 255}},
      {{0, 8, 4, -13}, 0, 0, {}},  // the 8-row trim of an image that is too low
      {{4, 0, 2, 2}, 0, 0, {}},
  };
  for (const Case& c : cases) {
    Image image = numbered();
    image_crop(image, c.crop);
    EXPECT_EQ(image.width, c.width) << c.crop.x << "," << c.crop.y;
    EXPECT_EQ(image.height, c.height) << c.crop.x << "," << c.crop.y;
    if (c.width > 0)
      EXPECT_EQ(get_pixel(image, 0, 0), c.first);
    else
      EXPECT_TRUE(image.empty());
  }
}

TEST(ImageOps, alpha_crop_keeps_what_is_above_the_threshold) {
  // Alpha 255 at (1, 1), 6 at (3, 3), 5 at (0, 4) in a transparent 5 x 5.
  Image image = gen_image_color(5, 5, blank);
  put(image, 1, 1, {9, 9, 9, 255});
  put(image, 3, 3, {9, 9, 9, 6});
  put(image, 0, 4, {9, 9, 9, 5});
  struct Case {
    float threshold;
    int x, y, width, height;
  } cases[] = {
      {0.0f, 0, 1, 4, 4},   // every pixel that is not fully transparent
      {0.02f, 1, 1, 3, 3},  // 0.02 x 255 = 5: alpha 5 is not above it
      {0.06f, 1, 1, 1, 1},  // 15
      {1.0f, 0, 0, 5, 5},   // nothing above: left as it is
  };
  for (const Case& c : cases) {
    const Rect border = image_alpha_border(image, c.threshold);
    Image cropped = image;
    image_alpha_crop(cropped, c.threshold);
    EXPECT_EQ(cropped.width, c.width) << c.threshold;
    EXPECT_EQ(cropped.height, c.height) << c.threshold;
    if (c.threshold < 1) {
      EXPECT_EQ(int(border.x), c.x) << c.threshold;
      EXPECT_EQ(int(border.y), c.y) << c.threshold;
    } else {
      EXPECT_EQ(border.width, 0) << "an empty border says nothing was above";
    }
  }
}

TEST(ImageOps, tint_and_brightness_change_each_channel) {
  const Color start{200, 100, 7, 128};
  struct Case {
    const char* what;
    void (*apply)(Image&);
    Color expected;
  } cases[] = {
      {"tint",
       [](Image& i) {
         image_color_tint(i, {255, 225, 215, 255});
       },
       {200, 88, 5, 128}},
      {"tint alpha",
       [](Image& i) {
         image_color_tint(i, {255, 255, 255, 51});
       },
       {200, 100, 7, 25}},
      {"darker", [](Image& i) { image_color_brightness(i, -45); }, {155, 55, 0, 128}},
      {"lighter", [](Image& i) { image_color_brightness(i, 100); }, {255, 200, 107, 128}},
      {"past the range", [](Image& i) { image_color_brightness(i, -1000); }, {0, 0, 0, 128}},
  };
  for (const Case& c : cases) {
    Image image = gen_image_color(2, 1, start);
    c.apply(image);
    EXPECT_EQ(get_pixel(image, 0, 0), c.expected) << c.what;
    EXPECT_EQ(get_pixel(image, 1, 0), c.expected) << c.what;
  }
}

TEST(ImageOps, blending_weighs_the_source_by_its_alpha) {
  struct Case {
    Color destination, source, tint, expected;
  } cases[] = {
      {{0, 0, 255, 255}, {255, 0, 0, 128}, white, {129, 0, 126, 255}},  // half red over opaque blue
      {{0, 0, 0, 0}, {255, 0, 0, 128}, white, {255, 0, 0, 129}},        // over nothing: the source's colour
      {{100, 100, 100, 255}, {255, 255, 255, 255}, {0, 0, 0, 200}, {21, 21, 21, 255}},  // a shadow tint
      {{1, 2, 3, 4}, {9, 9, 9, 0}, white, {1, 2, 3, 4}},
      {{1, 2, 3, 4}, {9, 8, 7, 255}, white, {9, 8, 7, 255}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(color_alpha_blend(c.destination, c.source, c.tint), c.expected) << c.source << " over " << c.destination;
    Image image = gen_image_color(1, 1, c.destination);
    image_draw(image, gen_image_color(1, 1, c.source), {0, 0, 1, 1}, {0, 0, 1, 1}, c.tint);
    EXPECT_EQ(get_pixel(image, 0, 0), c.expected) << "drawn";
  }
}

TEST(ImageOps, drawing_scales_to_the_destination_and_clips_to_the_image) {
  const Color red{255, 0, 0, 255}, grey{50, 50, 50, 255};
  Image image = gen_image_color(4, 4, grey);
  image_draw(image, gen_image_color(1, 1, red), {0, 0, 1, 1}, {1, 1, 2, 2}, white);   // scaled to 2 x 2
  image_draw(image, gen_image_color(3, 3, red), {0, 0, 3, 3}, {3, -2, 3, 3}, white);  // mostly outside
  const char* expected[] = {"...R", ".RR.", ".RR.", "...."};
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(get_pixel(image, x, y), expected[y][x] == 'R' ? red : grey) << x << "," << y;
  // Nothing to draw from, or into nothing: no change and no fault.
  image_draw(image, Image{}, {0, 0, 1, 1}, {0, 0, 4, 4}, white);
  image_draw(image, gen_image_color(2, 2, red), {5, 5, 2, 2}, {0, 0, 4, 4}, white);
  EXPECT_EQ(get_pixel(image, 0, 0), grey);
}

TEST(ImageOps, resizing_weighs_colours_by_alpha_so_edges_keep_their_colour) {
  // Opaque red beside transparent black, in columns: shrunk to a quarter (the large reduction halves
  // first) or to three quarters (filtered at once), every pixel stays red and becomes about half transparent.
  Image stripes = gen_image_color(16, 16, blank);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; x += 2) put(stripes, x, y, {255, 0, 0, 255});
  struct Case {
    int size, alpha_spread;  // three quarters of a stripe width mixes unevenly
  } cases[] = {{4, 2}, {12, 60}};
  for (auto [size, alpha_spread] : cases) {
    Image image = stripes;
    image_resize(image, size, size);
    ASSERT_EQ(image.width, size);
    for (int y = 0; y < size; ++y)
      for (int x = 0; x < size; ++x) {
        const Color c = get_pixel(image, x, y);
        EXPECT_EQ(c.r, 255) << size << ": " << x << "," << y;
        EXPECT_EQ(c.g, 0);
        EXPECT_NEAR(c.a, 128, alpha_spread) << size << ": " << x << "," << y;
      }
  }
}

TEST(ImageOps, a_vertical_gradient_runs_from_the_first_row_to_the_last) {
  const Image image = gen_image_gradient_linear(7, 5, 0, {58, 14, 14, 255}, {21, 21, 23, 255});
  for (int x : {0, 6}) {
    EXPECT_EQ(get_pixel(image, x, 0), (Color{58, 14, 14, 255}));
    EXPECT_EQ(get_pixel(image, x, 2), (Color{40, 18, 19, 255}));  // halfway: 39.5, 17.5, 18.5 rounded
    EXPECT_EQ(get_pixel(image, x, 4), (Color{21, 21, 23, 255}));
  }
  const Image sideways = gen_image_gradient_linear(3, 2, 90, {0, 0, 0, 255}, {200, 0, 0, 255});
  EXPECT_EQ(get_pixel(sideways, 0, 1).r, 0);
  EXPECT_EQ(get_pixel(sideways, 1, 1).r, 100);
  EXPECT_EQ(get_pixel(sideways, 2, 0).r, 200);
}

TEST(ImageOps, exported_pictures_read_back_and_a_failed_export_leaves_nothing) {
  TempFolder dir;
  Image image = gen_image_color(3, 2, {10, 20, 30, 40});
  put(image, 2, 1, {250, 0, 5, 255});
  ASSERT_TRUE(export_image(image, dir / "a.png"));
  const Image back = load_image_file(dir / "a.png");
  EXPECT_EQ(back.pixels, image.pixels);
  EXPECT_TRUE(load_image_file(dir / "a.png", 5).empty()) << "six pixels are over a limit of five";
  EXPECT_EQ(load_image_file(dir / "a.png", 6).pixels, image.pixels);

  EXPECT_FALSE(export_image(image, dir / "missing" / "b.png"));
  EXPECT_FALSE(export_image(Image{}, dir / "c.png"));
  EXPECT_FALSE(fs::exists(dir / "c.png"));
  EXPECT_FALSE(fs::exists(dir / "c.png.tmp"));
}

TEST(Text, a_line_is_as_large_as_measured_and_inked_inside) {
  const Font font = load_font_from_memory(cinzel_resource(), 160);
  ASSERT_TRUE(font.loaded());
  const TextSize size = measure_text_ex(font, "KORVO", 56, 2.8f);
  EXPECT_EQ(size.height, 56);
  const Image line = image_text_ex(font, "KORVO", 56, 2.8f, {236, 230, 218, 255});
  ASSERT_EQ(line.width, int(size.width));
  ASSERT_EQ(line.height, 56);
  // Cinzel's capitals stand on the baseline below the top third; the corners stay clear.
  int inked = 0, solid = 0;
  for (int y = 0; y < line.height; ++y)
    for (int x = 0; x < line.width; ++x) {
      const Color c = get_pixel(line, x, y);
      inked += c.a > 0;
      solid += c == Color{236, 230, 218, 255};
    }
  EXPECT_GT(inked, line.width * line.height / 10);
  EXPECT_GT(solid, 50) << "the strokes' insides are the full colour";
  EXPECT_EQ(get_pixel(line, 0, 0).a, 0);
  EXPECT_EQ(get_pixel(line, line.width - 1, line.height - 1).a, 0);
  // A wider spacing only adds the gaps between the five letters.
  EXPECT_FLOAT_EQ(measure_text_ex(font, "KORVO", 56, 12.8f).width - size.width, 4 * 10.0f);

  const Font none = load_font_from_memory("not a font", 160);
  EXPECT_FALSE(none.loaded());
  EXPECT_TRUE(image_text_ex(none, "KORVO", 56, 2.8f, white).empty());
}

}  // namespace
