/*
 * Works on row-major buffers of four bytes a pixel and keeps no state between calls. Cropping and
 * drawing first turn a float rectangle into whole pixels inside the image with clip, then cut
 * copies that part's rows into a new image. The alpha crop finds its border and hands it to the
 * ordinary crop. Drawing scales the chosen part if its size differs, trims it to the destination
 * and blends pixel by pixel through color_alpha_blend.
 */
#include "gfx/image_ops.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <cstring>

#include "gfx/image_resize.h"

namespace {

// x and y must already lie inside the image, as nothing is checked here. The factors are widened
// before multiplying so that a large image's offset cannot overflow int.
std::uint8_t* pixel_at(Image& image, int x, int y) {
  return &image.pixels[(std::size_t(y) * std::size_t(image.width) + std::size_t(x)) * 4];
}

// The whole pixels a rectangle covers inside an image of the given size: its corner cut off, its size
// cut off but at least one pixel when it is positive at all.
struct PixelRect {
  int x = 0, y = 0, width = 0, height = 0;
};
// Anything left with no area comes back as all zeros, so a caller need test only one side. For
// example, x -2.5 and width 10.9 on an image 8 wide become -2 and 10, then 0 and 8.
PixelRect clip(Rect rect, int width, int height) {
  auto size = [](float value) { return value <= 0 ? 0 : std::max(1, int(value)); };
  PixelRect r{int(rect.x), int(rect.y), size(rect.width), size(rect.height)};
  // The width must shrink by the negative x before x is reset, or the overhang would be lost.
  if (r.x < 0) r.width += r.x, r.x = 0;
  if (r.y < 0) r.height += r.y, r.y = 0;
  r.width = std::min(r.width, width - r.x);
  r.height = std::min(r.height, height - r.y);
  if (r.width <= 0 || r.height <= 0) return {};
  return r;
}

// The rectangle must already be clipped to the image. Rows are copied one at a time because the
// part's rows are not adjacent in the wider source.
Image cut(const Image& image, PixelRect r) {
  Image part;
  if (r.width <= 0 || r.height <= 0) return part;
  part.width = r.width;
  part.height = r.height;
  part.pixels.resize(std::size_t(r.width) * std::size_t(r.height) * 4);
  for (int y = 0; y < r.height; ++y)
    std::memcpy(&part.pixels[std::size_t(y) * std::size_t(r.width) * 4],
                &image.pixels[((std::size_t(r.y) + y) * std::size_t(image.width) + std::size_t(r.x)) * 4],
                std::size_t(r.width) * 4);
  return part;
}

}  // namespace

Image gen_image_color(int width, int height, Color color) {
  Image image;
  if (width <= 0 || height <= 0) return image;
  image.width = width;
  image.height = height;
  image.pixels.resize(std::size_t(width) * std::size_t(height) * 4);
  for (std::size_t i = 0; i < image.pixels.size(); i += 4) {
    image.pixels[i] = color.r;
    image.pixels[i + 1] = color.g;
    image.pixels[i + 2] = color.b;
    image.pixels[i + 3] = color.a;
  }
  return image;
}

Image gen_image_gradient_linear(int width, int height, int direction, Color start, Color end) {
  Image image = gen_image_color(width, height, start);
  if (image.empty()) return image;
  // Each pixel's place along the direction, from -1 at the start edge to 1 at the far edge.
  const double angle = (90 - direction) / 180.0 * std::numbers::pi;
  // Rounding noise of the cosine at right angles must not tilt a straight gradient.
  auto settle = [](double value) { return std::abs(value) < 1e-9 ? 0.0 : value; };
  const double along_x = settle(std::cos(angle)), along_y = settle(std::sin(angle));
  // Half the distance between the outermost pixel centres along the direction, so the extreme
  // pixels land on -1 and 1. For direction 0 and height 3 it is 1, and the rows get factors 0, 0.5
  // and 1. A single pixel gives 0 and takes the start colour.
  const double reach = (std::abs(along_x) * (width - 1) + std::abs(along_y) * (height - 1)) / 2;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // Across a vertical gradient a row is one colour: the rest of it is a copy of its first pixel.
      if (x > 0 && along_x == 0) {
        for (int rest = x; rest < width; ++rest) std::memcpy(pixel_at(image, rest, y), pixel_at(image, 0, y), 4);
        break;
      }
      const double position = ((x - (width - 1) / 2.0) * along_x + (y - (height - 1) / 2.0) * along_y);
      const double factor = reach > 0 ? std::clamp(position / reach, -1.0, 1.0) / 2 + 0.5 : 0;
      auto mix = [&](std::uint8_t from, std::uint8_t to) {
        // The added 0.5 rounds to nearest instead of cutting off: halfway from 0 to 255 gives 128.
        return std::uint8_t(to * factor + from * (1 - factor) + 0.5);
      };
      std::uint8_t* p = pixel_at(image, x, y);
      p[0] = mix(start.r, end.r);
      p[1] = mix(start.g, end.g);
      p[2] = mix(start.b, end.b);
      p[3] = mix(start.a, end.a);
    }
  return image;
}

Color get_pixel(const Image& image, int x, int y) {
  const std::uint8_t* p = &image.pixels[(std::size_t(y) * std::size_t(image.width) + std::size_t(x)) * 4];
  return {p[0], p[1], p[2], p[3]};
}

Color color_alpha_blend(Color destination, Color source, Color tint) {
  // Adding one to the tint lets a shift replace a division by 255: 255 leaves the value unchanged,
  // 0 clears it, and 127 turns 200 into 100.
  source.r = std::uint8_t((unsigned(source.r) * (tint.r + 1u)) >> 8);
  source.g = std::uint8_t((unsigned(source.g) * (tint.g + 1u)) >> 8);
  source.b = std::uint8_t((unsigned(source.b) * (tint.b + 1u)) >> 8);
  source.a = std::uint8_t((unsigned(source.a) * (tint.a + 1u)) >> 8);
  if (source.a == 0) return destination;
  if (source.a == 255) return source;
  // Weights out of 256, so the source's alpha counts one more.
  const unsigned alpha = source.a + 1u;
  Color out;
  // Source alpha 127 over an opaque destination gives (128 * 256 + 255 * 128) >> 8 = 255, so the
  // result stays opaque.
  out.a = std::uint8_t((alpha * 256 + destination.a * (256 - alpha)) >> 8);
  if (out.a > 0) {
    // Colours are stored unmultiplied by alpha, so each side is weighted by its own alpha and the
    // sum is divided by the resulting one.
    auto mix = [&](unsigned s, unsigned d) {
      return std::uint8_t(((s * alpha * 256 + d * destination.a * (256 - alpha)) / out.a) >> 8);
    };
    out.r = mix(source.r, destination.r);
    out.g = mix(source.g, destination.g);
    out.b = mix(source.b, destination.b);
  }
  return out;
}

void image_crop(Image& image, Rect crop) { image = cut(image, clip(crop, image.width, image.height)); }

Rect image_alpha_border(const Image& image, float threshold) {
  const int limit = int(threshold * 255.0f);
  // The bounds start inside out so that the first match sets all four; right still at -1 means no
  // pixel matched.
  int left = image.width, top = image.height, right = -1, bottom = -1;
  for (int y = 0; y < image.height; ++y) {
    const std::uint8_t* row = &image.pixels[std::size_t(y) * std::size_t(image.width) * 4];
    for (int x = 0; x < image.width; ++x)
      if (row[std::size_t(x) * 4 + 3] > limit) {
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = y;
      }
  }
  if (right < 0) return {};
  // right and bottom are the last matching pixels, hence the one added: a single column at 3 has
  // width 1.
  return {float(left), float(top), float(right + 1 - left), float(bottom + 1 - top)};
}

void image_alpha_crop(Image& image, float threshold) {
  const Rect border = image_alpha_border(image, threshold);
  if (border.width > 0 && border.height > 0) image_crop(image, border);
}

void image_resize(Image& image, int width, int height) {
  if (image.width == width && image.height == height) return;
  image = resize_image_linear(image, width, height);
}

void image_color_brightness(Image& image, int brightness) {
  brightness = std::clamp(brightness, -255, 255);
  for (std::size_t i = 0; i < image.pixels.size(); i += 4)
    for (std::size_t c = 0; c < 3; ++c)
      image.pixels[i + c] = std::uint8_t(std::clamp(image.pixels[i + c] + brightness, 0, 255));
}

// Divides exactly, so results can differ by one from the shift in color_alpha_blend: 200 with tint
// 127 gives 99 here and 100 there.
void image_color_tint(Image& image, Color tint) {
  const unsigned factor[4] = {tint.r, tint.g, tint.b, tint.a};
  for (std::size_t i = 0; i < image.pixels.size(); i += 4)
    for (std::size_t c = 0; c < 4; ++c) image.pixels[i + c] = std::uint8_t(image.pixels[i + c] * factor[c] / 255);
}

void image_draw(Image& destination, const Image& source, Rect source_rect, Rect dest_rect, Color tint) {
  if (destination.empty() || source.empty()) return;
  // The source part is clipped before scaling, so what remains of an overhanging rectangle is
  // stretched over the whole destination size.
  const PixelRect from = clip(source_rect, source.width, source.height);
  if (from.width == 0) return;
  const int width = dest_rect.width <= 0 ? 0 : std::max(1, int(dest_rect.width));
  const int height = dest_rect.height <= 0 ? 0 : std::max(1, int(dest_rect.height));
  if (width == 0 || height == 0) return;
  // Only a source that must change size is copied; the rest is read where it lies.
  Image scaled;
  const Image* image = &source;
  PixelRect part = from;
  if (from.width != width || from.height != height) {
    scaled = cut(source, from);
    image_resize(scaled, width, height);
    if (scaled.empty()) return;
    image = &scaled;
    part = {0, 0, width, height};
  }
  int x = int(dest_rect.x), y = int(dest_rect.y);
  // Runs after scaling, so an overhang cuts the picture instead of squeezing it. A part 10 wide
  // drawn at x -3 on a destination 5 wide skips 3 columns, leaving 7, and then shows 5 of them.
  if (x < 0) part.x -= x, part.width += x, x = 0;
  if (y < 0) part.y -= y, part.height += y, y = 0;
  part.width = std::min(part.width, destination.width - x);
  part.height = std::min(part.height, destination.height - y);
  for (int row = 0; row < part.height; ++row) {
    const std::uint8_t* s =
        &image->pixels[((std::size_t(part.y) + row) * std::size_t(image->width) + std::size_t(part.x)) * 4];
    std::uint8_t* d = pixel_at(destination, x, y + row);
    for (int column = 0; column < part.width; ++column, s += 4, d += 4) {
      const Color out = color_alpha_blend({d[0], d[1], d[2], d[3]}, {s[0], s[1], s[2], s[3]}, tint);
      d[0] = out.r, d[1] = out.g, d[2] = out.b, d[3] = out.a;
    }
  }
}
