#include "gfx/image_resize.h"

#define STB_IMAGE_RESIZE_IMPLEMENTATION
#define STB_IMAGE_RESIZE_STATIC
#include <stb/stb_image_resize.h>

namespace {

// Half the size in each direction, each pixel the alpha-weighted mean of a 2 x 2 block (an odd last row
// or column is left out).
Image halve(const Image& source) {
  Image half;
  half.width = source.width / 2;
  half.height = source.height / 2;
  half.pixels.resize(std::size_t(half.width) * std::size_t(half.height) * 4);
  const std::size_t stride = std::size_t(source.width) * 4;
  for (int y = 0; y < half.height; ++y) {
    const std::uint8_t* top = &source.pixels[std::size_t(2 * y) * stride];
    const std::uint8_t* bottom = top + stride;
    std::uint8_t* out = &half.pixels[std::size_t(y) * std::size_t(half.width) * 4];
    for (int x = 0; x < half.width; ++x, top += 8, bottom += 8, out += 4) {
      const unsigned alpha = unsigned(top[3]) + top[7] + bottom[3] + bottom[7];
      out[3] = std::uint8_t((alpha + 2) / 4);
      for (int c = 0; c < 3; ++c)
        out[c] = alpha == 0 ? 0
                            : std::uint8_t((unsigned(top[c]) * top[3] + top[4 + c] * top[7] + bottom[c] * bottom[3] +
                                            bottom[4 + c] * bottom[7] + alpha / 2) /
                                           alpha);
    }
  }
  return half;
}

Image resize(const Image& source, int width, int height, stbir_colorspace space) {
  if (source.empty() || width <= 0 || height <= 0) return {};
  Image result;
  result.width = width;
  result.height = height;
  result.pixels.resize(std::size_t(width) * std::size_t(height) * 4);
  // Alpha channel 3; colours are weighted by alpha so edges against transparency do not darken.
  stbir_resize_uint8_generic(source.pixels.data(), source.width, source.height, 0, result.pixels.data(), width,
                             height, 0, 4, 3, 0, STBIR_EDGE_CLAMP, STBIR_FILTER_DEFAULT, space, nullptr);
  return result;
}

}  // namespace

Image resize_image(const Image& source, int width, int height) {
  return resize(source, width, height, STBIR_COLORSPACE_SRGB);
}

Image resize_image_linear(const Image& source, int width, int height) {
  // A large reduction filters most of its source away: halving first with a plain mean gives a picture
  // that differs only in the last bits, for a quarter of the filter's work per halving.
  if (source.empty() || width <= 0 || height <= 0 || 2 * width > source.width || 2 * height > source.height)
    return resize(source, width, height, STBIR_COLORSPACE_LINEAR);
  Image half = halve(source);
  while (2 * width <= half.width && 2 * height <= half.height) half = halve(half);
  return resize(half, width, height, STBIR_COLORSPACE_LINEAR);
}
