// Loading pictures: every kind real encoders write decodes, a file decodes only as the kind its name
// says, and the crafted files that once held the launcher for minutes are refused before stb sees them.
#include "gfx/image.h"
#include "gfx/image_limits.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "gfx/picture_fixtures.h"
#include "support/test_support.h"

namespace {

std::string bytes_of(const fs::path& file) { return read_text_file(file); }

TEST(Image, real_pictures_of_every_kind_decode_and_a_png_needs_exactly_the_data_its_header_says) {
  TempFolder dir;
  ASSERT_TRUE(make_pictures(dir.path(), "progressive.jpg sizes.txt scans-32.jpg"));  // sizes.txt: all PNGs
  for (const char* name : {"progressive.jpg", "baseline.jpg", "grey.jpg", "cmyk.jpg"}) {
    const Image image = load_image_file(dir / name);
    EXPECT_EQ(image.width, 256) << name;
    EXPECT_EQ(image.height, 256) << name;
    EXPECT_EQ(image.pixels.size(), std::size_t(256 * 256 * 4)) << name;
  }
  // As many scans as the limit allows, each a full pass, decode to the picture's flat colour.
  const Image flat = load_image_file(dir / "scans-32.jpg");
  ASSERT_EQ(flat.width, 256);
  EXPECT_NEAR(flat.pixels[0], 40, 3);
  EXPECT_NEAR(flat.pixels[1], 120, 3);
  EXPECT_NEAR(flat.pixels[2], 60, 3);

  // Each PNG convert wrote (palette, 1-bit, 16-bit, grey and alpha, interlaced...): what zlib inflates
  // its data to is what the header's fields say it needs, and it decodes.
  std::istringstream sizes(read_text_file(dir / "sizes.txt"));
  std::string name;
  std::uint32_t width, height;
  int depth, colour, interlace, count = 0;
  std::uint64_t inflated;
  while (sizes >> name >> width >> height >> depth >> colour >> interlace >> inflated) {
    ++count;
    EXPECT_EQ(png_data_size(width, height, depth, colour, interlace == 1), inflated) << name;
    const Image image = load_image_file(dir / name);
    EXPECT_EQ(image.width, int(width)) << name;
    EXPECT_EQ(image.height, int(height)) << name;
  }
  EXPECT_EQ(count, 7);

  // Data past what the pixels need is ignored, as stb ignores it, while it stays within the decoder's
  // buffer limit.
  EXPECT_EQ(load_image_file(dir / "one-byte-over.png").pixels, load_image_file(dir / "rgba.png").pixels);
  // An empty IDAT chunk holds nothing; the picture is the same without it.
  const Image with_empty_chunk = load_image_file(dir / "empty-data-chunk.png");
  EXPECT_EQ(with_empty_chunk.width, 37);
  EXPECT_EQ(with_empty_chunk.pixels, load_image_file(dir / "rgba.png").pixels);
}

TEST(Image, a_file_decodes_only_as_the_kind_its_name_says) {
  TempFolder dir;
  ASSERT_TRUE(make_pictures(dir.path(), "baseline.jpg rgba.png"));
  const std::string jpeg = bytes_of(dir / "baseline.jpg"), png = bytes_of(dir / "rgba.png");
  const struct {
    const char* name;
    const std::string& bytes;
    bool loads;
  } cases[] = {
      {"a.png", png, true},     {"a.PNG", png, true},   {"a.jpg", jpeg, true}, {"a.JPEG", jpeg, true},
      {"a.png", jpeg, false},  // a JPEG named as a PNG
      {"a.jpg", png, false},    {"a.jpeg", png, false}, {"a.bmp", png, false}, {"a", png, false},
      {"a.png.txt", png, false},
  };
  for (const auto& c : cases) {
    write_text_file(dir / "kinds" / c.name, c.bytes);
    EXPECT_EQ(!load_image_file(dir / "kinds" / c.name).empty(), c.loads) << c.name;
    fs::remove(dir / "kinds" / c.name);
  }
  EXPECT_TRUE(load_image_memory(jpeg, ImageKind::Png).empty());
  EXPECT_TRUE(load_image_memory(png, ImageKind::Jpeg).empty());
  EXPECT_TRUE(load_image_memory(png, ImageKind::None).empty());
  EXPECT_FALSE(load_image_memory(png, ImageKind::Png).empty());
}

// Each of these decodes in stb unchecked: slowly (a pass per scan), into memory far past the pixels' needs
// (stb keeps a PNG's surplus data), writing past a table (a Huffman table of more than 256 codes), or with
// tables from memory it never cleared.
TEST(Image, pictures_that_would_hold_the_decoder_are_refused_with_their_reason) {
  TempFolder dir;
  ASSERT_TRUE(make_pictures(dir.path(), "scans-33.jpg huffman-overflow.jpg undefined-table.jpg scan-chain.png stored-junk.png bomb-2gib.png "
                                        "bomb-64mib.png progressive.jpg"));
  const struct {
    const char* name;
    ImageKind kind;
    std::size_t max_pixels;
    const char* why;
  } cases[] = {
      {"scans-33.jpg", ImageKind::Jpeg, max_image_pixels, "the JPEG has more than 32 scans"},
      // 4096 x 4096 with 20,000 scans: four minutes in stb.
      {"scan-chain.png", ImageKind::Jpeg, max_image_pixels, "the JPEG has more than 32 scans"},
      {"scan-chain.png", ImageKind::Png, max_image_pixels, "not a PNG"},
      // stb builds the table past its end.
      {"huffman-overflow.jpg", ImageKind::Jpeg, max_image_pixels, "the JPEG's tables are damaged"},
      // stb decodes with whatever its memory held in place of the tables.
      {"undefined-table.jpg", ImageKind::Jpeg, max_image_pixels, "the JPEG uses a table it does not define"},
      {"progressive.jpg", ImageKind::Jpeg, 256 * 256 - 1, "the picture has more than 65535 pixels"},
      // 256 x 256 whose 64 KB of data inflate to 64 MiB, all of it held by stb: stopped in the decoder, when
      // its buffer would grow past twice what the pixels need.
      {"bomb-64mib.png", ImageKind::Png, max_image_pixels, ""},
      // 1 x 1 whose 2 MB inflate to 2 GiB.
      {"bomb-2gib.png", ImageKind::Png, max_image_pixels, "the PNG holds far more data than its pixels need"},
      {"stored-junk.png", ImageKind::Png, max_image_pixels, "the PNG holds far more data than its pixels need"},
  };
  for (const auto& c : cases) {
    const std::string bytes = bytes_of(dir / c.name);
    std::string why;
    EXPECT_EQ(image_within_limits(bytes, c.kind, c.max_pixels, why), *c.why == 0) << c.name;
    EXPECT_EQ(why, c.why) << c.name;
    EXPECT_TRUE(load_image_memory(bytes, c.kind, c.max_pixels).empty()) << c.name;
  }
  EXPECT_FALSE(load_image_file(dir / "progressive.jpg", 256 * 256).empty()) << "exactly the limit loads";
  EXPECT_TRUE(load_image_file(dir / "scan-chain.png").empty());
}

}  // namespace
