#include "gfx/image.h"

#include "platform/files.h"

#define STB_IMAGE_IMPLEMENTATION
#define STBI_NO_STDIO
#include <stb/stb_image.h>

#include <cstring>
#include <string>

Image load_image_memory(std::string_view bytes) {
  Image image;
  int w = 0, h = 0, channels = 0;
  stbi_uc* data = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()), int(bytes.size()), &w, &h,
                                        &channels, 4);
  if (!data) return image;
  image.width = w;
  image.height = h;
  image.pixels.assign(data, data + std::size_t(w) * std::size_t(h) * 4);
  stbi_image_free(data);
  return image;
}

Image load_image_file(const std::filesystem::path& path) {
  std::string bytes;
  // Pictures the launcher shows are small; a file past 256 MiB is not one of them.
  if (!read_whole_file(path, bytes, 256u << 20)) return {};
  return load_image_memory(bytes);
}
