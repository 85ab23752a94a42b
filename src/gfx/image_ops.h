// Drawing on RGBA images in memory: generating, copying, cropping, resizing, colour adjustments and
// drawing one image into another with alpha blending. Plain functions over Image; no window needed.
// The Steam pictures are composed with these.
#pragma once

#include <cstdint>

#include "gfx/image.h"

struct Color {
  std::uint8_t r = 0, g = 0, b = 0, a = 0;
  bool operator==(const Color&) const = default;
};
inline constexpr Color white{255, 255, 255, 255};
inline constexpr Color blank{0, 0, 0, 0};

// A rectangle in pixels; fractions are cut off where pixels are addressed.
struct Rect {
  float x = 0, y = 0, width = 0, height = 0;
};

// An image of width x height filled with one colour; empty when a size is not positive.
Image gen_image_color(int width, int height, Color color);
// A linear gradient from `start` to `end`; direction in degrees, 0 runs from the top row to the bottom row.
Image gen_image_gradient_linear(int width, int height, int direction, Color start, Color end);
inline Image image_copy(const Image& image) { return image; }

Color get_pixel(const Image& image, int x, int y);
// `source` over `destination` with `tint` multiplied into the source first (integer blending: a fully
// opaque source replaces, a fully transparent one leaves the destination).
Color color_alpha_blend(Color destination, Color source, Color tint);

// Keeps the part of the image inside `crop` (clipped to the image); the image becomes empty when nothing
// of it is inside.
void image_crop(Image& image, Rect crop);
// Crops to the smallest rectangle holding every pixel whose alpha is above threshold × 255 (threshold 0..1).
// An image with no such pixel is left as it is: image_alpha_border says so by an empty rectangle.
void image_alpha_crop(Image& image, float threshold);
Rect image_alpha_border(const Image& image, float threshold);
// Resizes in place (linear colour, alpha-weighted filtering); empty for a size that is not positive.
void image_resize(Image& image, int width, int height);
// Adds `brightness` (clamped to -255..255) to red, green and blue, each held to 0..255.
void image_color_brightness(Image& image, int brightness);
// Multiplies every channel by the tint's (value × tint / 255, cut off).
void image_color_tint(Image& image, Color tint);
// Draws the `source_rect` part of `source` into `dest_rect` of `destination`, scaled to that rectangle's
// size when it differs, blended over what is there and clipped to the destination.
void image_draw(Image& destination, const Image& source, Rect source_rect, Rect dest_rect, Color tint);
