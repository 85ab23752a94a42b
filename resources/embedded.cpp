/*
 * Pairs each embedded byte array with its separately defined length and hands both out as a view,
 * without copying.
 */
#include "resources/embedded.h"

#include <cstddef>

extern const unsigned char resource_logo_png[];
extern const std::size_t resource_logo_png_size;
extern const unsigned char resource_logo_small_png[];
extern const std::size_t resource_logo_small_png_size;
extern const unsigned char resource_cinzel_ttf[];
extern const std::size_t resource_cinzel_ttf_size;

std::string_view logo_resource() {
  // The length is passed explicitly because a PNG holds zero bytes, which would end a view built
  // from the pointer alone.
  return {reinterpret_cast<const char*>(resource_logo_png), resource_logo_png_size};
}

std::string_view logo_small_resource() {
  return {reinterpret_cast<const char*>(resource_logo_small_png), resource_logo_small_png_size};
}

std::string_view cinzel_resource() {
  return {reinterpret_cast<const char*>(resource_cinzel_ttf), resource_cinzel_ttf_size};
}
