#include "gfx/image_resize.h"

#define STB_IMAGE_RESIZE_IMPLEMENTATION
#define STB_IMAGE_RESIZE_STATIC
#include <stb/stb_image_resize.h>

namespace {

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
  return resize(source, width, height, STBIR_COLORSPACE_LINEAR);
}
