// The pictures and font built into the program.
#include "gfx/image_resize.h"
#include "gfx/logo.h"
#include "resources/embedded.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

namespace {

TEST(BuiltInResources, the_logo_is_a_1024_square_seal_on_a_transparent_ground) {
  TempFolder root;  // no assets: the built-in picture
  const Image logo = load_logo_image(root.path());
  ASSERT_EQ(logo.width, 1024);
  ASSERT_EQ(logo.height, 1024);
  auto pixel = [&](int x, int y) { return &logo.pixels[(std::size_t(y) * 1024 + x) * 4]; };
  EXPECT_EQ(pixel(0, 0)[3], 0) << "the corners are transparent";
  EXPECT_EQ(pixel(1023, 1023)[3], 0);
  // The seal's field is the theme's dark red, its ring the gold.
  const std::uint8_t* field = pixel(512, 880);
  EXPECT_EQ(field[3], 255);
  EXPECT_GT(field[0], 100);
  EXPECT_LT(field[1], 60);
  const std::uint8_t* ring = pixel(512, 40);
  EXPECT_GT(ring[0], 150);
  EXPECT_GT(ring[1], 100);
  EXPECT_LT(ring[2], 120);
}

// The window's logo is rendered at 256 x 256 when the program is built; it must still be the same picture
// as the large logo brought down to that size.
TEST(BuiltInResources, the_window_logo_is_the_logo_at_256) {
  TempFolder root;
  const Image small = load_window_logo_image(root.path());
  ASSERT_EQ(small.width, 256);
  ASSERT_EQ(small.height, 256);
  const Image resized = resize_image(load_logo_image(root.path()), 256, 256);
  ASSERT_EQ(resized.pixels.size(), small.pixels.size());
  double difference = 0;
  for (std::size_t i = 0; i < small.pixels.size(); ++i) difference += std::abs(int(small.pixels[i]) - int(resized.pixels[i]));
  EXPECT_LT(difference / double(small.pixels.size()), 4.0) << "mean difference per channel";
}

TEST(BuiltInResources, the_title_font_is_the_committed_cinzel_file) {
  const std::string file = read_text_file(fs::path(KORVO_SOURCE_DIR) / "resources" / "fonts" / "Cinzel-Regular.ttf");
  ASSERT_FALSE(file.empty());
  EXPECT_EQ(cinzel_resource(), file);
  EXPECT_EQ(cinzel_resource().substr(0, 4), std::string_view("\0\1\0\0", 4)) << "a TrueType font";
}

}  // namespace
