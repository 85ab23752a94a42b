// Resizing pictures: the sizes it refuses, colours kept where the source has them, and transparency
// that does not bleed dark into the edges of what is opaque.
#include "gfx/image_resize.h"

#include <gtest/gtest.h>

namespace {

Image picture(int width, int height, std::initializer_list<std::uint32_t> rgba) {
  Image image{width, height, {}};
  for (std::uint32_t p : rgba)
    for (int shift : {24, 16, 8, 0}) image.pixels.push_back(std::uint8_t(p >> shift));
  return image;
}

const std::uint8_t* at(const Image& image, int x, int y) { return &image.pixels[(std::size_t(y) * image.width + x) * 4]; }

TEST(ResizeImage, refuses_empty_pictures_and_sizes_below_one) {
  const Image one = picture(1, 1, {0xff0000ff});
  EXPECT_TRUE(resize_image(Image{}, 4, 4).empty());
  EXPECT_TRUE(resize_image(one, 0, 4).empty());
  EXPECT_TRUE(resize_image(one, 4, -1).empty());
  const Image four = resize_image(one, 3, 2);
  ASSERT_EQ(four.pixels.size(), 3u * 2 * 4);
  EXPECT_EQ(four.width, 3);
  EXPECT_EQ(four.height, 2);
}

TEST(ResizeImage, keeps_each_quarter_colour_at_its_corner) {
  const Image quarters = picture(2, 2, {0xff0000ff, 0x00ff00ff, 0x0000ffff, 0xffffffff});
  const Image big = resize_image(quarters, 64, 64);
  auto expect_colour = [&](int x, int y, std::uint32_t rgb) {
    const std::uint8_t* p = at(big, x, y);
    EXPECT_NEAR(p[0], (rgb >> 16) & 0xff, 8) << x << "," << y;
    EXPECT_NEAR(p[1], (rgb >> 8) & 0xff, 8) << x << "," << y;
    EXPECT_NEAR(p[2], rgb & 0xff, 8) << x << "," << y;
    EXPECT_EQ(p[3], 255);
  };
  expect_colour(0, 0, 0xff0000);
  expect_colour(63, 0, 0x00ff00);
  expect_colour(0, 63, 0x0000ff);
  expect_colour(63, 63, 0xffffff);
}

TEST(ResizeImage, transparent_neighbours_do_not_darken_an_edge) {
  // Red beside fully transparent black: where the result is half covered it is still red, not dark red.
  const Image edge = picture(2, 1, {0xff0000ff, 0x00000000});
  const Image wide = resize_image(edge, 16, 1);
  bool partly_covered = false;
  for (int x = 0; x < 16; ++x) {
    const std::uint8_t* p = at(wide, x, 0);
    if (p[3] < 32) continue;
    partly_covered |= p[3] < 224;
    EXPECT_GT(p[0], 230) << "x " << x << " alpha " << int(p[3]);
    EXPECT_LT(p[1] + p[2], 20) << "x " << x;
  }
  EXPECT_TRUE(partly_covered);
}

}  // namespace
